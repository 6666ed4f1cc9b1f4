#include "tools/ocula-watch/wall_clock.h"

#include <cstdio>
#include <ctime>

namespace ocula_watch {

std::string IsoTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  int64_t ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;  // floor, for times before 1970
  time_t whole = static_cast<time_t>(seconds);
  struct tm utc;
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms - seconds * 1000));
  return text;
}

}  // namespace ocula_watch
