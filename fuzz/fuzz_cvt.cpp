// Number conversions on arbitrary texts: the documented codes only; an
// accepted integer equals the C library's base-10 reading, and a real follows
// the single-precision range rule on the C library's reading.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "toolkit/cvt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();  // cut at the first NUL, as a caller's text would be
  short s = 0;
  unsigned r = CVT_StringToShort(t, &s);
  if (r != 0 && r != CVT_ERR_INT_SYNTAX && r != CVT_ERR_INT_RANGE) std::abort();
  long l = 0;
  r = CVT_StringToLong(t, &l);
  if (r != 0 && r != CVT_ERR_INT_SYNTAX && r != CVT_ERR_INT_RANGE) std::abort();
  if (r == 0) {
    if (l < -2147483648L || l > 2147483647L) std::abort();
    errno = 0;
    char* end = nullptr;
    const long long ref = std::strtoll(t, &end, 10);
    if (end != t && errno == 0 && ref != l) std::abort();
  }
  float f = 0;
  r = CVT_StringToFloat(t, &f);
  if (r != 0 && r != CVT_ERR_REAL_SYNTAX && r != CVT_ERR_REAL_RANGE) std::abort();
  if (r == 0 || r == CVT_ERR_REAL_RANGE) {
    // The range rule of single precision, on the C library's reading.
    char* end = nullptr;
    errno = 0;
    const double ref = std::strtod(t, &end);
    const bool fault = errno == ERANGE;
    const double mag = std::fabs(ref);
    if (!std::isnan(ref) && end != t) {
      const bool out = fault || mag > 1.7e38 || (mag != 0 && mag < 3e-39);
      if (out != (r == CVT_ERR_REAL_RANGE)) std::abort();
      if (r == 0 && f != static_cast<float>(ref)) std::abort();
    }
  }
  double d = 0;
  r = CVT_StringToDouble(t, &d);
  if (r != 0 && r != CVT_ERR_REAL_SYNTAX && r != CVT_ERR_REAL_RANGE) std::abort();
  if (CVT_StringToShort(t, nullptr) != 18 || CVT_StringToLong(nullptr, &l) != 18) std::abort();
  return 0;
}
