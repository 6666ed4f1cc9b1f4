#include "talkline/transport/http_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "talkline/platform/notice.h"
#include "talkline/talk/talk_state.h"

namespace talkline {

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

const char* OrEmpty(const char* text) { return text ? text : ""; }

// White space as the C library's %s conversion sees it.
bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the token after `key` followed by a double quote, as the pattern
// key"%s" does: leading white space skipped, then the run up to the next
// white space, closing quote and comma included. Trims a final `",` or `"`.
// False (and token untouched) when no quote follows or no token is there.
bool ScanQuotedToken(const std::string& text, size_t keyAt, size_t keyLength, std::string* token) {
  size_t p = keyAt + keyLength;
  if (p >= text.size() || text[p] != '"') return false;
  ++p;
  while (p < text.size() && IsScanSpace(text[p])) ++p;
  size_t start = p;
  while (p < text.size() && !IsScanSpace(text[p])) ++p;
  if (p == start) return false;
  std::string t = text.substr(start, p - start);
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\",") == 0) {
    t.resize(t.size() - 2);
  } else if (!t.empty() && t.back() == '"') {
    t.pop_back();
  }
  *token = std::move(t);
  return true;
}

// The opaque value, to be handed back unchanged: the body of a quoted
// string (a backslash keeps the next byte), or an unquoted run up to a
// comma or white space. A quoted string left open before the end of its
// line carries no usable value.
bool ScanOpaque(const std::string& text, size_t keyAt, std::string* value) {
  size_t p = keyAt + std::strlen("opaque=");
  if (p < text.size() && text[p] == '"') {
    size_t start = ++p;
    while (p < text.size() && text[p] != '"' && text[p] != '\r' && text[p] != '\n') {
      if (text[p] == '\\' && p + 1 < text.size() && text[p + 1] != '\r' && text[p + 1] != '\n') ++p;
      ++p;
    }
    if (p >= text.size() || text[p] != '"') return false;
    *value = text.substr(start, p - start);
    return true;
  }
  size_t start = p;
  while (p < text.size() && text[p] != ',' && !IsScanSpace(text[p])) ++p;
  if (p == start) return false;
  *value = text.substr(start, p - start);
  return true;
}

// True when a quoted value of a challenge key still runs at the end of the
// text: the answer was cut inside it.
bool ChallengeValueOpen(const std::string& text) {
  for (const char* key : {"nonce=\"", "realm=\"", "qop=\"", "opaque=\""}) {
    const size_t at = text.find(key);
    if (at != std::string::npos && text.find('"', at + std::strlen(key)) == std::string::npos) return true;
  }
  return false;
}

}  // namespace

int SocketAnswerSource::Poll() {
  if (!RunFlag()) {
    stopped_ = true;
    return 0;
  }
  return PollReadable(socket_);
}

int SocketAnswerSource::RecvOneOrTimeout(uint8_t* byte) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTcpAnswerTimeoutMs);
  for (;;) {
    if (!RunFlag()) {
      stopped_ = true;
      return -1;
    }
    if (PollReadable(socket_) != 0) break;  // a byte, the peer's close or an error: the receive tells
    if (std::chrono::steady_clock::now() >= deadline) return 0;
  }
  return talkline::RecvOneOrTimeout(socket_, byte);
}

SocketHandle TcpConnect(const char* host, uint16_t port, bool* stopped) {
  host = OrEmpty(host);
  if (stopped) *stopped = false;
  SocketHandle s = OpenTcpSocket();
  if (!s.open) {
    int code = LastSocketError();
    DebugLine("TCP open socket failed. Error: %s(%d)\n", SocketErrorText(code).c_str(), code);
    return SocketHandle{};
  }
  // The connect waits for a camera across a real network (up to 10 s, and
  // not after the stop call); the 32 ms send time-out, which on this
  // platform would bound the connect as well, is set once it is connected.
  SetRecvTimeout(s, kTcpAnswerTimeoutMs);  // a safety net only; the talk works without it
  if (ConnectTcpWithin(s, host, port, kTcpConnectTimeoutMs, RunFlag) != 0) {
    int code = LastSocketError();
    if (!RunFlag()) {
      if (stopped) *stopped = true;
      DebugLine("TCP connect %s given up: the talk was stopped.\n", host);
    } else {
      DebugLine("TCP connect %s failed. Error: %s(%d)\n", host, SocketErrorText(code).c_str(), code);
    }
    CloseSocket(s);
    return SocketHandle{};
  }
  if (SetSendTimeout(s, kTcpSendTimeoutMs) != 0) {
    int code = LastSocketError();
    DebugLine("TCP setsockopt SO_SNDTIMEO for TCP socket. Error: %s(%d)\n", SocketErrorText(code).c_str(), code);
    CloseSocket(s);
    return SocketHandle{};
  }
  return s;
}

int RecvOneOrTimeout(SocketHandle s, uint8_t* byte) {
  int n = RecvOneOrClosed(s, byte);
  if (n == 1) return 1;
  if (n < 0 && IsSocketTimeout(LastSocketError())) return 0;
  return -1;
}

bool ParseStatusLine(const std::string& header, AnswerStatus* status) {
  *status = AnswerStatus{};
  const size_t end = std::min(header.find_first_of("\r\n"), header.size());
  const std::string line = header.substr(0, end);
  if (line.compare(0, 5, "HTTP/") != 0) return false;
  const size_t space = line.find(' ');
  if (space == std::string::npos || space + 4 > line.size()) return false;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    code = code * 10 + (line[i] - '0');
  }
  if (space + 4 < line.size() && line[space + 4] != ' ') return false;
  std::string reason = space + 5 <= line.size() ? line.substr(space + 5) : std::string();
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t')) reason.pop_back();
  if (reason.size() > kReasonBytes) reason.resize(kReasonBytes);
  for (char& c : reason)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  status->code = code;
  status->reason = std::move(reason);
  return true;
}

