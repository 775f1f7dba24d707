#pragma once

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <string>

#include "base/error.h"

namespace orvanta {

/// The library the embedded video mode plays through: Debian's libmpv2.
inline constexpr const char* kLibMpvName = "libmpv.so.2";

/// The entry points of libmpv that the embedded video mode calls, resolved from the library
/// loaded at run time, so that the default mode never maps it. Each is the function of the
/// same name in mpv's client and render API.
struct LibMpv {
  decltype(&::mpv_client_api_version) clientApiVersion = nullptr;
  decltype(&::mpv_error_string) errorString = nullptr;
  decltype(&::mpv_free) free = nullptr;
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&::mpv_set_option_string) setOptionString = nullptr;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_set_property_string) setPropertyString = nullptr;
  decltype(&::mpv_get_property) getProperty = nullptr;
  decltype(&::mpv_observe_property) observeProperty = nullptr;
  decltype(&::mpv_request_log_messages) requestLogMessages = nullptr;
  decltype(&::mpv_wait_event) waitEvent = nullptr;
  decltype(&::mpv_wakeup) wakeup = nullptr;
  decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&::mpv_render_context_create) renderContextCreate = nullptr;
  decltype(&::mpv_render_context_set_update_callback) renderContextSetUpdateCallback = nullptr;
  decltype(&::mpv_render_context_update) renderContextUpdate = nullptr;
  decltype(&::mpv_render_context_render) renderContextRender = nullptr;
  decltype(&::mpv_render_context_report_swap) renderContextReportSwap = nullptr;
  decltype(&::mpv_render_context_free) renderContextFree = nullptr;
};

/// Loads `library` and resolves every entry point of `LibMpv`. Fails when the library is not
/// installed, lacks an entry point, or speaks another major version of the client API than the
/// one built against; the error says which.
[[nodiscard]] Result<LibMpv> loadLibMpv(const std::string& library = kLibMpvName);

}  // namespace orvanta
