// The password camsim checks Digest responses against: the first line of a
// file, never the command line; it is never printed.
#pragma once

#include <string>

namespace camsim {

// False with a message (naming the file, never its content) in *error.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

}  // namespace camsim
