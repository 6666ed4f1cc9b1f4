/*
 * Drives one camera from opening to its final report. Begin must succeed before Run: it opens the
 * detector and the input, and keeps a failed first opening of a live stream for Run to report. Run
 * then passes each frame through tamper analysis, motion detection and annotation, in that order,
 * because the annotator draws what the first two left in State. Changes go to the event outputs as
 * they occur, while samples pile up in the timeline for the spans and chart made at the end.
 */
#include "tools/ocula-watch/camera_watch.h"

#include <algorithm>
#include <cstdio>

#include "tools/ocula-watch/frame_annotator.h"
#include "tools/ocula-watch/frame_scaler.h"
#include "tools/ocula-watch/mask_image.h"
#include "tools/ocula-watch/motion_detector.h"
#include "tools/ocula-watch/motion_episode.h"
#include "tools/ocula-watch/png_file.h"
#include "tools/ocula-watch/progress_bar.h"
#include "tools/ocula-watch/tamper_channel.h"
#include "tools/ocula-watch/tamper_confirm.h"
#include "tools/ocula-watch/timeline_chart.h"
#include "tools/ocula-watch/video_writer.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace ocula_watch {

namespace {

// Measured in stream time, not wall-clock time.
constexpr double kSceneBannerSeconds = 1.0;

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
    // A stretch also ends where the cause changes: blurred at 20 s, dark at 25 s and untampered at
    // 30 s gives "20.0-25.0 s (blurred), 25.0-30.0 s (too dark)". A stretch with no later sample
    // runs to end.
    size_t j = i;
    while (j < samples.size() && samples[j].tampered && samples[j].dark == samples[i].dark) ++j;
    AppendSpan(&spans, samples[i].t, j < samples.size() ? samples[j].t : end, samples[i].dark);
    i = j;
  }
  return spans;
}

// A box of the 320 x 240 motion picture in the input's pixels.
Box ToInput(const Box& b, int width, int height) {
  // Both edges are scaled and then subtracted, so boxes that touch still touch after rounding.
  // With a 1080-line input, y 3 and height 1 give edges 13 and 18, so height 5.
  int x0 = b.x * width / kMotionWidth, y0 = b.y * height / kMotionHeight;
  int x1 = (b.x + b.width) * width / kMotionWidth, y1 = (b.y + b.height) * height / kMotionHeight;
  // An input smaller than the motion picture can round both edges to the same pixel; the box then
  // keeps a side of 1.
  return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

}  // namespace

struct CameraWatch::State {
  explicit State(const CameraPlan& p, StopFlag* stop)
      : input(p.config.input, IsLiveInput(p.config.input), LiveInputOptions{p.stallTimeout, 1, 30}, stop),
        confirm(p.tamperConfirm),
        motionScaler(kMotionWidth, kMotionHeight, PixelOrder::Bgr) {}

  LiveInput input;
  std::string pendingLost;  // the first opening's failure, reported once the run line is out
  MotionDetector detector;
  MotionEpisode episode;
  TamperChannel tamper;
  TamperConfirm confirm;
  // Start time of the confirmed tampering, kept for its end event.
  double tamperStart = 0;
  std::unique_ptr<FrameScaler> tamperScaler;
  int tamperForWidth = 0, tamperForHeight = 0;  // the input size the channel was opened for
  FrameScaler motionScaler;
  std::unique_ptr<FrameScaler> annotateScaler;
  VideoWriter writer;
  bool writerOpen = false;
  Picture motionPicture, tamperPicture, annotatePicture;
  std::vector<uint8_t> objects;
  std::vector<Box> motionBoxes;  // of the last frame, in motion pixels
  BannerState banner;
  // Below any time from 0 on, so the banner is off until a scene change sets it.
  double sceneBannerUntil = -1;
  TimelineData timeline;
  std::unique_ptr<ProgressBar> progress;
  int width = 0, height = 0;  // the input's current size
};

// State is built from plan_, as the parameter has been moved from by then. This relies on plan_
// being declared before state_.
CameraWatch::CameraWatch(CameraPlan plan, EventOutputs* out, StopFlag* stop)
    : plan_(std::move(plan)), out_(out), stop_(stop), state_(std::make_unique<State>(plan_, stop)) {}

