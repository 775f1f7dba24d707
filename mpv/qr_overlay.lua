-- qr_overlay.lua: shows an item's QR code over a video that orvanta-display plays in mpv.
--
-- Script options (--script-opts):
--   qr_overlay-path     the raw BGRA file: S rows of S pixels, 4 bytes each (blue, green, red,
--                       alpha, premultiplied), no header, exactly 4 * S * S bytes
--   qr_overlay-size     S, the side length in pixels
--   qr_overlay-display  the panel's orientation, 0 to 3 clockwise quarter turns
--
-- The code is shown 1:1 (S x S screen pixels) in the corner of the screen that the viewer of
-- the turned panel sees at the bottom right, 5 % of the screen width and height from the
-- edges, and turned like the picture (by 360 - 90 * orientation degrees clockwise):
--   orientation 0 (or anything but 1 to 3): bottom right, not turned
--   orientation 1: top right, turned by 270 degrees
--   orientation 2: top left, turned by 180 degrees
--   orientation 3: bottom left, turned by 90 degrees
-- When the panel's orientation changes while the video plays, the player sends
-- "script-message qr_overlay-orientation N" over mpv's IPC socket and the code moves to the
-- corner of orientation N; it does so for a pre-rotated video too, whose rotation stays 0. A
-- change of the video's rotation alone is followed as well.

local mp = require "mp"
local msg = require "mp.msg"
local options = require "mp.options"

local OVERLAY_ID = 0

local opts = { path = "", size = 0, display = 0 }
options.read_options(opts, "qr_overlay")

-- The rotation angle of the video for an orientation, and back.
local ORIENTATION_OF_ROTATION = { [0] = 0, [270] = 1, [180] = 2, [90] = 3 }

-- Reads the BGRA file; returns its bytes or nil and a message.
local function read_overlay(path, size)
    local file, err = io.open(path, "rb")
    if not file then
        return nil, "cannot open " .. path .. ": " .. tostring(err)
    end
    local data = file:read("*a")
    file:close()
    if not data or #data ~= 4 * size * size then
        return nil, string.format("%s holds %d bytes, expected %d for %dx%d pixels",
            path, data and #data or 0, 4 * size * size, size, size)
    end
    return data
end

-- The pixels turned clockwise by a quarter-turn multiple (90, 180 or 270 degrees).
local function turned(data, size, angle)
    local out = {}
    local n = 0
    for y = 0, size - 1 do
        for x = 0, size - 1 do
            -- The source pixel that lands on (x, y).
            local sx, sy
            if angle == 90 then
                sx, sy = y, size - 1 - x
            elseif angle == 180 then
                sx, sy = size - 1 - x, size - 1 - y
            else -- 270
                sx, sy = size - 1 - y, x
            end
            local offset = (sy * size + sx) * 4
            n = n + 1
            out[n] = data:sub(offset + 1, offset + 4)
        end
    end
    return table.concat(out)
end

-- The top-left corner of the code on an OSD of width w and height h.
local function position(orientation, w, h, size)
    local mx = math.floor(0.05 * w)
    local my = math.floor(0.05 * h)
    if orientation == 1 then
        return w - mx - size, my
    elseif orientation == 2 then
        return mx, my
    elseif orientation == 3 then
        return mx, h - my - size
    end
    return w - mx - size, h - my - size
end

local function valid_orientation(value)
    if value == 1 or value == 2 or value == 3 then
        return value
    end
    return 0
end

local size = math.floor(tonumber(opts.size) or 0)
local orientation = valid_orientation(tonumber(opts.display))

if opts.path == "" then
    msg.verbose("no qr_overlay-path given, nothing to show")
    return
end
if size < 1 or size ~= tonumber(opts.size) then
    msg.error("qr_overlay-size must be a positive whole number, got " .. tostring(opts.size))
    return
end

local pixels, read_error = read_overlay(opts.path, size)
if not pixels then
    msg.error(read_error)
    return
end

local osd_w, osd_h = 0, 0
local shown = nil -- "orientation x y" of the overlay on screen, or nil

-- Adds (or moves) the overlay for the current orientation and OSD size.
local function show()
    if osd_w <= 0 or osd_h <= 0 then
        return
    end
    local x, y = position(orientation, osd_w, osd_h, size)
    local key = string.format("%d %d %d", orientation, x, y)
    if key == shown then
        return
    end
    local file = opts.path
    local temporary = nil
    if orientation ~= 0 then
        -- overlay-add reads a file; a turned copy goes to a private temporary file (created
        -- by mkstemp), which mpv has copied by the time the command returns.
        temporary = os.tmpname()
        local out, err = io.open(temporary, "wb")
        if not out then
            os.remove(temporary)
            msg.error("cannot write " .. temporary .. ": " .. tostring(err))
            return
        end
        out:write(turned(pixels, size, (360 - 90 * orientation) % 360))
        out:close()
        file = temporary
    end
    local _, err = mp.command_native({
        name = "overlay-add", id = OVERLAY_ID, x = x, y = y, file = file, offset = 0,
        fmt = "bgra", w = size, h = size, stride = 4 * size,
    })
    if temporary then
        os.remove(temporary)
    end
    if err then
        msg.error("overlay-add failed: " .. tostring(err))
        return
    end
    shown = key
    msg.verbose(string.format("overlay %dx%d at %d,%d (orientation %d, osd %dx%d)",
        size, size, x, y, orientation, osd_w, osd_h))
    mp.commandv("script-message", "qr_overlay-shown", tostring(orientation), tostring(x), tostring(y))
end

mp.observe_property("osd-width", "number", function(_, value)
    osd_w = value or 0
    show()
end)
mp.observe_property("osd-height", "number", function(_, value)
    osd_h = value or 0
    show()
end)

-- A later change of the video's rotation means the panel was turned: follow it.
local rotation = mp.get_property_number("video-rotate", 0)
mp.observe_property("video-rotate", "number", function(_, value)
    if value == nil or value == rotation then
        return
    end
    rotation = value
    local turned_to = ORIENTATION_OF_ROTATION[value % 360]
    if turned_to ~= nil then
        orientation = turned_to
        show()
    end
end)

-- The player tells the panel's new orientation directly.
mp.register_script_message("qr_overlay-orientation", function(value)
    orientation = valid_orientation(tonumber(value))
    show()
end)
