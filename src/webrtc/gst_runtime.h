#pragma once

#include <string_view>

#include <gst/gst.h>

#include "base/error.h"
#include "webrtc/glib_ptr.h"

namespace orvanta {

/// Initialises GStreamer once per process; every call returns the outcome of the first.
[[nodiscard]] Status initGstreamer();

/// Fails with "no GStreamer element \"NAME\"" unless the element factory `name` is installed.
[[nodiscard]] Status requireGstElement(const char* name);

/// Makes an element of the factory `name` and holds a reference to it (the floating one is sunk),
/// or fails like `requireGstElement`.
[[nodiscard]] Result<GstObjectPtr<GstElement>> makeGstElement(const char* name);

/// The first direct child of the bin `bin` made by the element factory `factoryName`, or null.
[[nodiscard]] GstObjectPtr<GstElement> findChildElement(GstElement* bin, const char* factoryName);

/// Waits on the caller's thread for the reply to `promise` and returns its structure (null for
/// an empty reply), valid while the promise lives. A reply that holds an "error" becomes that
/// error's text. Never call this inside a webrtcbin signal handler: webrtcbin replies from the
/// thread that runs the handler, so the wait would never end.
[[nodiscard]] Result<const GstStructure*> awaitPromise(GstPromise* promise, std::string_view what);

}  // namespace orvanta
