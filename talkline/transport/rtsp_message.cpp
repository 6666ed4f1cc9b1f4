/*
 * Reads one message from the front of a buffer and keeps no state between calls. ParseRtspMessage
 * finds the blank line, gives the first line to ParseStartLine, stores the other lines as name and
 * value pairs, and takes the body last. Until all of it is there the result is NeedMore with
 * *consumed at 0, so the same bytes must be offered again with more behind them.
 */
#include "talkline/transport/rtsp_message.h"

#include <cstring>

namespace talkline {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Where the header ends: the offset just past its blank line, or 0 when it
// has not come yet.
size_t HeaderEnd(const uint8_t* data, size_t size) {
  // Both line ends may be mixed. In "A\r\n\r\n" the '\n' at offset 2 is followed by "\r\n", so the
  // result is 2 + 3 = 5.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < size && data[i + 1] == '\n') return i + 2;
    if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return 0;
}

bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // The range test must come first: strchr also finds the terminating NUL, so a zero byte would
  // otherwise count as a separator found.
  return u > 0x20 && u < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool ParseStartLine(const std::string& line, RtspMessage* m) {
  if (line.compare(0, 5, "RTSP/") == 0) {
    // RTSP/1.0 SP 3DIGIT SP reason
    size_t sp = line.find(' ');
    // Leaves room for three digits: "RTSP/1.0 200" has its space at 8 and a size of 12, which just
    // passes.
    if (sp == std::string::npos || sp + 4 > line.size()) return false;
    const std::string version = line.substr(0, sp);
    if (version != "RTSP/1.0" && version != "RTSP/1.1") return false;
    int status = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') return false;
      status = status * 10 + (line[i] - '0');
    }
    if (status < 100 || status > 599) return false;
    // A fourth digit, as in "2000", is not a status.
    if (sp + 4 < line.size() && line[sp + 4] != ' ') return false;
    m->isAnswer = true;
    m->status = status;
    // With "RTSP/1.0 200 OK" the text from offset 12 is " OK", trimmed to "OK"; a line that ends
    // after the digits has an empty reason.
    m->reason = sp + 5 <= line.size() ? Trim(line.substr(sp + 4)) : "";
    return true;
  }
  // METHOD SP URL SP RTSP/1.0
  size_t sp = line.find(' ');
  if (sp == std::string::npos || sp == 0) return false;
  for (size_t i = 0; i < sp; ++i) {
    if (!IsTokenChar(line[i])) return false;
  }
  size_t last = line.rfind(' ');
  // One space alone means the URL or the version is missing. Only the method is kept of a request;
  // the URL is not stored.
  if (last == sp || line.compare(last + 1, 5, "RTSP/") != 0) return false;
  m->isAnswer = false;
  m->method = line.substr(0, sp);
  return true;
}

}  // namespace

bool SameNameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

const std::string* RtspMessage::Header(const char* name) const {
  for (const auto& h : headers) {
    if (SameNameNoCase(h.first, name)) return &h.second;
  }
  return nullptr;
}

std::vector<std::string> RtspMessage::Headers(const char* name) const {
  std::vector<std::string> all;
  for (const auto& h : headers) {
    if (SameNameNoCase(h.first, name)) all.push_back(h.second);
  }
  return all;
}

long RtspMessage::CSeq() const {
  const std::string* v = Header("CSeq");
  // Nine digits at most, so the sum stays within a 32-bit long. The -1 matches no request, as
  // BuildRtspRequest refuses negative numbers.
  if (!v || v->empty() || v->size() > 9) return -1;
  long n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

RtspParse ParseRtspMessage(const uint8_t* data, size_t size, RtspMessage* message, size_t* consumed) {
  *consumed = 0;
  size_t end = HeaderEnd(data, size < kRtspHeaderMax ? size : kRtspHeaderMax);
  if (end == 0) {
    // Not whole yet; but a start that can be no RTSP line fails at once.
    if (size >= 5 && std::memcmp(data, "RTSP/", 5) != 0) {
      // Looks only as far as the first space, where a method would end: "<html" fails on its first
      // byte, while "ANNOUNCE" may still become a request.
      for (size_t i = 0; i < size && data[i] != ' '; ++i) {
        if (!IsTokenChar(static_cast<char>(data[i]))) return RtspParse::Bad;
      }
    }
    return size >= kRtspHeaderMax ? RtspParse::Bad : RtspParse::NeedMore;
  }
  // Filled locally, so *message stays untouched unless the result is Complete.
  RtspMessage m;
  size_t lineStart = 0;
  bool first = true;
  size_t lines = 0;
  while (lineStart < end) {
    size_t nl = lineStart;
    while (data[nl] != '\n') ++nl;  // HeaderEnd found one before end
    size_t lineEnd = nl > lineStart && data[nl - 1] == '\r' ? nl - 1 : nl;
    std::string line(reinterpret_cast<const char*>(data) + lineStart, lineEnd - lineStart);
    lineStart = nl + 1;
    if (line.empty()) break;  // the blank line
    for (char c : line) {
      unsigned char u = static_cast<unsigned char>(c);
      // A CR inside a line fails here too, since only the one before the '\n' was cut off.
      if ((u < 0x20 && c != '\t') || u == 0x7f) return RtspParse::Bad;
    }
    if (first) {
      if (!ParseStartLine(line, &m)) return RtspParse::Bad;
      first = false;
      continue;
    }
    // Folded lines count as well, the start line does not.
    if (++lines > kRtspHeaderLinesMax) return RtspParse::Bad;
    if (line[0] == ' ' || line[0] == '\t') {  // a folded line continues the last header
      if (m.headers.empty()) return RtspParse::Bad;
      // A value "a" followed by the line "  b" becomes "a b".
      m.headers.back().second += " " + Trim(line);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return RtspParse::Bad;
    std::string name = line.substr(0, colon);
    for (char c : name) {
      // A space before the colon fails here, because it is no token character.
      if (!IsTokenChar(c)) return RtspParse::Bad;
    }
    m.headers.emplace_back(std::move(name), Trim(line.substr(colon + 1)));
  }
  if (first) return RtspParse::Bad;  // a blank line where the start line belongs
  size_t bodyLength = 0;
  if (const std::string* length = m.Header("Content-Length")) {
    // Six digits keep the sum below a million, so it cannot overflow before the bound is tested.
    if (length->empty() || length->size() > 6) return RtspParse::Bad;
    for (char c : *length) {
      if (c < '0' || c > '9') return RtspParse::Bad;
      bodyLength = bodyLength * 10 + static_cast<size_t>(c - '0');
    }
    if (bodyLength > kRtspBodyMax) return RtspParse::Bad;
  }
  // end is at most size, so the subtraction cannot wrap. The header is parsed anew on the next
  // call.
  if (size - end < bodyLength) return RtspParse::NeedMore;
  m.body.assign(reinterpret_cast<const char*>(data) + end, bodyLength);
  *message = std::move(m);
  *consumed = end + bodyLength;
  return RtspParse::Complete;
}

}  // namespace talkline
