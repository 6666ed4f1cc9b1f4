#include "tools/ocula-watch/watch_run.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/std_stream.h"
#include "tools/ocula-watch/camera_watch.h"
#include "tools/ocula-watch/event_outputs.h"
#include "tools/ocula-watch/input_url.h"
#include "tools/ocula-watch/mqtt_publisher.h"
#include "tools/ocula-watch/stop_flag.h"

namespace ocula_watch {

namespace {

constexpr char kProgram[] = "ocula-watch";
constexpr int kTamperChannels = 65;  // channels 0..64
constexpr double kMqttConnectSeconds = 10;
constexpr double kMqttCloseSeconds = 5;

int Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return status;
}

// The cameras from --cameras and the operands, named; false with *error.
bool ListCameras(const WatchOptions& opt, std::vector<CameraConfig>* cameras, std::string* error) {
  if (!opt.camerasFile.empty() && !LoadCamerasFile(opt.camerasFile, cameras, error)) return false;
  for (const auto& input : opt.inputs) cameras->push_back(CameraFromArgument(input));
  return NameCameras(cameras, error);
}

// Each camera's settings: its own from the cameras file, else the run's.
bool PlanCameras(const WatchOptions& opt, const std::vector<CameraConfig>& cameras, std::vector<CameraPlan>* plans,
                 std::string* error) {
  bool several = cameras.size() > 1;
  int channel = 0;
  for (const auto& c : cameras) {
    CameraPlan p;
    p.config = c;
    p.motion = c.motion.value_or(opt.motion);
    p.tamper = c.tamper.value_or(opt.tamper);
    p.tamperConfirm = c.tamperConfirm.value_or(opt.tamperConfirm);
    p.stallTimeout = c.stallTimeout.value_or(opt.stallTimeout);
    p.maxFrames = opt.maxFrames;
    if (!opt.annotatePath.empty()) p.annotatePath = CameraOutputPath(opt.annotatePath, c.name, several);
    if (!opt.timelinePath.empty()) p.timelinePath = CameraOutputPath(opt.timelinePath, c.name, several);
    p.notices = !opt.quiet;
    p.progress = !several && !opt.quiet && !IsLiveInput(c.input);
    if (p.tamper) {
      if (channel == kTamperChannels) {
        *error = "tamper detection takes at most 65 cameras (tamper = false for the others)";
        return false;
      }
      p.channel = channel++;
    }
    plans->push_back(std::move(p));
  }
  return true;
}

void DescribeInput(const CameraWatch& cam) {
  RunCamera d = cam.Description();
  std::string input = camtalk_tools::IsStdStream(d.input) ? "standard input" : RedactedInput(d.input);
  std::fprintf(stderr, "%s: %s: %s", kProgram, d.name.c_str(), input.c_str());
  if (d.width > 0) std::fprintf(stderr, ": %dx%d", d.width, d.height);
  if (d.fps > 0) std::fprintf(stderr, ", %.2f fps", d.fps);
  std::fprintf(stderr, "\n");
}

void PrintSummary(const CameraWatch& cam, FILE* out) {
  const CameraPlan& p = cam.plan();
  const CameraReport& r = cam.report();
  std::fprintf(out, "%s: %ld frames, %.1f s\n", p.config.name.c_str(), r.frames, r.lastTime);
  if (p.motion) {
    std::fprintf(out, "  motion: %ld frames with moving objects", r.motionFrames);
    if (r.motionFrames > 0)
      std::fprintf(out, " in %ld episodes (up to %zu at once; busiest at %.1f s, %d pixels of 76800)", r.motionEpisodes,
                   r.mostObjects, r.busiestTime, r.busiestPixels);
    std::fprintf(out, "\n");
  }
  if (p.tamper) {
    std::fprintf(out, "  tamper: %ld analyses at %dx%d, %ld judged tampered", r.analyses, r.tamperWidth, r.tamperHeight,
                 r.tamperedAnalyses);
    if (!r.tamperedSpans.empty()) std::fprintf(out, ": %s", r.tamperedSpans.c_str());
    std::fprintf(out, "\n  scene changes: %zu", r.sceneChanges.size());
    for (size_t i = 0; i < r.sceneChanges.size(); ++i)
      std::fprintf(out, "%s%.1f s", i ? ", " : " at ", r.sceneChanges[i]);
    std::fprintf(out, "\n");
  }
  if (r.losses > 0) std::fprintf(out, "  stream lost %ld times\n", r.losses);
  if (!p.annotatePath.empty()) std::fprintf(out, "  annotated video: %s (%s)\n", p.annotatePath.c_str(), r.encoder.c_str());
  if (!p.timelinePath.empty()) std::fprintf(out, "  timeline: %s\n", p.timelinePath.c_str());
}

// The cameras' first openings, all at once (a live stream not there yet
// takes up to its stall time); false with *error when a camera cannot run.
bool BeginCameras(std::vector<std::unique_ptr<CameraWatch>>& cams, std::string* error) {
  std::vector<std::string> errors(cams.size());
  std::vector<char> ok(cams.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cams.size(); ++i)
    threads.emplace_back([&, i] { ok[i] = cams[i]->Begin(&errors[i]); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < cams.size(); ++i) {
    if (!ok[i]) {
      *error = cams[i]->plan().config.name + ": " + errors[i];
      return false;
    }
  }
  return true;
}

}  // namespace

std::string CameraOutputPath(const std::string& path, const std::string& camera, bool severalCameras) {
  if (!severalCameras) return path;
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
    return path + "-" + camera;
  return path.substr(0, dot) + "-" + camera + path.substr(dot);
}

int RunWatch(const WatchOptions& opt) {
  std::string error;
  std::vector<CameraConfig> cameras;
  if (!ListCameras(opt, &cameras, &error)) return Fail(error, 2);
  std::vector<CameraPlan> plans;
  if (!PlanCameras(opt, cameras, &plans, &error)) return Fail(error, 2);

  bool eventsOnStdout = camtalk_tools::IsStdStream(opt.eventsPath);
  EventStream stream;
  if (!opt.eventsPath.empty() && !stream.Open(opt.eventsPath, &error)) return Fail(error);
  std::unique_ptr<MqttPublisher> mqtt;
  InstallStopSignals();
  StopFlag& stop = RunStop();
  if (!opt.mqttUrl.empty()) {
    MqttTarget target;
    if (!ParseMqttUrl(opt.mqttUrl, &target, &error)) return Fail(error, 2);
    std::vector<std::string> names;
    for (const auto& c : cameras) names.push_back(c.name);
    mqtt = std::make_unique<MqttPublisher>();
    if (!mqtt->Connect(target, names, &stop, kMqttConnectSeconds, &error)) return Fail(error);
  }
  EventOutputs out(stream.isOpen() ? &stream : nullptr, mqtt.get(), &stop);

  std::vector<std::unique_ptr<CameraWatch>> cams;
  for (auto& p : plans) cams.push_back(std::make_unique<CameraWatch>(std::move(p), &out, &stop));
  if (!BeginCameras(cams, &error)) return Fail(error);

  RunDescription run;
  run.version = CAMTALK_VERSION;
  run.motion = opt.motion;
  run.tamper = opt.tamper;
  run.tamperConfirm = opt.tamperConfirm;
  run.stallTimeout = opt.stallTimeout;
  for (const auto& c : cams) {
    run.cameras.push_back(c->Description());
    if (!opt.quiet) DescribeInput(*c);
  }
  out.Run(RunLine(run));

  std::vector<std::thread> threads;
  for (auto& c : cams) threads.emplace_back([&c] { c->Run(); });
  for (auto& t : threads) t.join();
  if (stop.signal() != 0 && !opt.quiet) std::fprintf(stderr, "%s: stopped by signal %d; the outputs are finished\n", kProgram, stop.signal());

  int rc = 0;
  if (!stream.Close(&error)) rc = Fail(error);
  if (mqtt && !mqtt->Close(kMqttCloseSeconds, &error)) rc = Fail(error);
  for (const auto& c : cams) {
    const CameraReport& r = c->report();
    if (!r.error.empty()) {
      rc = Fail(c->plan().config.name + ": " + r.error);
    } else if (r.frames == 0 && stop.signal() == 0 && !IsLiveInput(c->plan().config.input)) {
      rc = Fail("no frame could be decoded from " + c->plan().config.name);
    }
  }
  if (!opt.quiet || !eventsOnStdout) {
    FILE* summary = eventsOnStdout ? stderr : stdout;
    for (const auto& c : cams) PrintSummary(*c, summary);
    if (!opt.eventsPath.empty()) std::fprintf(summary, "events: %s\n", camtalk_tools::StreamName(opt.eventsPath, true).c_str());
    if (mqtt) std::fprintf(summary, "mqtt: %ld messages confirmed by the broker\n", mqtt->confirmed());
  }
  return rc;
}

}  // namespace ocula_watch
