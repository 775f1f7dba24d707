/*
 * Turns GStreamer's C conventions into results and owning pointers: a null return or a GError
 * becomes a failure with a text, and a returned element carries its own reference. Initialisation
 * has to succeed before the element functions are used. The only state kept between calls is the
 * outcome of that initialisation.
 */
#include "webrtc/gst_runtime.h"

#include <mutex>
#include <string>

namespace orvanta {

Status initGstreamer() {
  static std::once_flag once;
  static Status outcome;
  // Threads arriving during the first call block here, so the read of `outcome` below needs no
  // lock.
  std::call_once(once, [] {
    GError* rawError = nullptr;
    if (gst_init_check(nullptr, nullptr, &rawError)) return;
    GErrorPtr error(rawError);
    outcome = fail(std::string("GStreamer init: ") + (error ? error->message : "unknown failure"));
  });
  return outcome;
}

Status requireGstElement(const char* name) {
  GstObjectPtr<GstElementFactory> factory(gst_element_factory_find(name));
  if (!factory) return fail(fmt::format("no GStreamer element \"{}\"", name));
  return {};
}

Result<GstObjectPtr<GstElement>> makeGstElement(const char* name) {
  GstElement* element = gst_element_factory_make(name, nullptr);
  if (element == nullptr) return fail(fmt::format("no GStreamer element \"{}\"", name));
  // Without sinking, a bin would take over the floating reference, and this pointer would later
  // release the bin's.
  return GstObjectPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(element)));
}

GstObjectPtr<GstElement> findChildElement(GstElement* bin, const char* factoryName) {
  GstObjectPtr<GstElement> found;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (!found && gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0) {
      // The iterator's value drops its reference on reset, so the result needs one of its own.
      found.reset(GST_ELEMENT(gst_object_ref(element)));
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  return found;
}

Result<const GstStructure*> awaitPromise(GstPromise* promise, std::string_view what) {
  // An interrupted or expired promise ends here too.
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    return fail(fmt::format("{}: no reply from the WebRTC stack", what));
  }
  const GstStructure* reply = gst_promise_get_reply(promise);
  if (reply != nullptr && gst_structure_has_field(reply, "error")) {
    GError* rawError = nullptr;
    // Hands out a copy, which `error` frees; a field of another type leaves it null.
    gst_structure_get(reply, "error", G_TYPE_ERROR, &rawError, nullptr);
    GErrorPtr error(rawError);
    return fail(error ? std::string(error->message) : fmt::format("{} failed", what));
  }
  return reply;
}

}  // namespace orvanta
