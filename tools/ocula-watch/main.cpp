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

int Fail(const std::string& message) {
  std::fprintf(stderr, "ocula-watch: %s\n", message.c_str());
  return 1;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the run found, for the summary on standard output.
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

}  // namespace

int main(int argc, char** argv) {
  WatchOptions opt;
  std::string error;
  if (!ParseWatchOptions(argc, argv, &opt, &error)) {
    std::fprintf(stderr, "ocula-watch: %s\n\n%s", error.c_str(), kWatchUsage);
    return 2;
  }
  if (opt.help) {
    std::fputs(kWatchUsage, stdout);
    return 0;
  }
  av_log_set_level(AV_LOG_ERROR);

  VideoReader reader;
  if (!reader.Open(opt.input, &error)) return Fail(error);
  std::fprintf(stderr, "ocula-watch: %s: %dx%d %s", opt.input.c_str(), reader.width(), reader.height(),
               reader.codecName().c_str());
  if (reader.frameRate() > 0) std::fprintf(stderr, ", %.2f fps", reader.frameRate());
  if (reader.durationSeconds() > 0) std::fprintf(stderr, ", %.1f s", reader.durationSeconds());
  std::fprintf(stderr, "\n");

  EventsLog events;
  if (!opt.eventsPath.empty() && !events.Open(opt.eventsPath, &error)) return Fail(error);

  // The annotated video keeps the input's size, cut to even sides for 4:2:0.
  int outWidth = reader.width() & ~1, outHeight = reader.height() & ~1;
  if (outWidth < 2 || outHeight < 2) outWidth = outHeight = 0;
  VideoWriter writer;
  if (!opt.annotatePath.empty()) {
    if (outWidth == 0) return Fail("the input is too small to annotate");
    if (!writer.Open(opt.annotatePath, outWidth, outHeight, reader.frameRate(), &error)) return Fail(error);
  }

  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  OculaSession ocula;
  FrameScaler motionScaler(kMotionWidth, kMotionHeight, PixelOrder::Bgr);
  FrameScaler annotateScaler(outWidth, outHeight, PixelOrder::Rgb);
  std::unique_ptr<FrameScaler> tamperScaler;
  Picture motionPicture, tamperPicture, annotatePicture;
  std::vector<uint8_t> painted;
  bool tamperOpen = false;
  int tamperWidth = 0, tamperHeight = 0;

  TimelineData timeline;
  timeline.title = BaseName(opt.input);
  timeline.motionRan = opt.motion;
  timeline.tamperRan = opt.tamper;
  Findings found;
  BannerState banner;
  double sceneBannerUntil = -1;

  ProgressBar progress(reader.durationSeconds());
  long frames = 0;
  double lastTime = 0;
  int rc = 0;
  while (!g_interrupted.load() && (opt.maxFrames == 0 || frames < opt.maxFrames)) {
    const AVFrame* frame = nullptr;
    double t = 0;
    int got = reader.Next(&frame, &t, &error);
    if (got < 0) {
      progress.Finish();
      std::fprintf(stderr, "ocula-watch: %s (stopping at frame %ld)\n", error.c_str(), frames);
      rc = 1;
      break;
    }
    if (got == 0) break;
    lastTime = t;

    if (opt.tamper) {
      if (!tamperOpen) {
        std::string note;
        if (!ocula.OpenTamper(kTamperChannel, reader.width(), reader.height(), t, &tamperWidth, &tamperHeight, &note)) {
          progress.Finish();
          return Fail(note);
        }
        if (!note.empty()) std::fprintf(stderr, "ocula-watch: %s\n", note.c_str());
        tamperScaler = std::make_unique<FrameScaler>(tamperWidth, tamperHeight, PixelOrder::Rgb);
        tamperOpen = true;
      }
      if (!tamperScaler->Convert(frame, &tamperPicture)) return Fail("cannot convert the video's pixel format");
      TamperOutcome tr = ocula.Tamper(tamperPicture, t);
      if (tr.analysed) {
        bool dark = tr.tampered && tr.meanGray < 30;
        timeline.tamper.push_back({t, tr.blurExtent, tr.sceneMeasured, tr.sceneRatio, tr.tampered, dark, tr.sceneChange});
        events.Tamper(t, frames, tr);
        ++found.analyses;
        if (tr.tampered) ++found.tamperedAnalyses;
        if (tr.sceneChange) {
          found.sceneChanges.push_back(t);
          sceneBannerUntil = t + kSceneBannerSeconds;
        }
        banner.tampered = tr.tampered;
        banner.dark = dark;
      }
      banner.sceneChange = t < sceneBannerUntil;
    }

    painted.clear();
    if (opt.motion) {
      if (!motionScaler.Convert(frame, &motionPicture)) return Fail("cannot convert the video's pixel format");
      MotionOutcome mo = ocula.Motion(&motionPicture, &painted);
      timeline.motion.push_back({t, mo.maskPixels, mo.paintedPixels});
      if (!mo.objectSizes.empty()) {
        events.Motion(t, frames, mo);
        ++found.motionFrames;
        found.mostObjects = std::max(found.mostObjects, mo.objectSizes.size());
        if (mo.paintedPixels > found.busiestPixels) {
          found.busiestPixels = mo.paintedPixels;
          found.busiestTime = t;
        }
      }
    }

    if (!opt.annotatePath.empty()) {
      if (!annotateScaler.Convert(frame, &annotatePicture)) return Fail("cannot convert the video's pixel format");
      AnnotateFrame(&annotatePicture, painted, banner, t);
      if (!writer.Write(annotatePicture.bytes.data(), annotatePicture.stride(), t, &error)) {
        progress.Finish();
        return Fail(error);
      }
    }
    ++frames;
    progress.Update(t, frames);
  }
  progress.Finish();
  if (g_interrupted.load()) std::fprintf(stderr, "ocula-watch: interrupted at %.1f s; finishing the outputs\n", lastTime);

  if (!opt.annotatePath.empty() && !writer.Close(&error)) return Fail(error);
  if (!events.Close(&error)) return Fail(error);
  timeline.duration = lastTime;
  timeline.frames = frames;
  if (!opt.timelinePath.empty()) {
    Picture chart;
    RenderTimeline(timeline, &chart);
    if (!WritePng(opt.timelinePath, chart.bytes.data(), chart.width, chart.height, chart.stride(), &error))
      return Fail(error);
  }
  if (frames == 0) return Fail("no frame could be decoded from " + opt.input);

  std::printf("%s: %ld frames, %.1f s\n", opt.input.c_str(), frames, lastTime);
  if (opt.motion) {
    std::printf("  motion: %ld frames with moving objects", found.motionFrames);
    if (found.motionFrames > 0)
      std::printf(" (up to %zu at once; busiest at %.1f s, %d pixels of 76800)", found.mostObjects, found.busiestTime,
                  found.busiestPixels);
    std::printf("\n");
  }
  if (opt.tamper) {
    std::printf("  tamper: %ld analyses at %dx%d, %ld judged tampered", found.analyses, tamperWidth, tamperHeight,
                found.tamperedAnalyses);
    std::string spans = TamperedSpans(timeline.tamper, lastTime);
    if (!spans.empty()) std::printf(": %s", spans.c_str());
    std::printf("\n  scene changes: %zu", found.sceneChanges.size());
    for (size_t i = 0; i < found.sceneChanges.size(); ++i)
      std::printf("%s%.1f s", i ? ", " : " at ", found.sceneChanges[i]);
    std::printf("\n");
  }
  if (!opt.eventsPath.empty()) std::printf("  events: %s\n", opt.eventsPath.c_str());
  if (!opt.annotatePath.empty()) std::printf("  annotated video: %s (%s)\n", opt.annotatePath.c_str(), writer.encoderName());
  if (!opt.timelinePath.empty()) std::printf("  timeline: %s\n", opt.timelinePath.c_str());
  return rc;
}
