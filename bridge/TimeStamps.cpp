#include "bridge/TimeStamps.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

double TScharTofloat(char* stamp) {
  if (stamp == nullptr) return 0.0;
  size_t longueur = strlen(stamp);
  if (longueur < 4) return 0.0;
  // The last three characters are the milliseconds, the one before them the
  // separator, the rest the date.
  char millis[4];
  memcpy(millis, stamp + longueur - 3, 3);
  millis[3] = '\0';
  stamp[longueur - 4] = '\0';

  long ms = strtol(millis, nullptr, 10);

  struct tm date {};
  const char* fin = strptime(stamp, "%Y%m%d_%H%M%S", &date);
  if (fin == nullptr) return 0.0;
  date.tm_isdst = -1;  // let the C library settle daylight saving time
  time_t secondes = mktime(&date);
  return static_cast<double>(secondes) * 1000.0 + static_cast<double>(ms);
}
