#pragma once

#include <memory>

#include <glib-object.h>
#include <gst/gst.h>

namespace orvanta {

/// Deleter that hands a pointer to the GLib or GStreamer function `Free`; null is left alone.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* pointer) const {
    if (pointer != nullptr) Free(pointer);
  }
};

/// A pointer that owns one reference or allocation of a GLib or GStreamer object, released with `Free`.
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;

/// An owned reference to a GStreamer object (element, pad, bus, pool, transport).
template <typename T>
using GstObjectPtr = GOwned<T, gst_object_unref>;

/// An owned reference to a plain GObject.
template <typename T>
using GObjectPtr = GOwned<T, g_object_unref>;

/// A string allocated by GLib.
using GCharPtr = GOwned<gchar, g_free>;

/// An owned GLib error.
using GErrorPtr = GOwned<GError, g_error_free>;

/// Owned GStreamer caps.
using GstCapsPtr = GOwned<GstCaps, gst_caps_unref>;

/// Drops a reference to a GstBuffer; a type of its own, since gst_buffer_unref is an inline
/// function with internal linkage, which a member's type may not name.
struct GstBufferUnref {
  void operator()(GstBuffer* buffer) const { gst_buffer_unref(buffer); }
};

/// An owned reference to a GstBuffer.
using GstBufferPtr = std::unique_ptr<GstBuffer, GstBufferUnref>;

/// An owned GStreamer message.
using GstMessagePtr = GOwned<GstMessage, gst_message_unref>;

/// An owned GStreamer promise.
using GstPromisePtr = GOwned<GstPromise, gst_promise_unref>;

}  // namespace orvanta
