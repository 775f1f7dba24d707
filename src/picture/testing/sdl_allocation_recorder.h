#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstddef>

namespace orvanta::testing {

/// While it lives, SDL's allocator records the largest single allocation it granted, on any
/// thread, and passes every call on to the functions it had before. One at a time.
class SdlAllocationRecorder {
 public:
  SdlAllocationRecorder() {
    SDL_GetMemoryFunctions(&outer().malloc, &outer().calloc, &outer().realloc, &outer().free);
    largestGranted().store(0);
    SDL_SetMemoryFunctions(recordMalloc, recordCalloc, recordRealloc, outer().free);
  }
  ~SdlAllocationRecorder() { SDL_SetMemoryFunctions(outer().malloc, outer().calloc, outer().realloc, outer().free); }
  SdlAllocationRecorder(const SdlAllocationRecorder&) = delete;
  SdlAllocationRecorder& operator=(const SdlAllocationRecorder&) = delete;

  /// The largest allocation granted so far, in bytes.
  [[nodiscard]] size_t largest() const { return largestGranted().load(); }

 private:
  struct Functions {
    SDL_malloc_func malloc = nullptr;
    SDL_calloc_func calloc = nullptr;
    SDL_realloc_func realloc = nullptr;
    SDL_free_func free = nullptr;
  };
  static Functions& outer() {
    static Functions functions;
    return functions;
  }
  static std::atomic<size_t>& largestGranted() {
    static std::atomic<size_t> largest{0};
    return largest;
  }
  static void* note(void* memory, size_t bytes) {
    if (memory != nullptr) {
      size_t seen = largestGranted().load();
      while (bytes > seen && !largestGranted().compare_exchange_weak(seen, bytes)) {
      }
    }
    return memory;
  }
  static void* SDLCALL recordMalloc(size_t size) { return note(outer().malloc(size), size); }
  static void* SDLCALL recordCalloc(size_t count, size_t size) {
    return note(outer().calloc(count, size), count * size);
  }
  static void* SDLCALL recordRealloc(void* memory, size_t size) { return note(outer().realloc(memory, size), size); }
};

}  // namespace orvanta::testing
