// The Session header of the camera's SETUP answer, and how the talk keeps
// that session alive: its identifier, its time-out (60 s when the camera
// names none), and the request the camera's Public line allows for it.
#pragma once

#include <string>

namespace talkline {

constexpr int kRtspDefaultSessionTimeoutS = 60;

struct RtspSessionHeader {
  std::string id;
  int timeoutS = kRtspDefaultSessionTimeoutS;
};

// "id[;timeout=N]". False for no identifier or one with bytes that cannot
// go back in a header. A time-out that is no number from 1 to 86400 counts
// as absent.
bool ParseSessionHeader(const std::string& value, RtspSessionHeader* session);

enum class KeepAliveMethod { GetParameter, Options };

// GET_PARAMETER when the camera's Public line lists it, else OPTIONS (which
// every server takes). `publicLine` may be null (no Public header).
KeepAliveMethod ChooseKeepAlive(const std::string* publicLine);
const char* KeepAliveMethodName(KeepAliveMethod method);

// How long after the last request the next keep-alive goes: half the
// session's time-out, so one lost or slow answer still leaves time.
int KeepAliveIntervalMs(int timeoutS);

// True when the Public line lists method (any case).
bool PublicListsMethod(const std::string* publicLine, const char* method);

}  // namespace talkline
