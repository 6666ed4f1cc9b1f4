// --status json: the talk's state as JSON lines on standard output for
// supervisors and scripts, one object a second and a last one at the end:
//   {"type":"status","t":1.0,"capture":"capturing","sender":"streaming",...}
//   {"type":"end","t":5.2,"reason":"duration","senderEnd":"stopped","failure":null,"exitStatus":0,...}
// Members are only ever added, so a reader keys on names, not on positions.
#pragma once

#include <string>

#include "talkline.h"
#include "tools/common/json_object.h"
#include "tools/talkline-talk/talk_units.h"

namespace talkline_talk {

const char* SenderEndName(int end);

// The members every object carries: the states, the counters, the level.
void AddTalkMembers(camtalk_tools::JsonObject* o, double seconds, const talkline_talk_status& s, const TalkUnits& units);

std::string StatusJson(double seconds, const talkline_talk_status& s, const TalkUnits& units);

// reason: "duration", "input_end", "interrupted" or "failed"; failure: the
// reason shown to the user, "" when the talk did not fail.
std::string EndJson(double seconds, const talkline_talk_status& s, const TalkUnits& units, const std::string& reason,
                    const std::string& failure, int exitStatus);

}  // namespace talkline_talk
