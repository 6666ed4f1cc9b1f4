// The raw capture recording: the capture engine's bytes as captured, in the
// diagnostic recording file the recordings name for the capture.
#include <cstdio>

#include "talkline/capture/capture_recording_hook.h"
#include "talkline/transport/recordings.h"

namespace talkline {
namespace {

class FileCaptureRecording : public CaptureRecording {
 public:
  explicit FileCaptureRecording(std::FILE* file) : file_(file) {}
  ~FileCaptureRecording() override { std::fclose(file_); }
  FileCaptureRecording(const FileCaptureRecording&) = delete;
  FileCaptureRecording& operator=(const FileCaptureRecording&) = delete;

  void Append(const uint8_t* bytes, uint32_t count) override {
    if (count > 0) std::fwrite(bytes, 1, count, file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<CaptureRecording> OpenCaptureRecording(const TalkParams& params) {
  std::FILE* file = OpenRecordingOrTell(params, RecordingFile::Capture);
  if (!file) return nullptr;
  return std::make_unique<FileCaptureRecording>(file);
}

}  // namespace talkline