int ReadResponseHeader(SocketHandle s, DigestChallenge& challenge, AnswerStatus* status) {
  SocketAnswerSource source(s);
  return ReadResponseHeader(source, challenge, nullptr, status);
}

int ReadResponseHeader(AnswerSource& source, DigestChallenge& challenge, std::string* headerOut,
                       AnswerStatus* status) {
  std::string header;
  header.reserve(kAnswerHeaderBound + 4);
  challenge.Clear();
  if (headerOut) headerOut->clear();
  if (status) *status = AnswerStatus{};
  // Whatever the read's end, the status line as far as it came is kept.
  struct StatusNote {
    const std::string& text;
    AnswerStatus* out;
    ~StatusNote() {
      if (out) ParseStatusLine(text.substr(0, std::min(text.find('\0'), text.size())), out);
    }
  } note{header, status};

  bool readable = false;
  for (int i = 0; i < kAnswerPolls && !readable; ++i) readable = source.Poll() > 0;
  if (source.Stopped()) return -1;
  if (!readable) return 1;  // a silent camera takes the talk

  uint8_t b = 0;
  auto next = [&]() {
    if (source.RecvOneOrTimeout(&b) < 1) return false;
    header.push_back(static_cast<char>(b));
    return true;
  };
  bool complete = false;  // the blank line came before the bound
  while (header.size() < kAnswerHeaderBound) {
    if (!next()) {
      if (!source.Stopped()) StdoutLine("Recv Header End 1 : %d\n", static_cast<int>(header.size()));
      return -1;
    }
    if (b != kCr) continue;
    // CR: the next three bytes are checked for LF CR LF, each read at once.
    if (!next()) return -1;
    if (b != kLf) continue;
    if (!next()) return -1;
    if (b != kCr) continue;
    if (!next()) return -1;
    if (b == kLf) {
      complete = true;
      break;
    }
  }
  if (headerOut) *headerOut = header;
  const int outcome = ClassifyAnswer(header, challenge);
  if (outcome == 0 && !complete) challenge.cut = ChallengeValueOpen(header);
  return outcome;
}

int ClassifyAnswer(const std::string& received, DigestChallenge& challenge) {
  challenge.Clear();
  // The header is a zero-terminated text: a zero byte ends it.
  std::string text = received.substr(0, std::min(received.find('\0'), received.size()));
  if (text.find("\r\n") == std::string::npos) return -1;
  AnswerStatus status;
  const bool hasStatus = ParseStatusLine(text, &status);
  if (hasStatus && status.code == 200) return 1;
  // A "200" in a challenge's nonce or date does not accept it.
  if (!(hasStatus && status.code == 401)) {
    if (text.find("200") != std::string::npos) return 1;
    if (text.find("401") == std::string::npos) return 1;
  }

  bool present = false;
  struct Key {
    const char* name;
    std::string* field;
  };
  const Key keys[] = {{"nonce=", &challenge.nonce}, {"qop=", &challenge.qop}, {"realm=", &challenge.realm}};
  for (const Key& key : keys) {
    size_t at = text.find(key.name);
    if (at == std::string::npos) continue;
    present = true;
    ScanQuotedToken(text, at, std::strlen(key.name), key.field);
  }
  size_t opaqueAt = text.find("opaque=");
  if (opaqueAt != std::string::npos) {
    present = true;
    challenge.hasOpaque = ScanOpaque(text, opaqueAt, &challenge.opaque);
  }
  return present ? 0 : -1;
}

std::string BuildTalkRequestHeader(const char* host) {
  std::string h;
  h += "POST ";
  h += kTalkPath;
  h += " HTTP/1.1\r\nContent-Type: application/audio-g711u\r\nCache-Control: no-cache\r\n"
       "User-Agent: local agent\r\nHost: ";
  h += OrEmpty(host);
  h += "\r\n\n";
  return h;
}

void ShowOpenSocketFailed(const char* host, uint16_t port) {
  std::string text = "Opening socket ";
  text += OrEmpty(host);
  text += ":" + std::to_string(port) + " failed.";
  ShowMessageBox("Error", text, true);
}

TalkRequestOutcome PostTalkRequest(const char* host, uint16_t port, const std::string& header,
                               DigestChallenge* challenge) {
  TalkRequestOutcome result;
  bool stopped = false;
  SocketHandle s = TcpConnect(host, port, &stopped);
  if (!s.open) {
    // A connect given up for the stop call is no failure to show.
    if (!stopped) ShowOpenSocketFailed(host, port);
    result.failure = stopped ? RequestFailure::Stopped : RequestFailure::Connect;
    return result;
  }
  if (SendBytes(s, header.data(), header.size()) == -1) {
    DebugLine("send() header failed! WSA error code=%d", LastSocketError());
    CloseSocket(s);
    result.failure = RequestFailure::Send;
    return result;
  }
  SocketAnswerSource answer(s);
  const int read = ReadResponseHeader(answer, *challenge, nullptr, &result.answer);
  result.reply = read == 1 ? TalkReply::Accepted : read == 0 ? TalkReply::Challenged : TalkReply::Failed;
  if (result.reply == TalkReply::Accepted) {
    result.socket = s;
  } else {
    CloseSocket(s);
    if (answer.Stopped()) DebugLine("The camera's answer was given up: the talk was stopped.\n");
    result.failure = answer.Stopped() ? RequestFailure::Stopped : RequestFailure::Answer;
  }
  return result;
}

}  // namespace talkline
