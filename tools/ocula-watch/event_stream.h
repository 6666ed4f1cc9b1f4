// The events stream: one JSON line per event, written with one write() call
// and handed to the system at once, so that `tail -f`, a pipe or a socket
// sees each event as it happens and never half a line. "-" is standard output.
// Lines from several camera threads are written whole, one after another.
#pragma once

#include <mutex>
#include <string>

namespace ocula_watch {

class EventStream {
 public:
  EventStream() = default;
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Creates (truncates) path, or takes standard output for "-".
  bool Open(const std::string& path, std::string* error);
  bool isOpen() const { return fd_ >= 0; }
  bool toStandardOutput() const { return path_ == "-"; }

  // Writes line and a newline; false once a write failed (a full disk, a
  // closed pipe), and every later line is dropped.
  bool Write(const std::string& line);

  // Closes the file (standard output stays open); false when any write or
  // the close failed, with *error naming the file and the cause.
  bool Close(std::string* error);

 private:
  std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  int failure_ = 0;  // errno of the first failed write
};

}  // namespace ocula_watch
