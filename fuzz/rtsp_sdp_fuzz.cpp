// Random text as a camera's session description: the backchannel and codec
// choice, and the control URLs resolved from it, for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "talkline/transport/rtsp_backchannel.h"
#include "talkline/transport/rtsp_control_url.h"
#include "talkline/transport/rtsp_sdp.h"

namespace {

// Aborts rather than using assert, so a broken rule still stops the fuzzer when NDEBUG is defined.
void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The explicit length lets zero bytes in the input reach the parser instead of ending the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  talkline::SdpSession session;
  if (!talkline::ParseSdp(text, &session)) {
    // A refused text must leave no media behind, not even entries read before the failure.
    Check(session.media.empty());
    return 0;
  }
  Check(session.media.size() <= talkline::kSdpMediaMax);
  for (const talkline::SdpMedia& m : session.media) {
    Check(m.formats.size() <= talkline::kSdpFormatsMax);
    Check(m.rtpmaps.size() <= talkline::kSdpFormatsMax);
    for (int pt : m.formats) Check(pt >= 0 && pt <= 127);
  }
  talkline::BackchannelFormat format;
  std::string offered;
  switch (talkline::ChooseBackchannel(session, &format, &offered)) {
    case talkline::BackchannelChoice::Chosen: {
      // This index selects from session.media below: with two entries, only 0 and 1 pass.
      Check(format.media < session.media.size());
      Check(offered.empty());
      Check(format.payloadType >= 0 && format.payloadType <= 127);
      // The 2 to 5 range binds G726 alone; any other codec passes whatever g726Bits holds.
      Check(format.codec != talkline::RtspCodec::G726 || (format.g726Bits >= 2 && format.g726Bits <= 5));
      const std::string base = "rtsp://127.0.0.1:554/onvif/";
      std::string url = talkline::ResolveRtspControl(base, session.media[format.media].control);
      Check(!url.empty());
      break;
    }
    case talkline::BackchannelChoice::NoCodec:
      Check(!offered.empty());
      break;
    case talkline::BackchannelChoice::NoBackchannel:
      Check(offered.empty());
      break;
  }
  // Reached after each outcome of the choice, with a base lacking port and path; the result is
  // dropped, so only a crash or hang shows here.
  talkline::ResolveRtspControl("rtsp://cam", session.control);
  return 0;
}
