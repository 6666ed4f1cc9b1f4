// The password camsim checks Digest responses against: the first line of a
// file, never the command line; it is never printed.
#pragma once

#include <string>

namespace camsim {

// A directory, an unreadable file or an empty first line is refused: an
// empty password would let an empty login in. False with a message (naming
// the file, never its content) in *error.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

}  // namespace camsim
