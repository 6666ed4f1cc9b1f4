/*
 * Works out from the header lines where a request body ends, and strips the framing from a chunked
 * one. BodyHeaderReader only gathers flags in Line and judges them in Finish, so a conflict is
 * found whichever header came first. ChunkedDecoder is a state machine whose state and counters
 * outlast a Feed call, so input may be cut at any byte. Nothing resets it after the end or an
 * error: each body needs its own decoder.
 */
#include "tools/camsim/http_body.h"

#include <algorithm>
#include <cctype>

namespace camsim {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A decimal length of at most 18 digits (no sign, no space inside).
bool ParseLength(const std::string& text, uint64_t* value) {
  // The largest value let through is 10^18 - 1, so the sum below cannot overflow 64 bits.
  if (text.empty() || text.size() > 18) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 15 hexadecimal digits keep a chunk size well inside 64 bits.
constexpr int kMaxSizeDigits = 15;

}  // namespace

void BodyHeaderReader::Line(const std::string& lowerName, const std::string& value) {
  if (lowerName == "content-length") {
    uint64_t v = 0;
    // The same length twice is accepted, two different ones are not. badLength_ is not cleared
    // again, so the 0 stored after a failed parse is not used as a length.
    if (!ParseLength(value, &v) || (hasLength_ && v != length_)) badLength_ = true;
    hasLength_ = true;
    length_ = v;
  } else if (lowerName == "transfer-encoding") {
    // Repeated headers join into one list: "chunked" sent twice becomes "chunked,chunked", which
    // Finish refuses.
    if (hasCoding_) coding_ += ",";
    coding_ += Lower(value);
    hasCoding_ = true;
  } else if (lowerName == "expect") {
    if (Lower(value) == "100-continue")
      expectContinue_ = true;
    else
      badExpect_ = true;
  }
}

bool BodyHeaderReader::Finish(BodyHeaders* out, std::string* why) const {
  *out = BodyHeaders{};
  if (badExpect_) {
    *why = "an Expect other than 100-continue";
    return false;
  }
  out->expectContinue = expectContinue_;
  if (hasCoding_) {
    std::string coding = coding_;
    coding.erase(std::remove_if(coding.begin(), coding.end(), [](char c) { return c == ' ' || c == '\t'; }),
                 coding.end());
    if (coding != "chunked") {
      *why = "transfer coding '" + coding_ + "' (only chunked is taken)";
      return false;
    }
    // With both present the two could disagree on where the body ends.
    if (hasLength_) {
      *why = "both Content-Length and Transfer-Encoding";
      return false;
    }
    out->framing = BodyFraming::Chunked;
    return true;
  }
  // With neither header the framing keeps its default, UntilClose.
  if (hasLength_) {
    if (badLength_) {
      *why = "a Content-Length that is no single number";
      return false;
    }
    out->framing = BodyFraming::Sized;
    out->contentLength = length_;
  }
  return true;
}

// Makes the error permanent: a non-empty why_ turns each later Feed into an Error at once. *used
// is still 0 then, but payload decoded earlier in the same call stays appended.
ChunkedDecoder::Status ChunkedDecoder::Fail(const char* why) {
  why_ = why;
  state_ = State::Done;
  return Status::Error;
}

ChunkedDecoder::Status ChunkedDecoder::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>* payload,
                                            size_t* used) {
  size_t i = 0;
  *used = 0;
  if (!why_.empty()) return Status::Error;
  while (i < size) {
    if (state_ == State::Done) break;
    const uint8_t c = data[i];
    switch (state_) {
      case State::Size: {
        const int h = HexValue(c);
        if (h >= 0) {
          if (++sizeDigits_ > kMaxSizeDigits) return Fail("a chunk size too long");
          // remaining_ is 0 when a size line starts, because Data runs until it is used up. "1A"
          // gives 1, then 1 * 16 + 10 = 26.
          remaining_ = remaining_ * 16 + static_cast<uint64_t>(h);
        } else if (sizeDigits_ == 0) {
          return Fail("a chunk line without a size");
        } else if (c == ';' || c == ' ' || c == '\t') {
          state_ = State::Extension;
        } else if (c == '\r') {
          state_ = State::SizeLf;
        } else if (c == '\n') {
          // A bare LF ends the line as well as CR LF does. Size 0 marks the last chunk, so
          // trailers follow instead of data.
          state_ = remaining_ ? State::Data : State::TrailerStart;
        } else {
          return Fail("a chunk size that is not hexadecimal");
        }
        ++i;
        break;
      }
      case State::Extension:
        if (c == '\r')
          state_ = State::SizeLf;
        else if (c == '\n')
          state_ = remaining_ ? State::Data : State::TrailerStart;
        ++i;
        break;
      case State::SizeLf:
        if (c != '\n') return Fail("a chunk line not ended by CR LF");
        state_ = remaining_ ? State::Data : State::TrailerStart;
        ++i;
        break;
      case State::Data: {
        // Takes as much of the chunk as this piece holds: with 10 bytes remaining and 4 in hand it
        // copies 4 and waits for 6. The minimum is taken in 64 bits, before narrowing to size_t.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, size - i));
        payload->insert(payload->end(), data + i, data + i + n);
        remaining_ -= n;
        i += n;
        if (remaining_ == 0) state_ = State::DataCr;
        break;
      }
      case State::DataCr:
        if (c == '\r')
          state_ = State::DataLf;
        else if (c == '\n')
          state_ = State::Size, sizeDigits_ = 0;
        else
          return Fail("chunk data longer than its size");
        ++i;
        break;
      case State::DataLf:
        if (c != '\n') return Fail("chunk data not ended by CR LF");
        state_ = State::Size;
        // The digit count has to restart with each size line, or the limit would add up over the
        // chunks.
        sizeDigits_ = 0;
        ++i;
        break;
      case State::TrailerStart:  // an empty line ends the body, anything else is a trailer field
        if (c == '\r')
          state_ = State::EndLf;
        else if (c == '\n')
          state_ = State::Done;
        else
          state_ = State::Trailer;
        ++i;
        break;
      case State::Trailer:
        if (c == '\r')
          state_ = State::TrailerLf;
        else if (c == '\n')
          state_ = State::TrailerStart;
        ++i;
        break;
      case State::TrailerLf:
        if (c != '\n') return Fail("a trailer line not ended by CR LF");
        state_ = State::TrailerStart;
        ++i;
        break;
      case State::EndLf:
        if (c != '\n') return Fail("the chunked body not ended by CR LF");
        state_ = State::Done;
        ++i;
        break;
      case State::Done:
        break;
    }
  }
  *used = i;
  // An input that runs out in the middle of a chunk is no error, just More; the caller decides
  // what a closed connection means.
  return state_ == State::Done ? Status::Done : Status::More;
}

}  // namespace camsim
