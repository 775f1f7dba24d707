/*
 * Fills a table of function pointers from an mpv library opened by name at run time. The lookups
 * run as one chain that stops at the first missing symbol, and only a complete table goes on to
 * the version check, which itself calls through it. The caller therefore gets either a table with
 * every entry set or an error.
 */
#include "video/libmpv.h"

#include <fmt/format.h>

#include "base/shared_library.h"

namespace orvanta {
namespace {

// Resolves `name` from `library` into `entry`; false (with `error` set) when it is missing.
template <typename Function>
bool resolve(const SharedLibrary& library, const char* name, Function& entry, Error& error) {
  Result<void*> address = library.symbol(name);
  if (!address) {
    error = address.error();
    return false;
  }
  // `Function` is deduced from the field, whose type comes from mpv's header. The lookup goes by
  // name alone and cannot check that the signature matches, which is one reason for the version
  // check in `loadLibMpv`.
  entry = reinterpret_cast<Function>(*address);
  return true;
}

}  // namespace

Result<LibMpv> loadLibMpv(const std::string& library) {
  Result<SharedLibrary> loaded = SharedLibrary::open(library);
  if (!loaded) return fail(loaded.error());
  LibMpv mpv;
  // Set by the first lookup that fails; `&&` skips the rest, so no later one overwrites it.
  Error error;
  // clang-format off
  const bool complete =
      resolve(*loaded, "mpv_client_api_version", mpv.clientApiVersion, error) &&
      resolve(*loaded, "mpv_error_string", mpv.errorString, error) &&
      resolve(*loaded, "mpv_free", mpv.free, error) &&
      resolve(*loaded, "mpv_create", mpv.create, error) &&
      resolve(*loaded, "mpv_initialize", mpv.initialize, error) &&
      resolve(*loaded, "mpv_terminate_destroy", mpv.terminateDestroy, error) &&
      resolve(*loaded, "mpv_set_option_string", mpv.setOptionString, error) &&
      resolve(*loaded, "mpv_command", mpv.command, error) &&
      resolve(*loaded, "mpv_set_property_string", mpv.setPropertyString, error) &&
      resolve(*loaded, "mpv_get_property", mpv.getProperty, error) &&
      resolve(*loaded, "mpv_observe_property", mpv.observeProperty, error) &&
      resolve(*loaded, "mpv_request_log_messages", mpv.requestLogMessages, error) &&
      resolve(*loaded, "mpv_wait_event", mpv.waitEvent, error) &&
      resolve(*loaded, "mpv_wakeup", mpv.wakeup, error) &&
      resolve(*loaded, "mpv_set_wakeup_callback", mpv.setWakeupCallback, error) &&
      resolve(*loaded, "mpv_render_context_create", mpv.renderContextCreate, error) &&
      resolve(*loaded, "mpv_render_context_set_update_callback", mpv.renderContextSetUpdateCallback, error) &&
      resolve(*loaded, "mpv_render_context_update", mpv.renderContextUpdate, error) &&
      resolve(*loaded, "mpv_render_context_render", mpv.renderContextRender, error) &&
      resolve(*loaded, "mpv_render_context_report_swap", mpv.renderContextReportSwap, error) &&
      resolve(*loaded, "mpv_render_context_free", mpv.renderContextFree, error);
  // clang-format on
  if (!complete) return fail(error);
  // Callable only now that the whole chain has succeeded; before that the pointer may be null.
  const unsigned long version = mpv.clientApiVersion();
  // The major version is in the upper 16 bits and the minor in the lower: 0x20003 is 2.3. Only the
  // major must match, so a library with another minor version, older or newer, is accepted as long
  // as it has every symbol.
  if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
    return fail(fmt::format("{}: client API {}.{}, built for {}.{}", library, version >> 16, version & 0xffff,
                            MPV_CLIENT_API_VERSION >> 16, MPV_CLIENT_API_VERSION & 0xffff));
  }
  return mpv;
}

}  // namespace orvanta
