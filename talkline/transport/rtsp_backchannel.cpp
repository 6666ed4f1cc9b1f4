/*
 * Picks the media line and payload format the talk is sent with. ChooseBackchannel walks the media
 * in order, filters them by type, direction and transport, and tries each format against kCodecs
 * until one matches. The formats it passes over are described in a text that the caller gets along
 * with NoCodec.
 */
#include "talkline/transport/rtsp_backchannel.h"

#include "talkline/transport/rtsp_message.h"

namespace talkline {
namespace {

constexpr long kRate = 8000;

// At 8000 samples a second the code word size sets the bit rate: 4 bits make the 32 kbit/s of
// G726-32. The PCMU and PCMA entries leave it at 0.
struct NamedCodec {
  const char* name;
  RtspCodec codec;
  int g726Bits;
  bool aal2;
};

constexpr NamedCodec kCodecs[] = {
    {"PCMU", RtspCodec::MuLaw, 0, false},          {"PCMA", RtspCodec::ALaw, 0, false},
    {"G726-16", RtspCodec::G726, 2, false},        {"G726-24", RtspCodec::G726, 3, false},
    {"G726-32", RtspCodec::G726, 4, false},        {"G726-40", RtspCodec::G726, 5, false},
    {"AAL2-G726-16", RtspCodec::G726, 2, true},    {"AAL2-G726-24", RtspCodec::G726, 3, true},
    {"AAL2-G726-32", RtspCodec::G726, 4, true},    {"AAL2-G726-40", RtspCodec::G726, 5, true},
};

// An rtpmap goes before the meaning of the number. One channel is left unsaid: "PCMU/8000", but
// "opus/48000/2".
std::string Describe(int pt, const SdpRtpMap* map) {
  if (map) {
    std::string s = map->encoding + "/" + std::to_string(map->clockRate);
    if (map->channels != 1) s += "/" + std::to_string(map->channels);
    return s;
  }
  switch (pt) {  // the static types of RFC 3551 that need no rtpmap
    case 0: return "PCMU/8000";
    case 3: return "GSM/8000";
    case 4: return "G723/8000";
    case 8: return "PCMA/8000";
    case 9: return "G722/8000";
    case 18: return "G729/8000";
    default: return "payload type " + std::to_string(pt);
  }
}

// The direction of a media line, the session's when the line gives none.
const std::string& DirectionOf(const SdpSession& s, const SdpMedia& m) {
  // The reference points into s or m, so it must not outlive them.
  return m.direction.empty() ? s.direction : m.direction;
}

}  // namespace

// Sets only the three codec fields; the caller fills in media, payloadType and name. Without a
// match *format stays as it was.
bool BackchannelCodecByName(const std::string& encoding, BackchannelFormat* format) {
  for (const NamedCodec& c : kCodecs) {
    if (SameNameNoCase(encoding, c.name)) {
      format->codec = c.codec;
      format->g726Bits = c.g726Bits;
      format->aal2 = c.aal2;
      return true;
    }
  }
  return false;
}

BackchannelChoice ChooseBackchannel(const SdpSession& session, BackchannelFormat* format, std::string* offered) {
  offered->clear();
  bool anyBackchannel = false;
  for (size_t i = 0; i < session.media.size(); ++i) {
    const SdpMedia& m = session.media[i];
    if (!SameNameNoCase(m.type, "audio") || DirectionOf(session, m) != "sendonly") continue;
    // A media line with another transport, such as RTP/SAVP, does not count as a backchannel, so a
    // description with only those ends in NoBackchannel.
    if (m.proto != "RTP/AVP" && m.proto != "RTP/AVPF") continue;
    anyBackchannel = true;
    for (int pt : m.formats) {
      const SdpRtpMap* map = m.RtpMap(pt);
      // A fresh format for each try: *format is written only on success.
      BackchannelFormat f;
      bool known = false;
      // A mapped format must match in name, clock and channels, so PCMA/16000 is passed over.
      // Without a map only 0 and 8 can be used, whose meaning is fixed by the number.
      if (map) {
        known = map->clockRate == kRate && map->channels == 1 && BackchannelCodecByName(map->encoding, &f);
      } else if (pt == 0 || pt == 8) {
        known = BackchannelCodecByName(pt == 0 ? "PCMU" : "PCMA", &f);
      }
      if (known) {
        f.media = i;
        f.payloadType = pt;
        f.name = Describe(pt, map);
        *format = f;
        // Formats passed over earlier may stand in the text; it is meant for NoCodec alone.
        offered->clear();
        return BackchannelChoice::Chosen;
      }
      if (!offered->empty()) *offered += ", ";
      *offered += Describe(pt, map);
    }
  }
  if (!anyBackchannel) return BackchannelChoice::NoBackchannel;
  if (offered->empty()) *offered = "no format at all";  // media lines without formats
  return BackchannelChoice::NoCodec;
}

}  // namespace talkline
