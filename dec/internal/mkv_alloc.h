// Zero-filled array allocation shared by the model and pdf modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// n zero-filled elements of T, or null when memory runs out or n * sizeof(T)
// overflows. A zero-size array is a valid (one-element) allocation, so that
// a model without classes or state names loads.
template <class T>
T* MkvCalloc(size_t n) {
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
}
