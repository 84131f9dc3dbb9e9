// TIM: processor and wall-clock time of the process, and duration texts.
//
// A TimRecord is taken with TIM_GetTime at two moments; TIM_GetDiff writes
// their difference and its French-style duration texts ("j" day, "h" hour,
// "mn" minute, "s" second, "ms" millisecond), e.g. " 1h  2mn  3s   4ms".
// The module never prints and keeps no state.
#pragma once

#include <cstdint>

// Sizes of the two duration texts, terminator included.
inline constexpr int TIM_PROC_TEXT_SIZE = 25;
inline constexpr int TIM_WALL_TEXT_SIZE = 27;

// Caller-allocated record.
struct TimRecord {
  int32_t procMs;   // user + system processor time in ms (a difference in TIM_GetDiff)
  int32_t wallSec;  // calendar time in seconds, as time() gives it (a difference in TIM_GetDiff)
  char procText[TIM_PROC_TEXT_SIZE];  // duration text of procMs; empty after TIM_GetTime
  char wallText[TIM_WALL_TEXT_SIZE];  // duration text of wallSec; empty after TIM_GetTime
  double wallMs;  // calendar time in ms, microsecond resolution (gettimeofday); the bridge's
                  // stopwatch member
};

// Fills procMs, wallSec and wallMs and empties both texts. 18 for a null record; else 0.
unsigned TIM_GetTime(TimRecord* record);

// difference = end - start for procMs and wallSec, with both duration texts
// written (wallMs is end - start as well). 18 when any pointer is null; else 0.
unsigned TIM_GetDiff(TimRecord* difference, const TimRecord* start, const TimRecord* end);
