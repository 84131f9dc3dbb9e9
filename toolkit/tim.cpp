// TIM: processor and wall-clock time of the process, and duration texts.
#include "toolkit/tim.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Formats into a local buffer wide enough for any 32-bit fields, then copies
// what fits into the record's text.
template <typename... Args>
void TIM_Format(char* text, int size, const char* format, Args... args) {
  char wide[96];
  const int n = std::snprintf(wide, sizeof wide, format, args...);
  const int keep = n < 0 ? 0 : (n < size ? n : size - 1);
  std::memcpy(text, wide, static_cast<size_t>(keep));
  text[keep] = '\0';
}

constexpr unsigned TIM_OK = 0;
constexpr unsigned TIM_ERR_NULL = 18;

// Duration text of a processor difference in ms: the largest non-zero unit
// first, down to milliseconds. A negative difference takes the last form.
void TIM_ProcText(int32_t d, char* text, int size) {
  const int32_t ms = d % 1000;
  const int32_t s = d / 1000;
  const int32_t seconds = s % 60;
  const int32_t minutes = (s / 60) % 60;
  const int32_t hours = (s / 3600) % 24;
  const int32_t days = s / 86400;
  if (days > 0)
    TIM_Format(text, size, "%dj %2dh %2dmn %2ds %3dms", days, hours, minutes, seconds, ms);
  else if (hours > 0)
    TIM_Format(text, size, "%2dh %2dmn %2ds %3dms", hours, minutes, seconds, ms);
  else if (minutes > 0)
    TIM_Format(text, size, "%2dmn %2ds %3dms", minutes, seconds, ms);
  else if (seconds > 0)
    TIM_Format(text, size, "%2ds %3dms", seconds, ms);
  else
    TIM_Format(text, size, "%3dms", ms);
}

// Duration text of a wall difference in seconds; no millisecond field, so a
// zero (or negative) difference still takes "%2ds" with its seconds field.
void TIM_WallText(int32_t s, char* text, int size) {
  const int32_t seconds = s % 60;
  const int32_t minutes = (s / 60) % 60;
  const int32_t hours = (s / 3600) % 24;
  const int32_t days = s / 86400;
  if (days > 0)
    TIM_Format(text, size, "%dj %2dh %2dmn %2ds", days, hours, minutes, seconds);
  else if (hours > 0)
    TIM_Format(text, size, "%2dh %2dmn %2ds", hours, minutes, seconds);
  else if (minutes > 0)
    TIM_Format(text, size, "%2dmn %2ds", minutes, seconds);
  else
    TIM_Format(text, size, "%2ds", seconds);
}

}  // namespace

unsigned TIM_GetTime(TimRecord* record) {
  if (record == nullptr) return TIM_ERR_NULL;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const long long ms =
      (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
      (static_cast<long long>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) / 1000;
  record->procMs = static_cast<int32_t>(ms);
  record->wallSec = static_cast<int32_t>(std::time(nullptr));
  struct timeval now {};
  gettimeofday(&now, nullptr);
  record->wallMs =
      static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) * 0.001;
  record->procText[0] = '\0';
  record->wallText[0] = '\0';
  return TIM_OK;
}

unsigned TIM_GetDiff(TimRecord* difference, const TimRecord* start, const TimRecord* end) {
  if (difference == nullptr || start == nullptr || end == nullptr) return TIM_ERR_NULL;
  // Unsigned arithmetic wraps instead of overflowing on extreme records.
  const auto proc = static_cast<int32_t>(static_cast<uint32_t>(end->procMs) -
                                         static_cast<uint32_t>(start->procMs));
  const auto wall = static_cast<int32_t>(static_cast<uint32_t>(end->wallSec) -
                                         static_cast<uint32_t>(start->wallSec));
  const double wallMs = end->wallMs - start->wallMs;
  difference->procMs = proc;
  difference->wallSec = wall;
  difference->wallMs = wallMs;
  TIM_ProcText(proc, difference->procText, TIM_PROC_TEXT_SIZE);
  TIM_WallText(wall, difference->wallText, TIM_WALL_TEXT_SIZE);
  return TIM_OK;
}
