/*
 * Prints tamper and motion outcomes as JSON lines through a stdio stream. Tamper and Motion do
 * nothing unless Open has succeeded. They don't check their prints; a failure stays in the
 * stream's error flag until Close reads it.
 */
#include "tools/ocula-watch/events_log.h"

#include <cerrno>
#include <cstring>

#include "tools/common/std_stream.h"

namespace ocula_watch {

const char* TamperReason(const TamperOutcome& t) {
  if (!t.tampered) return "";
  // Darkness is asked first, so a picture both dark and blurred is reported as dark.
  return t.TooDark() ? "dark" : "blurred";
}

EventsLog::~EventsLog() {
  if (file_) camtalk_tools::CloseStream(file_);
}

bool EventsLog::Open(const std::string& path, std::string* error) {
  file_ = camtalk_tools::OpenStream(path, "w");  // "-": standard output
  if (!file_) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

void EventsLog::Tamper(double seconds, long frame, const TamperOutcome& t) {
  if (!file_) return;
  std::fprintf(file_, "{\"type\":\"tamper\",\"t\":%.3f,\"frame\":%ld,\"result\":%d,\"tampered\":%s,", seconds, frame,
               t.result, t.tampered ? "true" : "false");
  if (t.tampered)
    std::fprintf(file_, "\"reason\":\"%s\",", TamperReason(t));
  else
    std::fprintf(file_, "\"reason\":null,");
  std::fprintf(file_, "\"blurExtent\":%.4f,", t.blurExtent);
  if (t.sceneMeasured)
    std::fprintf(file_, "\"sceneRatio\":%.4f,", t.sceneRatio);
  else
    std::fprintf(file_, "\"sceneRatio\":null,");
  std::fprintf(file_, "\"sceneChange\":%s,\"meanGray\":%d}\n", t.sceneChange ? "true" : "false", t.meanGray);
}

void EventsLog::Motion(double seconds, long frame, const MotionOutcome& m) {
  if (!file_) return;
  std::fprintf(file_, "{\"type\":\"motion\",\"t\":%.3f,\"frame\":%ld,\"objects\":%zu,\"pixels\":%d,\"sizes\":[",
               seconds, frame, m.objectSizes.size(), m.paintedPixels);
  // The comma goes before every size but the first: 850 and 1233 print as 850,1233, and an empty
  // list leaves [].
  for (size_t i = 0; i < m.objectSizes.size(); ++i) std::fprintf(file_, "%s%d", i ? "," : "", m.objectSizes[i]);
  std::fprintf(file_, "]}\n");
}

bool EventsLog::Close(std::string* error) {
  if (!file_) return true;
  // The error flag must be read while the stream is still open. CloseStream stands left of && so
  // that it runs even when a print had failed.
  bool ok = !std::ferror(file_);
  ok = camtalk_tools::CloseStream(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) *error = "cannot write " + camtalk_tools::StreamName(path_, true);
  return ok;
}

}  // namespace ocula_watch
