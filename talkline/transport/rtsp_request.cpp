/*
 * Checks the fields first and then puts the request together in a local string, so the caller gets
 * either the whole text or an empty one.
 */
#include "talkline/transport/rtsp_request.h"

namespace talkline {
namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool IsWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass; only blanks and control characters would split or spoil the request
    // line.
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

void Line(std::string* text, const char* name, const std::string& value) {
  if (value.empty()) return;
  *text += name;
  *text += ": ";
  *text += value;
  *text += "\r\n";
}

}  // namespace

bool BuildRtspRequest(const RtspRequest& r, std::string* text) {
  text->clear();
  if (!IsWord(r.method) || !IsWord(r.url) || r.cseq < 0) return false;
  // These values may hold spaces, but a line break would let the rest of a value stand as a header
  // line of its own.
  for (const std::string* v : {&r.authorization, &r.session, &r.require, &r.accept, &r.transport}) {
    if (HasLineBreak(*v)) return false;
  }
  std::string t = r.method + " " + r.url + " RTSP/1.0\r\n";
  Line(&t, "CSeq", std::to_string(r.cseq));
  Line(&t, "Authorization", r.authorization);
  Line(&t, "Session", r.session);
  Line(&t, "Require", r.require);
  Line(&t, "Accept", r.accept);
  Line(&t, "Transport", r.transport);
  Line(&t, "User-Agent", kRtspUserAgent);
  // The blank line ends the request; there is no body, hence no Content-Length.
  t += "\r\n";
  *text = std::move(t);
  return true;
}

}  // namespace talkline
