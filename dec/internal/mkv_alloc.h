// Zero-filled array allocation shared by the model, pdf and decoder modules.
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

// A table of rows x cols zero-filled elements of T, or null when the product
// overflows or memory runs out.
template <class T>
T* MkvCallocTable(size_t rows, size_t cols) {
  if (cols != 0 && rows > SIZE_MAX / cols) return nullptr;
  return MkvCalloc<T>(rows * cols);
}
