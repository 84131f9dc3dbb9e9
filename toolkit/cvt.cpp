// CVT: text to number conversions with range checks.
#include "toolkit/cvt.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr unsigned CVT_OK = 0;
constexpr unsigned CVT_ERR_NULL = 18;

bool CVT_IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool CVT_OnlySpaceFrom(const char* p) {
  while (*p != 0 && CVT_IsSpace(*p)) ++p;
  return *p == 0;
}

// Base-10 conversion held to 32 bits, as on a machine whose long is 32-bit:
// a value beyond the limits is clamped to them and reported out of range.
unsigned CVT_ToLong32(const char* text, long* value) {
  char* end = nullptr;
  errno = 0;  // a range fault of an earlier call must not count
  long v = std::strtol(text, &end, 10);
  unsigned rc = CVT_OK;
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
    rc = CVT_ERR_INT_RANGE;
    v = v < 0 ? INT32_MIN : INT32_MAX;
  } else if (!CVT_OnlySpaceFrom(end)) {
    rc = CVT_ERR_INT_SYNTAX;
  }
  *value = v;
  return rc;
}

}  // namespace

unsigned CVT_StringToShort(const char* text, short* value) {
  if (text == nullptr || value == nullptr) return CVT_ERR_NULL;
  long v = 0;
  unsigned rc = CVT_ToLong32(text, &v);
  if (v > 32767 || v < -32768) rc = CVT_ERR_INT_RANGE;
  // The low 16 bits, as a 16-bit store of the 32-bit value keeps them.
  *value = static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
  return rc;
}

unsigned CVT_StringToLong(const char* text, long* value) {
  if (text == nullptr || value == nullptr) return CVT_ERR_NULL;
  return CVT_ToLong32(text, value);
}

unsigned CVT_StringToFloat(const char* text, float* value) {
  if (text == nullptr || value == nullptr) return CVT_ERR_NULL;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  unsigned rc = CVT_OK;
  const double m = std::fabs(v);
  // A NaN fails both comparisons and passes.
  if (errno == ERANGE || m > 1.7e38 || (m != 0.0 && m < 3e-39)) {
    rc = CVT_ERR_REAL_RANGE;
  } else if (!CVT_OnlySpaceFrom(end)) {
    rc = CVT_ERR_REAL_SYNTAX;
  }
  // Beyond the single-precision range the rounding gives an infinity.
  if (m > FLT_MAX)
    *value = v > 0 ? HUGE_VALF : -HUGE_VALF;
  else
    *value = static_cast<float>(v);
  return rc;
}

unsigned CVT_StringToDouble(const char* text, double* value) {
  if (text == nullptr || value == nullptr) return CVT_ERR_NULL;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  unsigned rc = CVT_OK;
  if (errno == ERANGE) {
    rc = CVT_ERR_REAL_RANGE;
  } else if (!CVT_OnlySpaceFrom(end)) {
    rc = CVT_ERR_REAL_SYNTAX;
  }
  *value = v;
  return rc;
}
