/*
 * Reads the first line of a file as a password and refuses an empty one.
 */
#include "tools/camsim/password_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace camsim {

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  password->clear();
  struct stat st;
  // Opening a directory can succeed and fail only on reading, so it is caught here; a failed stat
  // is left for the open to report.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = "the password file " + path + " is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  std::getline(in, line);
  if (in.bad()) {
    *error = "cannot read the password file " + path;
    return false;
  }
  // Binary getline stops at '\n', so a CRLF file would leave '\r' in the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    // An empty password would let an empty login in: never by accident.
    *error = "the password file " + path + " is empty or has an empty first line";
    return false;
  }
  *password = line;
  return true;
}

}  // namespace camsim
