#include "tools/talkline-talk/password_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talkline_talk {

bool ReadPassword(const std::string& passwordFile, std::string* password, std::string* error, std::string* warning) {
  password->clear();
  if (passwordFile.empty()) {
    const char* env = std::getenv("TALKLINE_PASSWORD");
    if (env) *password = env;
  } else {
    FILE* f = std::fopen(passwordFile.c_str(), "rb");
    if (!f) {
      *error = "cannot read the password file " + passwordFile + ": " + std::strerror(errno);
      return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
      *warning = "the password file " + passwordFile + " can be read by others (chmod 600 it)";
    char line[256];
    size_t n = std::fread(line, 1, sizeof line, f);
    std::fclose(f);
    std::string text(line, n);
    size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos && n == sizeof line) {
      *error = "the first line of the password file is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
      return false;
    }
    *password = text.substr(0, end);
    std::memset(line, 0, sizeof line);
  }
  if (password->size() > kMaxPasswordBytes) {
    *error = "the password is longer than the " + std::to_string(kMaxPasswordBytes) + " bytes a talk carries";
    password->clear();
    return false;
  }
  return true;
}

}  // namespace talkline_talk
