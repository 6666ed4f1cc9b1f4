/*
 * Turns a talk's status into the text of one JSON object, either a periodic status record or the
 * final end record. StatusJson and EndJson both write "type" first and then hand the same object
 * to AddTalkMembers, so the shared members carry the same names and order in both. The end record
 * then appends how and why the talk ended. No state is kept between calls.
 */
#include "tools/talkline-talk/status_json.h"

#include <cmath>

#include "tools/talkline-talk/status_line.h"

namespace talkline_talk {

using camtalk_tools::JsonObject;

// A code outside the listed ones gives "unknown", so the result is never a null pointer and
// EndJson adds it unchecked.
const char* SenderEndName(int end) {
  switch (end) {
    case TALKLINE_END_NONE: return "none";
    case TALKLINE_END_STOPPED: return "stopped";
    case TALKLINE_END_CONNECT_FAILED: return "connect_failed";
    case TALKLINE_END_REFUSED: return "refused";
    case TALKLINE_END_PEER_CLOSED: return "peer_closed";
    case TALKLINE_END_SETUP_FAILED: return "setup_failed";
    case TALKLINE_END_LOGIN_REFUSED: return "login_refused";
    case TALKLINE_END_NO_CREDENTIALS: return "no_credentials";
    case TALKLINE_END_ERROR_STATUS: return "error_status";
  }
  return "unknown";
}

void AddTalkMembers(JsonObject* o, double seconds, const talkline_talk_status& s, const TalkUnits& units) {
  o->Add("t", seconds, 1)
      .Add("capture", CaptureStateName(s.captureState))
      .Add("sender", SenderStateName(s.senderState))
      .Add("authenticated", s.authenticated == 1)
      .Add("secondsCaptured", SecondsCaptured(s), 2)
      .Add("secondsSent", SecondsSent(s, units), 2)
      .Add("bytesCaptured", static_cast<uint64_t>(s.bytesCaptured))
      .Add("bytesSent", static_cast<uint64_t>(s.bytesSent))
      .Add("wireBytes", WireBytes(s, units))
      .Add("packetsCaptured", static_cast<uint64_t>(s.packetsCaptured))
      .Add("packetsSent", static_cast<uint64_t>(s.datagramsSent))
      .Add("packetsQueued", static_cast<uint64_t>(s.packetsQueued))
      .Add("peak", static_cast<int64_t>(s.peakLevel));
  // The level is relative to 16-bit full scale: a peak of 16384 gives 20 * log10(0.5) = -6.0. Zero
  // has no logarithm, so silence is written as null.
  if (s.peakLevel > 0)
    o->Add("levelDbfs", 20 * std::log10(s.peakLevel / 32768.0), 1);
  else
    o->AddNull("levelDbfs");
}

std::string StatusJson(double seconds, const talkline_talk_status& s, const TalkUnits& units) {
  JsonObject o;
  o.Add("type", "status");
  AddTalkMembers(&o, seconds, s, units);
  return o.Text();
}

std::string EndJson(double seconds, const talkline_talk_status& s, const TalkUnits& units, const std::string& reason,
                    const std::string& failure, int exitStatus) {
  JsonObject o;
  o.Add("type", "end");
  AddTalkMembers(&o, seconds, s, units);
  o.Add("reason", reason).Add("senderEnd", SenderEndName(s.senderEnd));
  // With no HTTP status, httpStatus is null and httpReason is left out altogether, so a reader
  // must allow for its absence.
  if (s.httpStatus != 0)
    o.Add("httpStatus", static_cast<int64_t>(s.httpStatus)).Add("httpReason", std::string(s.httpReason));
  else
    o.AddNull("httpStatus");
  // An empty text becomes null, so readers test for null to learn that the talk did not fail.
  if (failure.empty())
    o.AddNull("failure");
  else
    o.Add("failure", failure);
  o.Add("exitStatus", exitStatus);
  return o.Text();
}

}  // namespace talkline_talk
