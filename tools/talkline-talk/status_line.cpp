/*
 * Formats a talk's status as one line of text and keeps it current on standard error.
 * StatusLine::Update builds the line through StatusText, which puts the states, the counters and
 * the LevelMeter together and shortens them to the width from TerminalColumns. On a terminal the
 * line is redrawn in place; otherwise whole lines are printed without a width limit. Update and
 * Clear share one lock, so a redraw and a removal from another thread cannot mix.
 */
#include "tools/talkline-talk/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Maps -60..0 dBFS onto ten cells. A peak of 1024 is about -30.1 dB, so (60 - 30.1) / 60 * 10
// rounds to 5 and gives "[#####-----] -30 dBFS". The peak must not exceed 32768, which fills the
// bar.
std::string LevelMeter(int peak) {
  constexpr int kWidth = 10;
  constexpr double kFloorDb = -60;
  double db = peak > 0 ? 20 * std::log10(peak / 32768.0) : kFloorDb;
  // A peak of 1 is about -90 dB; without this floor the count of filled cells would be negative
  // and turn into a huge string length.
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

std::string StatusText(double seconds, const talkline_talk_status& s, const TalkUnits& units, int columns) {
  char time[32], sent[128], queued[32];
  std::snprintf(time, sizeof time, "%6.1f s", seconds);
  std::snprintf(sent, sizeof sent, "%.1f s captured, %.1f s sent (%llu bytes in %llu %s)", SecondsCaptured(s),
                SecondsSent(s, units), static_cast<unsigned long long>(WireBytes(s, units)),
                static_cast<unsigned long long>(s.datagramsSent), units.udp ? "datagrams" : units.rtsp ? "packets" : "writes");
  std::snprintf(queued, sizeof queued, "queued %u", s.packetsQueued);
  std::string capture = std::string("capture: ") + CaptureStateName(s.captureState);
  std::string sender = std::string("sender: ") + SenderStateName(s.senderState);
  if (units.rtsp && s.rtspCodec[0] != '\0') sender += std::string(" ") + s.rtspCodec;
  std::string meter = LevelMeter(s.peakLevel);

  // What always stays, and the counters in the order they are given up.
  auto join = [](const std::vector<std::string>& parts) {
    std::string line;
    for (const auto& p : parts) line += (line.empty() ? "" : "  ") + p;
    return line;
  };
  std::vector<std::string> counters = {sent, queued};
  std::string line = join({time, capture, sender, counters[0], counters[1], meter});
  if (columns <= 0) return line;
  size_t room = static_cast<size_t>(columns) - 1;  // the last column would wrap on some terminals
  // Each pass drops the last counter still there, so the queue length goes first and then the
  // captured and sent totals. The meter is added after them and stays at the end.
  for (size_t keep = counters.size(); line.size() > room && keep > 0;) {
    --keep;
    std::vector<std::string> parts = {time, capture, sender};
    parts.insert(parts.end(), counters.begin(), counters.begin() + static_cast<long>(keep));
    parts.push_back(meter);
    line = join(parts);
  }
  // With both counters gone, the "capture: " and "sender: " labels and the codec name go next;
  // cutting the text is the last resort.
  if (line.size() > room) line = join({time, CaptureStateName(s.captureState), SenderStateName(s.senderState), meter});
  if (line.size() > room) line.resize(room);
  return line;
}

int TerminalColumns() {
  winsize size{};
  // The call fails when standard error is not a terminal, and a width of 0 means the terminal does
  // not know it; both fall back to COLUMNS.
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* env = std::getenv("COLUMNS");
  int columns = env ? std::atoi(env) : 0;
  return columns > 0 ? columns : 80;
}

void StatusLine::Update(double seconds, const talkline_talk_status& s) {
  std::lock_guard<std::mutex> hold(lock_);
  if (quiet_) return;
  if (terminal_) {
    // The carriage return and the erase sequence clear the old text first, so a shorter line
    // leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[K%s", StatusText(seconds, s, units_, TerminalColumns()).c_str());
    shown_ = true;
  } else {
    bool changed = s.captureState != lastCapture_ || s.senderState != lastSender_;
    // lastPlain_ starts at -10, so the first call prints at once. A line printed for a state
    // change also restarts the one-second interval.
    if (changed || seconds - lastPlain_ >= 1.0) {
      std::fprintf(stderr, "talk %s\n", StatusText(seconds, s, units_, 0).c_str());
      lastPlain_ = seconds;
    }
  }
  lastCapture_ = s.captureState;
  lastSender_ = s.senderState;
  std::fflush(stderr);
}

void StatusLine::Clear() {
  std::lock_guard<std::mutex> hold(lock_);  // also called from the library's threads
  // Without a live line on show nothing is written, so repeated calls do no harm to other output.
  // The next Update draws the line again.
  if (terminal_ && shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
}

}  // namespace talkline_talk
