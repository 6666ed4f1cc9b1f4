/*
 * Picks a hint by searching the message text: words that name Windows versions lead to advice
 * about the capture device, and a socket error number is explained as an errno. The capture test
 * comes first, and text that matches neither gives an empty hint.
 */
#include "tools/talkline-talk/linux_hint.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace talkline_talk {

namespace {

// Only the text is lowered, so the word must be given in lower case.
bool Contains(const std::string& text, const char* word) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

// "WSA error code=N": on Linux the number is errno.
std::string SocketErrorHint(const std::string& text) {
  size_t at = text.find("WSA error code=");
  if (at == std::string::npos) return "";
  int code = std::atoi(text.c_str() + at + std::strlen("WSA error code="));
  // atoi gives 0 when no number follows.
  if (code <= 0) return "";
  std::string hint = "error code " + std::to_string(code) + " is errno " + std::to_string(code) + " (" +
                     std::strerror(code) + ")";
  // The three groups share no code, so at most one ending is added: 32 gives "(Broken pipe): the
  // camera closed the connection".
  if (code == EPIPE || code == ECONNRESET) hint += ": the camera closed the connection";
  if (code == ECONNREFUSED) hint += ": nothing listens at the camera's port";
  if (code == ETIMEDOUT || code == EHOSTUNREACH || code == ENETUNREACH) hint += ": the camera cannot be reached";
  return hint;
}

}  // namespace

std::string LinuxHint(const std::string& text, int alsaDevices) {
  if (Contains(text, "vista") || Contains(text, "win7")) {
    // The device count separates a machine without devices from one whose device did not open.
    if (alsaDevices == 0) return "no capture device: ALSA lists none; try --list-devices, or --input FILE / --tone HZ";
    return "the capture device did not open: try --list-devices and --mic NAME, or --input FILE / --tone HZ";
  }
  return SocketErrorHint(text);
}

}  // namespace talkline_talk
