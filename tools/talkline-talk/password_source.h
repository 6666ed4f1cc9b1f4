// Where the camera password comes from: the first line of a file, or the
// environment variable TALKLINE_PASSWORD; never the command line, and it is
// never printed.
#pragma once

#include <string>

namespace talkline_talk {

constexpr size_t kMaxPasswordBytes = 35;  // what the talk parameters hold

// From passwordFile when it is not empty, else from TALKLINE_PASSWORD. A
// directory, an unreadable file or an empty first line is refused; an empty
// password is taken only from a TALKLINE_PASSWORD that is set but empty.
// With `needed` (a user is given) a missing password is refused too.
// False with a message that never contains the password. *warning gets a
// note for a file others may read, or for an empty password on purpose.
bool ReadPassword(const std::string& passwordFile, bool needed, std::string* password, std::string* error,
                  std::string* warning);

}  // namespace talkline_talk
