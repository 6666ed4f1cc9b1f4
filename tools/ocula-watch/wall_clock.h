// Wall-clock times of the events, in ISO 8601 (UTC, milliseconds):
// "2026-12-24T07:30:05.123Z".
#pragma once

#include <chrono>
#include <string>

namespace ocula_watch {

std::string IsoTime(std::chrono::system_clock::time_point when);

}  // namespace ocula_watch
