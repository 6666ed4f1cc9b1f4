/*
 * Keeps a fixed table of channel records and moves each between closed and open. Opening checks
 * the arguments, allocates all three frames and only then fills the record; closing frees the
 * frames and clears the size. FindOpenChannel hands out a pointer into the table, and the frames
 * behind it last only until CloseChannel.
 */
#include "ocula/tamper/channel_table.h"

#include <limits>
#include <new>

#include "ocula/platform/tick_source.h"

namespace ocula {

TamperChannel TamperChannelTable[kTamperChannelCount];

namespace {

bool ValidChannel(int32_t channel) { return channel >= 0 && channel < kTamperChannelCount; }

std::unique_ptr<uint8_t[]> AllocateFrame(size_t pixels) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[pixels]);
}

}  // namespace

TamperChannel* FindOpenChannel(int32_t channel) {
  if (!ValidChannel(channel)) return nullptr;
  TamperChannel& record = TamperChannelTable[channel];
  return record.inUse == 1 ? &record : nullptr;
}

int32_t OpenChannel(int32_t channel, int32_t width, int32_t height) {
  if (!ValidChannel(channel)) return -1;
  if (width <= 0 || height <= 0) return -1;
  // Widened before multiplying: 65536 x 65536 does not fit 32 bits, and the limit below could not
  // catch it afterwards.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels > std::numeric_limits<int32_t>::max()) return -1;
  TamperChannel& record = TamperChannelTable[channel];
  if (record.inUse != 0) return -2;

  const size_t count = static_cast<size_t>(pixels);
  std::unique_ptr<uint8_t[]> gray = AllocateFrame(count);
  std::unique_ptr<uint8_t[]> reference = AllocateFrame(count);
  std::unique_ptr<uint8_t[]> current = AllocateFrame(count);
  // The record is still untouched here, so a failed allocation leaves it closed, and the local
  // pointers free whatever was obtained.
  if (!gray || !reference || !current) return -1;

  record.width = width;
  record.height = height;
  record.lastAnalysisTick = CurrentTick();
  record.grayFrame = std::move(gray);
  record.referenceFrame = std::move(reference);
  record.currentFrame = std::move(current);
  // The frames come uninitialised from new; a count of 0 makes SceneChangeCheck clear its two
  // buffers first.
  record.sceneCheckCount = 0;
  record.hasSharpEdgeRatio = false;
  record.sharpEdgeRatio = 0.0f;
  record.inUse = 1;
  return 1;
}

int32_t CloseChannel(int32_t channel) {
  if (!ValidChannel(channel)) return -2;
  TamperChannel& record = TamperChannelTable[channel];
  if (record.inUse <= 0) return -2;
  record.grayFrame.reset();
  record.referenceFrame.reset();
  record.currentFrame.reset();
  record.width = 0;
  record.height = 0;
  record.hasSharpEdgeRatio = false;
  record.sharpEdgeRatio = 0.0f;
  record.inUse = 0;
  return 1;
}

}  // namespace ocula
