// One camera's input as a run reads it: a file is read to its end; a live
// stream (any network URL) is watched for stalls and reopened until the run
// stops.
//
// A live stream that delivers no video for the stall time (no bytes at all
// while it is being opened) is given up and reported lost; so is one that
// ends or fails. It is then reopened after 1, 2, 4, 8, 16 and then every 30 s
// until it streams again, which is reported as back. An input not streaming
// yet when the run starts is waited for the same way. Every FFmpeg call
// polls the stop through the interrupt callback, and UDP's own reader gets
// the stall time as its time-out, so a stop ends any wait within a fraction
// of a second.
//
// The video time continues across reopenings: a reopened stream's first
// frame comes one frame interval after the last frame before the loss.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tools/ocula-watch/stop_flag.h"
#include "tools/ocula-watch/video_reader.h"

struct AVFrame;

namespace ocula_watch {

struct LiveInputOptions {
  double stallTimeout = 5;  // seconds
  double firstRetry = 1;    // seconds before the first reopening; doubled up to maxRetry
  double maxRetry = 30;
};

// True for inputs read as live streams (network URLs); files, "file:" and
// "-" (standard input) are read to their end.
bool IsLiveInput(const std::string& input);

class LiveInput {
 public:
  enum class Step {
    Frame,    // *frame and *seconds hold the next frame
    Lost,     // the stream stalled, ended or cannot be opened (yet): *message says why
    Back,     // a lost live stream streams again (its size may differ): *frame and *seconds hold its first frame
    Ended,    // a file ended; nothing follows
    Stopped,  // the stop was raised
    Failed,   // a file cannot be opened or read: *message; nothing follows
  };

  LiveInput(std::string input, bool live, LiveInputOptions options, const StopFlag* stop);
  ~LiveInput();
  LiveInput(const LiveInput&) = delete;
  LiveInput& operator=(const LiveInput&) = delete;

  // The first opening, before any Next: Frame when the input is open (its
  // frames follow), Lost when a live stream is not there yet (Next waits for
  // it), Failed for a file that cannot be opened, Stopped.
  Step Begin(std::string* message);

  // Blocks until the next step (a live stream's outage is reported once by
  // Lost; the reopenings that fail after it report nothing more).
  Step Next(const AVFrame** frame, double* seconds, std::string* message);

  // The reader of the stream that is open (the last one opened otherwise), or null before any opened.
  const VideoReader* reader() const { return reader_.get(); }
  bool live() const { return live_; }
  long frames() const { return frames_; }
  // Seconds from the last frame (or the start) to the stream coming back.
  double downSeconds() const { return down_; }

 private:
  using Clock = std::chrono::steady_clock;
  static int OnInterrupt(void* self);
  bool Stalled() const;
  Step Open(std::string* message);
  Step Lose(std::string reason, std::string* message);

  std::string input_;
  bool live_;
  LiveInputOptions options_;
  const StopFlag* stop_;
  std::unique_ptr<VideoReader> reader_;
  bool open_ = false;
  bool lost_ = false;       // an outage was reported and not yet ended
  bool opening_ = false;    // within Open: bytes count as progress, else video packets
  int64_t marker_ = -1;
  Clock::time_point progress_;  // the last time the marker moved
  Clock::time_point lastFrame_;
  double retry_;
  int attempts_ = 0;        // failed openings since the last frame
  double timeOffset_ = 0;   // added to the open stream's own times
  double lastSeconds_ = -1;
  bool needOffset_ = false;
  long frames_ = 0;
  double down_ = 0;
};

}  // namespace ocula_watch
