// ocula-watch: runs libocula's motion and tamper detection over a video file
// or stream, as a camera client would over decoded camera frames, and writes
// what it found as events, an annotated video and a timeline picture.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/std_stream.h"
#include "tools/ocula-watch/events_log.h"
#include "tools/ocula-watch/frame_annotator.h"
#include "tools/ocula-watch/frame_scaler.h"
#include "tools/ocula-watch/ocula_session.h"
#include "tools/ocula-watch/png_file.h"
#include "tools/ocula-watch/progress_bar.h"
#include "tools/ocula-watch/timeline_chart.h"
#include "tools/ocula-watch/video_reader.h"
#include "tools/ocula-watch/video_writer.h"
#include "tools/ocula-watch/watch_options.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace ocula_watch;

namespace {

constexpr int kTamperChannel = 0;
constexpr double kSceneBannerSeconds = 1.0;

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

constexpr char kProgram[] = "ocula-watch";

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the run found, for the summary (on standard output, or on standard
// error when the events go to standard output).
struct Findings {
  long motionFrames = 0;
  size_t mostObjects = 0;
  double busiestTime = 0;
  int busiestPixels = 0;
  long analyses = 0;
  long tamperedAnalyses = 0;
  std::vector<double> sceneChanges;
  std::string tamperedSpans;  // "20.0-30.0 s (blurred), ..."
};

void AppendSpan(std::string* spans, double from, double to, bool dark) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%.1f-%.1f s (%s)", spans->empty() ? "" : ", ", from, to,
                dark ? "too dark" : "blurred");
  *spans += text;
}

// Tampered stretches: from an analysis judged tampered until the next one that is not.
std::string TamperedSpans(const std::vector<TamperSample>& samples, double end) {
  std::string spans;
  size_t i = 0;
  while (i < samples.size()) {
    if (!samples[i].tampered) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < samples.size() && samples[j].tampered && samples[j].dark == samples[i].dark) ++j;
    AppendSpan(&spans, samples[i].t, j < samples.size() ? samples[j].t : end, samples[i].dark);
    i = j;
  }
  return spans;
}


// One run: the input, the outputs and what the analysis found so far.
struct Watch {
  WatchOptions opt;
  std::string inputName;  // for messages: the input, or "standard input"
  VideoReader reader;
  EventsLog events;
  VideoWriter writer;
  int outWidth = 0, outHeight = 0;  // the annotated video's size
  OculaSession ocula;
  std::unique_ptr<FrameScaler> motionScaler, annotateScaler, tamperScaler;
  Picture motionPicture, tamperPicture, annotatePicture;
  std::vector<uint8_t> painted;
  bool tamperOpen = false;
  int tamperWidth = 0, tamperHeight = 0;
  TimelineData timeline;
  Findings found;
  BannerState banner;
  double sceneBannerUntil = -1;
  long frames = 0;
  double lastTime = 0;
};

// Opens the input and the outputs; "" or the reason they cannot be opened.
std::string OpenStreams(Watch* w) {
  const WatchOptions& opt = w->opt;
  std::string error;
  bool fromStdin = camtalk_tools::IsStdStream(opt.input);
  w->inputName = fromStdin ? "standard input" : opt.input;
  if (!w->reader.Open(fromStdin ? "pipe:0" : opt.input, &error)) {
    if (fromStdin) error = "cannot read a video from standard input: " + error.substr(error.find(": ") + 2);
    return error;
  }
  if (!opt.quiet) {
    std::fprintf(stderr, "%s: %s: %dx%d %s", kProgram, w->inputName.c_str(), w->reader.width(), w->reader.height(),
                 w->reader.codecName().c_str());
    if (w->reader.frameRate() > 0) std::fprintf(stderr, ", %.2f fps", w->reader.frameRate());
    if (w->reader.durationSeconds() > 0) std::fprintf(stderr, ", %.1f s", w->reader.durationSeconds());
    std::fprintf(stderr, "\n");
  }
  if (!opt.eventsPath.empty() && !w->events.Open(opt.eventsPath, &error)) return error;

  // The annotated video keeps the input's size, cut to even sides for 4:2:0.
  w->outWidth = w->reader.width() & ~1;
  w->outHeight = w->reader.height() & ~1;
  if (w->outWidth < 2 || w->outHeight < 2) w->outWidth = w->outHeight = 0;
  if (!opt.annotatePath.empty()) {
    if (w->outWidth == 0) return "the input is too small to annotate";
    if (!w->writer.Open(opt.annotatePath, w->outWidth, w->outHeight, w->reader.frameRate(), &error)) return error;
  }
  w->motionScaler = std::make_unique<FrameScaler>(kMotionWidth, kMotionHeight, PixelOrder::Bgr);
  w->annotateScaler = std::make_unique<FrameScaler>(w->outWidth, w->outHeight, PixelOrder::Rgb);
  w->timeline.title = fromStdin ? "standard input" : BaseName(opt.input);
  w->timeline.motionRan = opt.motion;
  w->timeline.tamperRan = opt.tamper;
  return "";
}

