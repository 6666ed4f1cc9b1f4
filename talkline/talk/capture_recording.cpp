// The capture thread's raw capture recording: every captured region as
// captured, appended in one block write each, closed with the capture.
#include <cstdio>
#include <memory>

#include "talkline/talk/capture_recording.h"
#include "talkline/talk/recordings.h"

namespace talkline {
namespace {

class CaptureRecordingFile : public CaptureRecording {
 public:
  explicit CaptureRecordingFile(std::FILE* file) : file_(file) {}
  ~CaptureRecordingFile() override { std::fclose(file_); }
  CaptureRecordingFile(const CaptureRecordingFile&) = delete;
  CaptureRecordingFile& operator=(const CaptureRecordingFile&) = delete;

  void Append(const uint8_t* bytes, uint32_t count) override {
    if (count > 0) std::fwrite(bytes, 1, count, file_);  // a failed write is not noticed
  }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<CaptureRecording> OpenCaptureRecording(const TalkParams& params) {
  std::FILE* file = OpenRecordingOrTell(params, RecordingFile::Capture);
  if (!file) return nullptr;
  return std::make_unique<CaptureRecordingFile>(file);
}

}  // namespace talkline
