// Random camera answers through the answer reader and the challenge parser:
// any bytes, any length, a camera that stays silent for a while, and one
// that closes (or times out) at any point. What the parser keeps must never
// break the authorised request header built from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "talkline/transport/digest.h"
#include "talkline/transport/http_channel.h"

namespace {

class FuzzAnswer : public talkline::AnswerSource {
 public:
  FuzzAnswer(const uint8_t* data, size_t size, int silentPolls, bool timesOut)
      : data_(data), size_(size), silentPolls_(silentPolls), timesOut_(timesOut) {}
  int Poll() override { return ++polls_ > silentPolls_ ? 1 : 0; }
  int RecvOneOrTimeout(uint8_t* byte) override {
    if (at_ >= size_) return timesOut_ ? 0 : -1;
    *byte = data_[at_++];
    return 1;
  }
  size_t consumed() const { return at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  int silentPolls_;
  bool timesOut_;
  int polls_ = 0;
  size_t at_ = 0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckChallenge(const talkline::DigestChallenge& c, size_t bound) {
  for (const std::string* field : {&c.nonce, &c.qop, &c.realm, &c.opaque}) {
    Check(field->size() <= bound);
    Check(field->find_first_of("\r\n") == std::string::npos);
  }
  // The authorised header keeps its line structure whatever the camera sent.
  std::string h = talkline::BuildAuthorizedRequestHeader("10.0.0.1", "admin", c, 0x12345678u, std::string(32, 'f'));
  size_t lines = 0;
  for (size_t p = h.find('\n'); p != std::string::npos; p = h.find('\n', p + 1)) ++lines;
  Check(lines == 7);
  Check(h.size() >= 3 && h.compare(h.size() - 3, 3, "\r\n\n") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int silentPolls = data[0] % 12;  // 10 or more: a silent camera
  const bool timesOut = (data[0] & 0x80) != 0;
  FuzzAnswer source(data + 1, size - 1, silentPolls, timesOut);
  talkline::DigestChallenge challenge;
  std::string header;
  int r = talkline::ReadResponseHeader(source, challenge, &header);
  Check(r >= -1 && r <= 1);
  Check(source.consumed() <= talkline::kAnswerHeaderBound + 3);
  Check(header.size() <= source.consumed());
  if (silentPolls >= talkline::kAnswerPolls) Check(r == 1 && source.consumed() == 0);
  CheckChallenge(challenge, header.size());

  // The parser alone, on the whole input as one header text of any length.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  talkline::DigestChallenge whole;
  r = talkline::ClassifyAnswer(text, whole);
  Check(r >= -1 && r <= 1);
  CheckChallenge(whole, text.size());
  return 0;
}