// The tamper analysis of one frame (opened at the first); "" or a failure.
std::string AnalyseTamper(Watch* w, const AVFrame* frame, double t) {
  if (!w->tamperOpen) {
    std::string note;
    if (!w->ocula.OpenTamper(kTamperChannel, w->reader.width(), w->reader.height(), t, &w->tamperWidth,
                             &w->tamperHeight, &note))
      return note;
    if (!note.empty() && !w->opt.quiet) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    w->tamperScaler = std::make_unique<FrameScaler>(w->tamperWidth, w->tamperHeight, PixelOrder::Rgb);
    w->tamperOpen = true;
  }
  if (!w->tamperScaler->Convert(frame, &w->tamperPicture)) return "cannot convert the video's pixel format";
  TamperOutcome tr = w->ocula.Tamper(w->tamperPicture, t);
  if (tr.analysed) {
    bool dark = tr.TooDark();
    w->timeline.tamper.push_back({t, tr.blurExtent, tr.sceneMeasured, tr.sceneRatio, tr.tampered, dark, tr.sceneChange});
    w->events.Tamper(t, w->frames, tr);
    ++w->found.analyses;
    if (tr.tampered) ++w->found.tamperedAnalyses;
    if (tr.sceneChange) {
      w->found.sceneChanges.push_back(t);
      w->sceneBannerUntil = t + kSceneBannerSeconds;
    }
    w->banner.tampered = tr.tampered;
    w->banner.dark = dark;
  }
  w->banner.sceneChange = t < w->sceneBannerUntil;
  return "";
}

// The motion detection of one frame; its painted pixels stay for the annotation.
std::string AnalyseMotion(Watch* w, const AVFrame* frame, double t) {
  if (!w->motionScaler->Convert(frame, &w->motionPicture)) return "cannot convert the video's pixel format";
  MotionOutcome mo = w->ocula.Motion(&w->motionPicture, &w->painted);
  w->timeline.motion.push_back({t, mo.maskPixels, mo.paintedPixels});
  if (!mo.objectSizes.empty()) {
    w->events.Motion(t, w->frames, mo);
    ++w->found.motionFrames;
    w->found.mostObjects = std::max(w->found.mostObjects, mo.objectSizes.size());
    if (mo.paintedPixels > w->found.busiestPixels) {
      w->found.busiestPixels = mo.paintedPixels;
      w->found.busiestTime = t;
    }
  }
  return "";
}

std::string Annotate(Watch* w, const AVFrame* frame, double t) {
  if (!w->annotateScaler->Convert(frame, &w->annotatePicture)) return "cannot convert the video's pixel format";
  AnnotateFrame(&w->annotatePicture, w->painted, w->banner, t);
  std::string error;
  if (!w->writer.Write(w->annotatePicture.bytes.data(), w->annotatePicture.stride(), t, &error)) return error;
  return "";
}

// Runs the analyses over the frames until the end, --frames or Ctrl-C.
// Returns 0, 1 for a decoding error (the outputs are still finished), or
// kFatal with *error for a failure that leaves them.
constexpr int kFatal = -1;
int WatchFrames(Watch* w, std::string* error) {
  const WatchOptions& opt = w->opt;
  ProgressBar progress(opt.quiet ? 0 : w->reader.durationSeconds());
  while (!g_interrupted.load() && (opt.maxFrames == 0 || w->frames < opt.maxFrames)) {
    const AVFrame* frame = nullptr;
    double t = 0;
    int got = w->reader.Next(&frame, &t, error);
    if (got < 0) {
      progress.Finish();
      std::fprintf(stderr, "%s: %s (stopping at frame %ld)\n", kProgram, error->c_str(), w->frames);
      return 1;
    }
    if (got == 0) break;
    w->lastTime = t;
    w->painted.clear();
    if (opt.tamper) *error = AnalyseTamper(w, frame, t);
    if (error->empty() && opt.motion) *error = AnalyseMotion(w, frame, t);
    if (error->empty() && !opt.annotatePath.empty()) *error = Annotate(w, frame, t);
    if (!error->empty()) {
      progress.Finish();
      return kFatal;
    }
    ++w->frames;
    progress.Update(t, w->frames);
  }
  progress.Finish();
  if (g_interrupted.load() && !opt.quiet)
    std::fprintf(stderr, "%s: interrupted at %.1f s; finishing the outputs\n", kProgram, w->lastTime);
  return 0;
}

