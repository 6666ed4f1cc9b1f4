// Random bytes as the RTSP camera's side of the connection: split into
// answers, requests and interleaved frames in pieces of any size, each
// answer read for what the session takes from it (challenges, Session,
// Transport, Public), and the requests built from that must keep their
// lines whatever the camera sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "talkline/transport/rtsp_auth.h"
#include "talkline/transport/rtsp_incoming.h"
#include "talkline/transport/rtsp_request.h"
#include "talkline/transport/rtsp_session_header.h"
#include "talkline/transport/rtsp_transport.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t CountLines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

void TakeAnswer(const talkline::RtspMessage& m) {
  Check(m.body.size() <= talkline::kRtspBodyMax);
  Check(m.headers.size() <= talkline::kRtspHeaderLinesMax);
  if (!m.isAnswer) {
    Check(!m.method.empty());
    return;
  }
  Check(m.status >= 100 && m.status <= 599);
  talkline::RtspRequest r;
  r.method = "SETUP";
  r.url = "rtsp://127.0.0.1/onvif/stream=1";
  r.cseq = m.CSeq() < 0 ? 1 : m.CSeq();
  talkline::RtspAuthenticator auth("admin", "pw", [] { return 0x1234u; });
  if (auth.OnChallenge(m.Headers("WWW-Authenticate")) == talkline::RtspAuthenticator::Step::Retry) {
    r.authorization = auth.Authorization("SETUP", r.url);
    Check(!r.authorization.empty());
  }
  if (const std::string* s = m.Header("Session")) {
    talkline::RtspSessionHeader session;
    if (talkline::ParseSessionHeader(*s, &session)) {
      Check(session.timeoutS >= 1 && session.timeoutS <= 86400);
      r.session = session.id;
    }
  }
  if (const std::string* t = m.Header("Transport")) {
    talkline::RtspTransport transport;
    if (talkline::ParseRtspTransport(*t, &transport)) {
      Check(transport.tcp ? transport.rtpChannel >= 0 && transport.rtpChannel <= 255
                          : transport.serverRtpPort > 0 && transport.serverRtpPort <= 65535);
    }
  }
  talkline::ChooseKeepAlive(m.Header("Public"));
  r.require = talkline::kBackchannelRequire;
  r.transport = talkline::InterleavedTransport(0);
  std::string text;
  Check(talkline::BuildRtspRequest(r, &text));
  // Request line, CSeq, Require, Transport, User-Agent, blank line, and
  // each optional line once.
  Check(CountLines(text) == 6 + !r.authorization.empty() + !r.session.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  talkline::RtspIncoming in;
  bool bad = false;
  for (size_t at = 1; at < size && !bad; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    in.Append(data + at, n);
    for (;;) {
      talkline::RtspIncoming::Item item = in.Next();
      if (item == talkline::RtspIncoming::Item::None) break;
      if (item == talkline::RtspIncoming::Item::Bad) {
        bad = true;
        break;
      }
      if (item == talkline::RtspIncoming::Item::Message) TakeAnswer(in.message());
      if (item == talkline::RtspIncoming::Item::Interleaved) Check(in.packetSize() <= 65535);
    }
    Check(in.Buffered() <= talkline::kRtspHeaderMax + talkline::kRtspBodyMax + piece);
  }
  return 0;
}
