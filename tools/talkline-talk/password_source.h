// Where the camera password comes from: the first line of a file, or the
// environment variable TALKLINE_PASSWORD; never the command line, and it is
// never printed.
#pragma once

#include <string>

namespace talkline_talk {

constexpr size_t kMaxPasswordBytes = 35;  // what the talk parameters hold

// From passwordFile when it is not empty, else from TALKLINE_PASSWORD (an
// empty password when neither is set). False with a message that never
// contains the password. *warning gets a note for a file others may read.
bool ReadPassword(const std::string& passwordFile, std::string* password, std::string* error, std::string* warning);

}  // namespace talkline_talk