// Closes the video and the events and draws the timeline; "" or a failure.
std::string FinishOutputs(Watch* w) {
  std::string error;
  if (!w->opt.annotatePath.empty() && !w->writer.Close(&error)) return error;
  if (!w->events.Close(&error)) return error;
  w->timeline.duration = w->lastTime;
  w->timeline.frames = w->frames;
  if (!w->opt.timelinePath.empty()) {
    Picture chart;
    RenderTimeline(w->timeline, &chart);
    if (!WritePng(w->opt.timelinePath, chart.bytes.data(), chart.width, chart.height, chart.stride(), &error))
      return error;
  }
  return "";
}

void PrintSummary(const Watch& w, FILE* out) {
  const WatchOptions& opt = w.opt;
  const Findings& found = w.found;
  std::fprintf(out, "%s: %ld frames, %.1f s\n", w.inputName.c_str(), w.frames, w.lastTime);
  if (opt.motion) {
    std::fprintf(out, "  motion: %ld frames with moving objects", found.motionFrames);
    if (found.motionFrames > 0)
      std::fprintf(out, " (up to %zu at once; busiest at %.1f s, %d pixels of 76800)", found.mostObjects,
                   found.busiestTime, found.busiestPixels);
    std::fprintf(out, "\n");
  }
  if (opt.tamper) {
    std::fprintf(out, "  tamper: %ld analyses at %dx%d, %ld judged tampered", found.analyses, w.tamperWidth,
                 w.tamperHeight, found.tamperedAnalyses);
    std::string spans = TamperedSpans(w.timeline.tamper, w.lastTime);
    if (!spans.empty()) std::fprintf(out, ": %s", spans.c_str());
    std::fprintf(out, "\n  scene changes: %zu", found.sceneChanges.size());
    for (size_t i = 0; i < found.sceneChanges.size(); ++i)
      std::fprintf(out, "%s%.1f s", i ? ", " : " at ", found.sceneChanges[i]);
    std::fprintf(out, "\n");
  }
  if (!opt.eventsPath.empty())
    std::fprintf(out, "  events: %s\n", camtalk_tools::StreamName(opt.eventsPath, true).c_str());
  if (!opt.annotatePath.empty())
    std::fprintf(out, "  annotated video: %s (%s)\n", opt.annotatePath.c_str(), w.writer.encoderName());
  if (!opt.timelinePath.empty()) std::fprintf(out, "  timeline: %s\n", opt.timelinePath.c_str());
}

void CatchInterrupts() {
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  auto w = std::make_unique<Watch>();
  std::string error;
  if (!ParseWatchOptions(argc, argv, &w->opt, &error)) return camtalk_tools::UsageError(kProgram, error);
  if (w->opt.help) {
    std::fputs(kWatchUsage, stdout);
    return 0;
  }
  if (w->opt.version) return camtalk_tools::PrintVersion(kProgram);
  av_log_set_level(w->opt.verbose ? AV_LOG_WARNING : AV_LOG_ERROR);

  error = OpenStreams(w.get());
  if (!error.empty()) return Fail(error);
  CatchInterrupts();
  int rc = WatchFrames(w.get(), &error);
  if (rc == kFatal) return Fail(error);
  error = FinishOutputs(w.get());
  if (!error.empty()) return Fail(error);
  if (w->frames == 0) return Fail("no frame could be decoded from " + w->inputName);
  bool eventsOnStdout = camtalk_tools::IsStdStream(w->opt.eventsPath);
  if (!w->opt.quiet || !eventsOnStdout) PrintSummary(*w, eventsOnStdout ? stderr : stdout);
  return rc;
}
