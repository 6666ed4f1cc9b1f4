/*
 * Reads the Session value of the camera's SETUP answer and settles which request keeps that
 * session open and how often. The parser works on a local copy and hands it over only at the end,
 * so a refused value leaves the caller with a default header. The choice of method rests on a
 * case-blind search of the Public list. Nothing is kept between calls.
 */
#include "talkline/transport/rtsp_session_header.h"

#include "talkline/transport/rtsp_message.h"

namespace talkline {
namespace {

constexpr long kTimeoutMaxS = 86400;

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

}  // namespace

bool ParseSessionHeader(const std::string& value, RtspSessionHeader* session) {
  *session = RtspSessionHeader();
  size_t semi = value.find(';');
  RtspSessionHeader s;
  s.id = Trim(value.substr(0, semi));
  if (s.id.empty() || s.id.size() > 256) return false;
  for (char c : s.id) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == ',' || c == ';') return false;
  }
  while (semi != std::string::npos) {
    size_t next = value.find(';', semi + 1);
    std::string part = Trim(value.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
    semi = next;
    size_t eq = part.find('=');
    if (eq == std::string::npos || !SameNameNoCase(Trim(part.substr(0, eq)), "timeout")) continue;
    std::string digits = Trim(part.substr(eq + 1));
    long v = 0;
    // Six digits are enough for the 86400 ceiling and hold v to 999999, so the sum cannot overflow
    // a 32-bit long.
    bool ok = !digits.empty() && digits.size() <= 6;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      if (ok) v = v * 10 + (c - '0');
    }
    // A value out of range leaves the time-out as it was, so "timeout=30;timeout=0" still gives
    // 30; of two good values the later wins.
    if (ok && v >= 1 && v <= kTimeoutMaxS) s.timeoutS = static_cast<int>(v);
  }
  *session = s;
  return true;
}

bool PublicListsMethod(const std::string* publicLine, const char* method) {
  if (!publicLine) return false;
  size_t p = 0;
  const std::string& l = *publicLine;
  // The bound includes l.size() so that an empty line or a trailing comma yields one empty item,
  // after which p passes the end and the loop stops.
  while (p <= l.size()) {
    size_t comma = l.find(',', p);
    if (comma == std::string::npos) comma = l.size();
    if (SameNameNoCase(Trim(l.substr(p, comma - p)), method)) return true;
    p = comma + 1;
  }
  return false;
}

KeepAliveMethod ChooseKeepAlive(const std::string* publicLine) {
  return PublicListsMethod(publicLine, "GET_PARAMETER") ? KeepAliveMethod::GetParameter : KeepAliveMethod::Options;
}

const char* KeepAliveMethodName(KeepAliveMethod method) {
  return method == KeepAliveMethod::GetParameter ? "GET_PARAMETER" : "OPTIONS";
}

int KeepAliveIntervalMs(int timeoutS) {
  if (timeoutS < 1) timeoutS = kRtspDefaultSessionTimeoutS;
  // The factor 500 is half of 1000 ms: 60 s gives 30000 ms.
  return timeoutS * 500;
}

}  // namespace talkline
