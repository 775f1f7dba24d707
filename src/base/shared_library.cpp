/*
 * Loads a library with dlopen and looks up its symbols with dlsym, turning failures into errors
 * that name the library.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace orvanta {

Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* reason = ::dlerror();
    return fail(fmt::format("load {}: {}", name, reason != nullptr ? reason : "unknown error"));
  }
  return SharedLibrary(handle, name);
}

Result<void*> SharedLibrary::symbol(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  // A symbol whose address really is null is reported as missing too.
  if (address == nullptr) return fail(fmt::format("{}: no symbol {}", name_, symbol));
  return address;
}

}  // namespace orvanta
