/*
 * Fetches the password from one of two sources and applies one length limit to both. A named file
 * wins outright: when it fails, the environment is not tried as a fallback. Warnings do not stop
 * the read, so a caller can get true together with a warning.
 */
#include "tools/talkline-talk/password_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talkline_talk {

bool ReadPassword(const std::string& passwordFile, bool needed, std::string* password, std::string* error,
                  std::string* warning) {
  password->clear();
  if (passwordFile.empty()) {
    const char* env = std::getenv("TALKLINE_PASSWORD");
    // When the variable is unset and no password is needed, the function still succeeds and leaves
    // the password empty.
    if (env) {
      *password = env;
      // Set but empty: an empty password on purpose; said, never silent.
      if (password->empty() && needed) *warning = "TALKLINE_PASSWORD is set but empty: the login uses an empty password";
    } else if (needed) {
      *error = "--user needs a password: --password-file FILE or the environment variable TALKLINE_PASSWORD "
               "(set it empty for an empty password)";
      return false;
    }
  } else {
    FILE* f = std::fopen(passwordFile.c_str(), "rb");
    if (!f) {
      *error = "cannot read the password file " + passwordFile + ": " + std::strerror(errno);
      return false;
    }
    struct stat st;
    // fopen can open a directory for reading on Linux, so the type is checked here to give a clear
    // message. If fstat itself fails, both mode checks are skipped and the read decides.
    if (fstat(fileno(f), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        std::fclose(f);
        *error = "the password file " + passwordFile + " is a directory";
        return false;
      }
      if (st.st_mode & (S_IRWXG | S_IRWXO))
        *warning = "the password file " + passwordFile + " can be read by others (chmod 600 it)";
    }
    char line[256];
    size_t n = std::fread(line, 1, sizeof line, f);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    const int readError = errno;
    std::fclose(f);
    if (failed) {
      *error = "cannot read the password file " + passwordFile + ": " + std::strerror(readError);
      return false;
    }
    std::string text(line, n);
    size_t end = text.find_first_of("\r\n");
    // A full buffer without a line end means the first line may go on past it. A 100-byte file
    // without a line end passes here and is refused by the length check at the bottom.
    if (end == std::string::npos && n == sizeof line) {
      *error = "the first line of the password file is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
      return false;
    }
    *password = text.substr(0, end);
    std::memset(line, 0, sizeof line);
    std::fill(text.begin(), text.end(), '\0');
    if (password->empty()) {
      *error = "the password file " + passwordFile + (n == 0 ? " is empty" : " has an empty first line") +
               " (for an empty password on purpose, set TALKLINE_PASSWORD empty instead)";
      return false;
    }
  }
  if (password->size() > kMaxPasswordBytes) {
    *error = "the password is longer than the " + std::to_string(kMaxPasswordBytes) + " bytes a talk carries";
    password->clear();
    return false;
  }
  return true;
}

}  // namespace talkline_talk
