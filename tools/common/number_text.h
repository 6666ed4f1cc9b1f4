// Numbers given on a command line: the whole text must be the number, within
// a range.
#pragma once

#include <string>

namespace camtalk_tools {

bool ParseWhole(const std::string& text, long low, long high, long* out);
bool ParseDecimal(const std::string& text, double low, double high, double* out);

}  // namespace camtalk_tools
