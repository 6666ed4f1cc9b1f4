/*
 * Puts a test in control of ocula's clock and log. The constructor registers two static callbacks
 * with the object as context; through them the library reads the set tick and adds its lines to
 * the object. The frame builders are independent of this.
 */
#include "tamper_fixture.h"

#include "ocula.h"

namespace tamper_test {

TamperHarness::TamperHarness() {
  Vidan_SetTickSource(&TamperHarness::ReadTick, this);
  Vidan_SetDebugHandler(&TamperHarness::RecordLine, this);
}

// Both callbacks must be withdrawn here, since they were registered with a pointer to this object.
TamperHarness::~TamperHarness() {
  Vidan_SetTickSource(nullptr, nullptr);
  Vidan_SetDebugHandler(nullptr, nullptr);
}

unsigned TamperHarness::ReadTick(void* context) {
  auto* self = static_cast<TamperHarness*>(context);
  ++self->tickReads_;
  return self->tick_;
}

void TamperHarness::RecordLine(const char* line, void* context) {
  static_cast<TamperHarness*>(context)->lines_.emplace_back(line);
}

std::vector<uint8_t> ThreeByteFrame(const std::vector<uint8_t>& gray) {
  std::vector<uint8_t> frame(gray.size() * 3);
  for (size_t i = 0; i < gray.size(); ++i) frame[3 * i] = frame[3 * i + 1] = frame[3 * i + 2] = gray[i];
  return frame;
}

std::vector<uint8_t> UniformFrame(int width, int height, uint8_t b0, uint8_t b1, uint8_t b2) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < frame.size(); i += 3) {
    frame[i] = b0;
    frame[i + 1] = b1;
    frame[i + 2] = b2;
  }
  return frame;
}

}  // namespace tamper_test