// Defined here because unique_ptr needs the complete State to destroy it.
CameraWatch::~CameraWatch() = default;

bool CameraWatch::Begin(std::string* error) {
  State& s = *state_;
  if (plan_.motion) {
    std::vector<uint8_t> ignore;
    if (!plan_.config.maskPath.empty() &&
        !LoadMaskImage(plan_.config.maskPath, kMotionWidth, kMotionHeight, &ignore, error))
      return false;
    // Without a mask, ignore is empty.
    if (!s.detector.Open(ignore, error)) return false;
  }
  std::string message;
  LiveInput::Step step = s.input.Begin(&message);
  if (step == LiveInput::Step::Failed) {
    *error = message;
    return false;
  }
  // Not a failure: Run sends the event, so that it follows the run line.
  if (step == LiveInput::Step::Lost) s.pendingLost = message;
  // The annotated video is made now when the size is known, so that a path
  // that cannot be written fails the run before it starts.
  if (!plan_.annotatePath.empty() && s.input.reader() && !OpenWriter(s.input.reader()->width(), s.input.reader()->height(), s.input.reader()->frameRate(), error))
    return false;
  s.timeline.title = plan_.config.name;
  s.timeline.motionRan = plan_.motion;
  s.timeline.tamperRan = plan_.tamper;
  return true;
}

// Called from Begin when the input is already open, otherwise from Run at the first frame.
bool CameraWatch::OpenWriter(int width, int height, double fps, std::string* error) {
  State& s = *state_;
  // The input's size, cut to even sides for 4:2:0.
  int w = width & ~1, h = height & ~1;
  // A side of 1 has been rounded down to 0 by now; 641 x 481 would have become 640 x 480.
  if (w < 2 || h < 2) {
    *error = "the input is too small to annotate";
    return false;
  }
  if (!s.writer.Open(plan_.annotatePath, w, h, fps, error)) return false;
  s.writerOpen = true;
  report_.encoder = s.writer.encoderName();
  // Bound to the writer's size, not the input's: the video is opened once, and later frames of
  // another size are converted to these same sides.
  s.annotateScaler = std::make_unique<FrameScaler>(w, h, PixelOrder::Rgb);
  return true;
}

// Width, height and rate are filled in just when a reader exists, which is not so for a stream
// still being waited for.
RunCamera CameraWatch::Description() const {
  RunCamera c;
  c.name = plan_.config.name;
  c.input = plan_.config.input;
  c.live = state_->input.live();
  c.motion = plan_.motion;
  c.tamper = plan_.tamper;
  if (const VideoReader* r = state_->input.reader()) {
    c.width = r->width();
    c.height = r->height();
    c.fps = r->frameRate();
  }
  return c;
}

