// How a request's body is framed, and the decoder of a chunked body. camsim
// serves standard HTTP clients as well as the talk: a body may be sized by
// Content-Length, chunked, or (the talk's endless POST) run until the
// connection closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

enum class BodyFraming {
  UntilClose,  // no Content-Length, no Transfer-Encoding: the talk's stream
  Sized,       // Content-Length: that many bytes
  Chunked,     // Transfer-Encoding: chunked
};

struct BodyHeaders {
  BodyFraming framing = BodyFraming::UntilClose;
  uint64_t contentLength = 0;   // Sized only
  bool expectContinue = false;  // Expect: 100-continue
};

// Reads the body framing from a request's header lines (name in lowercase,
// value trimmed), one call per line. False with a reason for a framing no
// server may guess at: two different lengths, a length that is no number,
// a transfer coding other than chunked, or both a length and a coding.
class BodyHeaderReader {
 public:
  void Line(const std::string& lowerName, const std::string& value);
  bool Finish(BodyHeaders* out, std::string* why) const;

 private:
  bool hasLength_ = false;
  bool badLength_ = false;
  uint64_t length_ = 0;
  bool hasCoding_ = false;
  std::string coding_;
  bool expectContinue_ = false;
  bool badExpect_ = false;
};

// Decodes a chunked body fed in pieces of any size: the chunk data go to
// the payload, the size lines, extensions and trailers are dropped.
class ChunkedDecoder {
 public:
  enum class Status { More, Done, Error };

  // Appends the payload found in data to *payload. Done once the last chunk
  // and the trailer section have ended; bytes after that are left unread and
  // their count is in *used. Error for anything that is not chunked framing.
  Status Feed(const uint8_t* data, size_t size, std::vector<uint8_t>* payload, size_t* used);
  const std::string& Why() const { return why_; }

 private:
  enum class State { Size, Extension, SizeLf, Data, DataCr, DataLf, TrailerStart, Trailer, TrailerLf, EndLf, Done };
  Status Fail(const char* why);

  State state_ = State::Size;
  uint64_t remaining_ = 0;
  int sizeDigits_ = 0;
  std::string why_;
};

}  // namespace camsim
