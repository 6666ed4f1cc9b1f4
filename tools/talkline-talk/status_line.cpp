#include "tools/talkline-talk/status_line.h"

#include <cmath>
#include <cstdio>

namespace talkline_talk {

const char* CaptureStateName(int state) {
  switch (state) {
    case TALKLINE_CAPTURE_NOT_STARTED: return "not started";
    case TALKLINE_CAPTURE_CAPTURING: return "capturing";
    case TALKLINE_CAPTURE_RECOVERING: return "recovering";
    case TALKLINE_CAPTURE_ENDED: return "ended";
  }
  return "?";
}

const char* SenderStateName(int state) {
  switch (state) {
    case TALKLINE_SENDER_NOT_STARTED: return "not started";
    case TALKLINE_SENDER_CONNECTING: return "connecting";
    case TALKLINE_SENDER_STREAMING: return "streaming";
    case TALKLINE_SENDER_ENDED: return "ended";
  }
  return "?";
}

std::string LevelMeter(int peak) {
  constexpr int kWidth = 10;
  constexpr double kFloorDb = -60;
  double db = peak > 0 ? 20 * std::log10(peak / 32768.0) : kFloorDb;
  if (db < kFloorDb) db = kFloorDb;
  int filled = static_cast<int>(std::lround((db - kFloorDb) / -kFloorDb * kWidth));
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '-') + "]";
  char text[32];
  if (peak > 0)
    std::snprintf(text, sizeof text, " %.0f dBFS", db);
  else
    std::snprintf(text, sizeof text, " silent");
  return bar + text;
}

std::string StatusLine::Text(double seconds, const talkline_talk_status& s) const {
  char text[256];
  std::snprintf(text, sizeof text, "%6.1f s  capture: %s  sender: %s  sent %llu bytes in %llu %s  queued %u  %s", seconds,
                CaptureStateName(s.captureState), SenderStateName(s.senderState),
                static_cast<unsigned long long>(s.bytesSent), static_cast<unsigned long long>(s.datagramsSent),
                udp_ ? "datagrams" : "writes", s.packetsQueued, LevelMeter(s.peakLevel).c_str());
  return text;
}

void StatusLine::Update(double seconds, const talkline_talk_status& s) {
  std::lock_guard<std::mutex> hold(lock_);
  if (quiet_) return;
  if (terminal_) {
    std::fprintf(stderr, "\r\033[K%s", Text(seconds, s).c_str());
    shown_ = true;
  } else {
    bool changed = s.captureState != lastCapture_ || s.senderState != lastSender_;
    if (changed || seconds - lastPlain_ >= 1.0) {
      std::fprintf(stderr, "talk %s\n", Text(seconds, s).c_str());
      lastPlain_ = seconds;
    }
  }
  lastCapture_ = s.captureState;
  lastSender_ = s.senderState;
  std::fflush(stderr);
}

void StatusLine::Clear() {
  std::lock_guard<std::mutex> hold(lock_);  // also called from the library's threads
  if (terminal_ && shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
}

}  // namespace talkline_talk