void CameraWatch::Run() {
  State& s = *state_;
  // report_.frames goes up at the end of a pass, so within a pass it is the current frame's index,
  // counted from 0.
  auto stamp = [&](double t) {
    EventStamp e;
    e.camera = plan_.config.name;
    e.t = t;
    e.frame = report_.frames;
    return e;
  };
  // Closes an open motion episode when no further frame will do it. Outside a frame's processing
  // report_.frames is a count, so the last finished frame is one less: after 100 frames, index 99.
  auto endMotion = [&] {
    if (s.episode.Finish() != MotionEpisode::Change::Ended) return;
    EventStamp e = stamp(s.episode.lastMotion());
    e.frame = report_.frames ? report_.frames - 1 : 0;
    out_->Emit(MotionEndEvent(e, s.episode));
  };
  auto notice = [&](const std::string& text) {
    if (plan_.notices) std::fprintf(stderr, "ocula-watch: %s: %s\n", plan_.config.name.c_str(), text.c_str());
  };
  if (!s.pendingLost.empty()) {
    out_->Emit(StreamLostEvent(stamp(0), s.pendingLost));
    notice("not streaming yet (" + s.pendingLost + "); waiting for it");
    ++report_.losses;
  }
  if (plan_.progress && s.input.reader()) s.progress = std::make_unique<ProgressBar>(s.input.reader()->durationSeconds());

  bool ended = false;  // the file's end
  while (plan_.maxFrames == 0 || report_.frames < plan_.maxFrames) {
    const AVFrame* frame = nullptr;
    double t = 0;
    std::string message;
    LiveInput::Step step = s.input.Next(&frame, &t, &message);
    if (step == LiveInput::Step::Stopped) break;
    // Remembered apart from the other ways out of the loop, since a stop, a failure or the frame
    // limit must not send a stream end event.
    if (step == LiveInput::Step::Ended) {
      ended = true;
      break;
    }
    if (step == LiveInput::Step::Failed) {
      report_.error = message;
      break;
    }
    // Motion ends here, as no frames arrive to end it. The tamper state is left alone and carries
    // over the gap. The pass delivers no frame, so it does not count towards maxFrames.
    if (step == LiveInput::Step::Lost) {
      endMotion();
      out_->Emit(StreamLostEvent(stamp(report_.lastTime), message));
      notice("stream lost (" + message + "); reopening it");
      ++report_.losses;
      continue;
    }
    const VideoReader* reader = s.input.reader();
    // Back arrives together with a frame, so the pass goes on and processes it like any other.
    if (step == LiveInput::Step::Back) {
      out_->Emit(StreamBackEvent(stamp(t), reader->width(), reader->height(), reader->frameRate(), s.input.downSeconds()));
      char down[32];
      std::snprintf(down, sizeof down, "%.1f s", s.input.downSeconds());
      notice(std::string("stream back after ") + down);
    }
    s.width = frame->width;
    s.height = frame->height;
    report_.lastTime = t;

    if (plan_.tamper) {
      // Opened at the first frame and again whenever the frame size changes, since the channel and
      // its scaler depend on it. Open sets the analysis size in the report, which the scaler then
      // uses.
      if (!s.tamper.isOpen() || s.tamperForWidth != s.width || s.tamperForHeight != s.height) {
        std::string note;
        if (!s.tamper.Open(plan_.channel, s.width, s.height, t, &report_.tamperWidth, &report_.tamperHeight, &note)) {
          report_.error = note;
          break;
        }
        if (!note.empty()) notice(note);
        s.tamperForWidth = s.width;
        s.tamperForHeight = s.height;
        s.tamperScaler = std::make_unique<FrameScaler>(report_.tamperWidth, report_.tamperHeight, PixelOrder::Rgb);
      }
      TamperOutcome tr;
      // Conversion is skipped for frames that the channel is not due to analyse.
      if (s.tamper.Due(t)) {
        if (!s.tamperScaler->Convert(frame, &s.tamperPicture)) {
          report_.error = "cannot convert the video's pixel format";
          break;
        }
        tr = s.tamper.Offer(s.tamperPicture, t);
      }
      if (tr.analysed) {
        s.timeline.tamper.push_back({t, tr.blurExtent, tr.sharpMeasured, tr.sharpEdgeRatio, tr.sceneMeasured, tr.sceneRatio,
                                     tr.tampered, tr.dark, tr.sceneChange});
        ++report_.analyses;
        if (tr.tampered) ++report_.tamperedAnalyses;
        TamperChange c = s.confirm.Feed(tr.tampered, TamperReason(tr));
        // One analysis may end one tampering and start another. The end goes first because it
        // reads tamperStart, which the start overwrites.
        if (c.ended) out_->Emit(TamperEndEvent(stamp(t), c.endedReason, s.tamperStart));
        if (c.started) {
          s.tamperStart = t;
          ++report_.tamperEvents;
          out_->Emit(TamperStartEvent(stamp(t), s.confirm.reason(), tr.blurExtent, tr.meanGray));
        }
        // Scene changes are sent at once, without passing through confirm.
        if (tr.sceneChange) {
          report_.sceneChanges.push_back(t);
          s.sceneBannerUntil = t + kSceneBannerSeconds;
          out_->Emit(SceneChangeEvent(stamp(t), tr.sceneRatio));
        }
        // The banner follows the confirmed state, whereas the timeline and tamperedAnalyses take
        // the verdict of the single analysis.
        s.banner.tampered = s.confirm.active();
        s.banner.dark = s.confirm.active() && s.confirm.reason() == "dark";
      }
      // Outside the analysis block, so that the banner also goes out on frames without an
      // analysis: a change at 12.0 s shows until just before 13.0 s.
      s.banner.sceneChange = t < s.sceneBannerUntil;
    }

    s.objects.clear();
    s.motionBoxes.clear();
    if (plan_.motion) {
      if (!s.motionScaler.Convert(frame, &s.motionPicture)) {
        report_.error = "cannot convert the video's pixel format";
        break;
      }
      MotionFrame mf;
      mf.t = t;
      mf.frame = report_.frames;
      int maskPixels = s.detector.Process(&s.motionPicture, &mf, &s.objects);
      // Copied before the loop below rescales mf.boxes: the annotator takes motion pixels, the
      // events take input pixels.
      s.motionBoxes = mf.boxes;
      for (Box& b : mf.boxes) b = ToInput(b, s.width, s.height);
      s.timeline.motion.push_back({t, maskPixels, mf.pixels});
      if (!mf.boxes.empty()) {
        ++report_.motionFrames;
        report_.mostObjects = std::max(report_.mostObjects, mf.boxes.size());
        // Strictly greater, so among equal frames the earliest is reported.
        if (mf.pixels > report_.busiestPixels) {
          report_.busiestPixels = mf.pixels;
          report_.busiestTime = t;
        }
      }
      // Fed for frames without boxes too, since it is their absence that lets an episode end.
      MotionEpisode::Change c = s.episode.Feed(mf);
      if (c == MotionEpisode::Change::Started) {
        ++report_.motionEpisodes;
        out_->Emit(MotionStartEvent(stamp(t), mf));
      } else if (c == MotionEpisode::Change::Ended) {
        EventStamp e = stamp(s.episode.lastMotion());
        out_->Emit(MotionEndEvent(e, s.episode));
      }
    }

    if (!plan_.annotatePath.empty()) {
      // Reached with no writer when Begin had no open input to take a size from. OpenWriter puts
      // its message straight into the report.
      if (!s.writerOpen && !OpenWriter(s.width, s.height, reader->frameRate(), &report_.error)) break;
      if (!s.annotateScaler->Convert(frame, &s.annotatePicture)) {
        report_.error = "cannot convert the video's pixel format";
        break;
      }
      AnnotateFrame(&s.annotatePicture, s.objects, s.motionBoxes, s.banner, plan_.config.name, t);
      std::string error;
      if (!s.writer.Write(s.annotatePicture.bytes.data(), s.annotatePicture.stride(), t, &error)) {
        report_.error = error;
        break;
      }
    }
    // Reached just by frames that passed all steps; one that failed on the way is not counted.
    ++report_.frames;
    if (s.progress) s.progress->Update(t, report_.frames);
  }
  if (s.progress) s.progress->Finish();

  // What is still going on ends with the camera, so that its states read OFF.
  endMotion();
  // The confirmed tampering is closed at the last frame's time, before the channel itself is
  // closed.
  if (s.confirm.active()) out_->Emit(TamperEndEvent(stamp(report_.lastTime), s.confirm.reason(), s.tamperStart));
  s.tamper.Close();
  if (ended) out_->Emit(StreamEndEvent(stamp(report_.lastTime), report_.frames));

  std::string error;
  // An earlier error is kept, as it is the likelier cause; the same holds for the chart below.
  if (s.writerOpen && !s.writer.Close(&error) && report_.error.empty()) report_.error = error;
  report_.tamperedSpans = TamperedSpans(s.timeline.tamper, report_.lastTime);
  // The chart is drawn after a failure too, from the samples gathered up to then.
  if (!plan_.timelinePath.empty()) {
    s.timeline.duration = report_.lastTime;
    s.timeline.frames = report_.frames;
    Picture chart;
    RenderTimeline(s.timeline, &chart);
    if (!WritePng(plan_.timelinePath, chart.bytes.data(), chart.width, chart.height, chart.stride(), &error) &&
        report_.error.empty())
      report_.error = error;
  }
}

}  // namespace ocula_watch
