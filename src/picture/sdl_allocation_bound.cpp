#include "picture/sdl_allocation_bound.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <limits>

namespace orvanta {
namespace {

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

// The allocator SDL had before it was wrapped; every call ends there.
struct Allocator {
  SDL_malloc_func malloc = nullptr;
  SDL_calloc_func calloc = nullptr;
  SDL_realloc_func realloc = nullptr;
  SDL_free_func free = nullptr;
};
Allocator underlying;

thread_local size_t threadLimit = kUnbounded;
thread_local bool threadRefused = false;

bool allowed(size_t bytes) {
  if (bytes <= threadLimit) return true;
  threadRefused = true;
  return false;
}

void* SDLCALL boundedMalloc(size_t size) { return allowed(size) ? underlying.malloc(size) : nullptr; }

void* SDLCALL boundedCalloc(size_t count, size_t size) {
  if (size != 0 && count > kUnbounded / size) return nullptr;
  return allowed(count * size) ? underlying.calloc(count, size) : nullptr;
}

void* SDLCALL boundedRealloc(void* memory, size_t size) {
  return allowed(size) ? underlying.realloc(memory, size) : nullptr;
}

void SDLCALL passFree(void* memory) { underlying.free(memory); }

bool wrapSdlAllocator() {
  SDL_GetMemoryFunctions(&underlying.malloc, &underlying.calloc, &underlying.realloc, &underlying.free);
  return SDL_SetMemoryFunctions(boundedMalloc, boundedCalloc, boundedRealloc, passFree) == 0;
}

// Wrapped while the process starts and has one thread, so no SDL call races the change; the
// wrapper passes every call on until a thread sets a bound. Memory taken before the change is
// freed by the same allocator after it.
[[maybe_unused]] const bool wrapped = wrapSdlAllocator();

}  // namespace

SdlAllocationBound::SdlAllocationBound(size_t maxBytes) : outerLimit_(threadLimit), outerRefused_(threadRefused) {
  threadLimit = std::min(maxBytes, threadLimit);
  threadRefused = false;
}

SdlAllocationBound::~SdlAllocationBound() {
  threadLimit = outerLimit_;
  threadRefused = outerRefused_ || threadRefused;
}

bool SdlAllocationBound::refused() const { return threadRefused; }

}  // namespace orvanta
