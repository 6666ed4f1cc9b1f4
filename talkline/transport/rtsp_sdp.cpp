/*
 * Walks the description once, line by line, and fills a local session that is handed over only if
 * "v=0" was seen. An "m=" line opens a media entry; "a=" lines before the first one describe the
 * session, later ones the entry opened last. Lines of other types are passed over, and so are
 * attributes that do not parse.
 */
#include "talkline/transport/rtsp_sdp.h"

namespace talkline {
namespace {

bool ParseNumber(const std::string& s, long max, long* out) {
  if (s.empty() || s.size() > 10) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Tested after each digit, so v is at most max before the next multiplication and cannot
    // overflow with the limits used here. With max 127, "1270" fails at its last digit.
    if (v > max) return false;
  }
  *out = v;
  return true;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < s.size()) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
    size_t start = p;
    while (p < s.size() && s[p] != ' ' && s[p] != '\t') ++p;
    // Blanks at the end of the text leave p equal to start, which would otherwise add an empty
    // word.
    if (p > start) words.push_back(s.substr(start, p - start));
  }
  return words;
}

bool IsDirection(const std::string& a) {
  return a == "sendonly" || a == "recvonly" || a == "sendrecv" || a == "inactive";
}

// "PT name/rate[/channels]"
bool ParseRtpMap(const std::string& value, SdpRtpMap* map) {
  std::vector<std::string> w = Words(value);
  if (w.size() < 2) return false;
  long pt = 0;
  if (!ParseNumber(w[0], 127, &pt)) return false;
  const std::string& encodingText = w[1];
  size_t slash = encodingText.find('/');
  // "L16/44100/2" has slashes at 3 and 9, which gives the name "L16", rate 44100 and 2 channels;
  // "PCMU/8000" has one slash and keeps 1 channel.
  if (slash == std::string::npos || slash == 0) return false;
  size_t slash2 = encodingText.find('/', slash + 1);
  long rate = 0, channels = 1;
  if (!ParseNumber(encodingText.substr(slash + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash - 1),
                   10000000, &rate))
    return false;
  if (slash2 != std::string::npos && !ParseNumber(encodingText.substr(slash2 + 1), 255, &channels)) return false;
  map->payloadType = static_cast<int>(pt);
  map->encoding = encodingText.substr(0, slash);
  map->clockRate = rate;
  map->channels = static_cast<int>(channels);
  return true;
}

}  // namespace

// The pointer leads into rtpmaps and holds only until that vector changes.
const SdpRtpMap* SdpMedia::RtpMap(int payloadType) const {
  for (const SdpRtpMap& m : rtpmaps) {
    if (m.payloadType == payloadType) return &m;
  }
  return nullptr;
}

bool ParseSdp(const std::string& text, SdpSession* session) {
  *session = SdpSession();
  SdpSession s;
  bool version = false;
  bool skipping = false;  // inside a media line beyond the bound
  size_t p = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    // The last line may lack its '\n'; p then passes the end and the loop stops.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(p, nl - p);
    p = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 2 || line[1] != '=') continue;
    const char key = line[0];
    const std::string value = line.substr(2);
    if (key == 'v') {
      if (value == "0") version = true;
      continue;
    }
    if (key == 'm') {
      std::vector<std::string> w = Words(value);
      if (s.media.size() >= kSdpMediaMax || w.size() < 3) {
        // Without this the "a=" lines of a media line that was not stored would change the entry
        // before it.
        skipping = true;
        continue;
      }
      skipping = false;
      SdpMedia m;
      m.type = w[0];
      m.proto = w[2];
      // "audio 0 RTP/AVP 0 8 97" gives the formats 0, 8 and 97. The second word, the port, is not
      // kept, and words that are no payload type are left out.
      for (size_t i = 3; i < w.size() && m.formats.size() < kSdpFormatsMax; ++i) {
        long pt = 0;
        if (ParseNumber(w[i], 127, &pt)) m.formats.push_back(static_cast<int>(pt));
      }
      s.media.push_back(std::move(m));
      continue;
    }
    if (key != 'a' || skipping) continue;
    size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : value.substr(colon + 1);
    // Fetched anew for each line, because adding to s.media may move its entries.
    SdpMedia* media = s.media.empty() ? nullptr : &s.media.back();
    if (IsDirection(name) && colon == std::string::npos) {
      (media ? media->direction : s.direction) = name;
    } else if (name == "control" && colon != std::string::npos) {
      if (media) {
        media->control = arg;
      } else {
        s.control = arg;
        // Tells an empty "a=control:" from none at all, which control alone cannot.
        s.hasControl = true;
      }
    } else if (name == "rtpmap" && media && media->rtpmaps.size() < kSdpFormatsMax) {
      SdpRtpMap map;
      // The first rtpmap of a payload type wins; later ones for the same number are dropped.
      if (ParseRtpMap(arg, &map) && !media->RtpMap(map.payloadType)) media->rtpmaps.push_back(map);
    }
  }
  if (!version) return false;
  *session = std::move(s);
  return true;
}

}  // namespace talkline
