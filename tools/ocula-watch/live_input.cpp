/*
 * Drives a VideoReader through opening, reading, loss and reopening. Begin makes the first
 * attempt; Next then returns one step per call and, while nothing is open, waits out the retry
 * delay and opens again itself. During blocking reader calls OnInterrupt watches the stop flag
 * and, for live inputs, whether data still arrives. An outage sets lost_, which silences further
 * failed openings and turns the next delivered frame into Back.
 */
#include "tools/ocula-watch/live_input.h"

#include <algorithm>
#include <cstdio>

#include "tools/ocula-watch/input_url.h"

namespace ocula_watch {

namespace {

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

}  // namespace

bool IsLiveInput(const std::string& input) { return input != "-" && ParseInputUrl(input).network; }

LiveInput::LiveInput(std::string input, bool live, LiveInputOptions options, const StopFlag* stop)
    : input_(std::move(input)), live_(live), options_(options), stop_(stop), retry_(options.firstRetry) {
  lastFrame_ = progress_ = Clock::now();
}

LiveInput::~LiveInput() = default;

// Returning 1 makes FFmpeg abandon the blocking call, 0 lets it go on. Once a live stream is open
// only video packets count as progress, so one that sends other data but no video still stalls.
int LiveInput::OnInterrupt(void* opaque) {
  auto* self = static_cast<LiveInput*>(opaque);
  if (self->stop_->raised()) return 1;
  if (!self->live_ || !self->reader_) return 0;
  int64_t marker = self->opening_ ? self->reader_->bytesRead() : self->reader_->videoPackets();
  if (marker != self->marker_) {
    self->marker_ = marker;
    self->progress_ = Clock::now();
    return 0;
  }
  return self->Stalled() ? 1 : 0;
}

bool LiveInput::Stalled() const {
  return std::chrono::duration<double>(Clock::now() - progress_).count() > options_.stallTimeout;
}

LiveInput::Step LiveInput::Lose(std::string reason, std::string* message) {
  reader_.reset();
  open_ = false;
  // A reopened stream may start its clock anywhere, so Next must work out a new offset from its
  // first frame.
  needOffset_ = true;
  lost_ = true;
  *message = std::move(reason);
  return Step::Lost;
}

LiveInput::Step LiveInput::Open(std::string* message) {
  ReaderSetup setup;
  setup.interrupt = &LiveInput::OnInterrupt;
  setup.opaque = this;
  if (live_) {
    std::string scheme = ParseInputUrl(input_).scheme;
    // UDP's reader waits for datagrams on its own terms: give it the stall
    // time as its time-out (in microseconds).
    if (scheme == "udp" || scheme == "rtp")
      setup.options.emplace_back("timeout", std::to_string(static_cast<long long>(options_.stallTimeout * 1e6)));
  }
  reader_ = std::make_unique<VideoReader>();
  opening_ = true;
  // No real count equals -1, so the first poll counts as progress and restarts the stall clock.
  marker_ = -1;
  progress_ = Clock::now();
  std::string error;
  bool ok = reader_->Open(input_ == "-" ? "pipe:0" : input_, &error, &setup);
  // This must be read before progress_ is reset below, or a timed-out opening would no longer look
  // stalled.
  bool stalled = Stalled();
  opening_ = false;
  marker_ = -1;
  progress_ = Clock::now();
  if (ok) {
    open_ = true;
    return Step::Frame;  // opened: the caller reads on
  }
  // A raised stop also makes the opening fail, so it is checked before the failure is reported as
  // one.
  if (stop_->raised()) return Step::Stopped;
  if (!live_) {
    reader_.reset();
    if (input_ == "-") error = "cannot read a video from standard input: " + error.substr(error.find(": ") + 2);
    *message = error;
    return Step::Failed;
  }
  if (stalled) error = "no data for " + Seconds(options_.stallTimeout) + " while opening";
  reader_.reset();
  ++attempts_;
  if (lost_) return Step::Lost;  // still down: not reported again
  lost_ = true;
  *message = error;
  return Step::Lost;
}

LiveInput::Step LiveInput::Begin(std::string* message) {
  if (open_) return Step::Frame;
  if (stop_->raised()) return Step::Stopped;
  return Open(message);
}

LiveInput::Step LiveInput::Next(const AVFrame** frame, double* seconds, std::string* message) {
  for (;;) {
    if (stop_->raised()) return Step::Stopped;
    if (!open_) {
      if (attempts_ > 0 || lost_) {
        // Waits before each reopening: 1, 2, 4 ... up to 30 s.
        if (stop_->WaitFor(retry_)) return Step::Stopped;
        retry_ = std::min(retry_ * 2, options_.maxRetry);
      }
      // Open sets lost_ itself, so the earlier value is kept to tell a new outage from one already
      // reported.
      bool wasLost = lost_;
      Step s = Open(message);
      if (s == Step::Stopped || s == Step::Failed) return s;
      if (s == Step::Lost) {
        if (!wasLost) return Step::Lost;  // the first failure of this outage
        continue;
      }
      // Opened. A reopened stream (or one that was not streaming at the start) is back
      // once it delivers its first frame.
    }
    std::string error;
    int got = reader_->Next(frame, seconds, &error);
    if (got > 0) {
      double own = *seconds;
      // If the last frame was at 12.00 s at 25 frames a second and the new stream starts at 3.00,
      // the offset is 12.04 - 3.00 = 9.04 and its first frame lands at 12.04. With no earlier
      // frame it lands at 0.
      if (needOffset_) {
        double step = reader_->frameRate() > 0 ? 1.0 / reader_->frameRate() : 0.04;
        timeOffset_ = (lastSeconds_ < 0 ? 0 : lastSeconds_ + step) - own;
        needOffset_ = false;
      }
      *seconds = std::max(own + timeOffset_, lastSeconds_ < 0 ? 0.0 : lastSeconds_);
      // This value is the floor for the next frame, so a source time that steps back is held
      // instead of running backwards.
      lastSeconds_ = *seconds;
      auto now = Clock::now();
      bool back = lost_;
      // The outage is measured before lastFrame_ is overwritten below.
      if (back) down_ = std::chrono::duration<double>(now - lastFrame_).count();
      lost_ = false;
      lastFrame_ = now;
      attempts_ = 0;
      // The delay is reset only by a delivered frame; a stream that opens but yields nothing keeps
      // backing off.
      retry_ = options_.firstRetry;
      ++frames_;
      return back ? Step::Back : Step::Frame;
    }
    if (stop_->raised()) return Step::Stopped;
    if (!live_) {
      if (got == 0) return Step::Ended;
      *message = error;
      return Step::Failed;
    }
    // The reason is settled before Lose drops the reader. An aborted read gives a vague error, so
    // a stall is named as such.
    std::string reason = got == 0 ? "the stream ended"
                         : Stalled() ? "no video for " + Seconds(options_.stallTimeout)
                                     : error;
    ++attempts_;
    return Lose(reason, message);
  }
}

}  // namespace ocula_watch
