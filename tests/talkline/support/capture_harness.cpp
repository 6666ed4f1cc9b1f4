/*
 * Runs the capture thread inside a test and turns its packets into samples to compare. A
 * CaptureRun resets the process-wide queue, counters, parameters and flags, Start runs the thread
 * on them, and Stop lowers the run flag and joins. DrainPackets then empties the queue and Channel
 * picks one side of the stereo data. As this state is global, only one run may exist at a time.
 * The other helpers make WAV input and expected sample values.
 */
#include "tests/talkline/support/capture_harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "talkline.h"
#include "talkline/capture/capture_thread.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"

namespace talkline_test {

using namespace talkline;

// Tests cond every 5 ms and once more after the deadline, so a change during the last sleep still
// counts.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The run flag is raised only here, so another run after Stop needs a new CaptureRun.
CaptureRun::CaptureRun() {
  DrainPackets();
  ResetTalkCounters();
  g_talkParams.format = kCaptureFormat;
  g_talkParams.recordFlag = 0;
  g_talkState.captureAlive.store(0);
  g_talkState.runFlag.store(1);
}

// Destroying a std::thread that is still joinable would end the process.
CaptureRun::~CaptureRun() {
  if (thread_.joinable()) Stop();
}

void CaptureRun::Start() {
  thread_ = std::thread([] { CaptureThreadMain(&g_talkParams); });
}

// Returns the milliseconds from lowering the flag to the thread's end; the join itself has no time
// limit.
int64_t CaptureRun::Stop() {
  auto t0 = std::chrono::steady_clock::now();
  g_talkState.runFlag.store(0);
  if (thread_.joinable()) thread_.join();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::vector<uint8_t>> DrainPackets() {
  std::vector<std::vector<uint8_t>> out;
  while (auto p = g_packetQueue.Pop()) out.emplace_back(p->bytes, p->bytes + p->size);
  return out;
}

// Frames are 4 bytes, two little-endian 16-bit samples, so channel 1 starts at byte 2. Bytes 34 12
// (hex) give 0x1234, and an incomplete last sample is dropped.
std::vector<int16_t> Channel(const std::vector<uint8_t>& packet, int channel) {
  std::vector<int16_t> out;
  for (size_t i = 2 * static_cast<size_t>(channel); i + 1 < packet.size(); i += 4)
    out.push_back(static_cast<int16_t>(packet[i] | packet[i + 1] << 8));
  return out;
}

std::vector<int16_t> Channel(const std::vector<std::vector<uint8_t>>& packets, int channel) {
  std::vector<int16_t> out;
  for (const auto& p : packets) {
    std::vector<int16_t> c = Channel(p, channel);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

std::string TempDir() {
  namespace fs = std::filesystem;
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = fs::temp_directory_path() / ("talkline-test-" + std::to_string(rng()));
    std::error_code ec;
    // False also when the name is already taken, which leads to another random name.
    if (fs::create_directory(dir, ec)) return dir.string();
  }
  throw std::runtime_error("cannot make a temporary directory");
}

namespace {
void Put16(std::FILE* f, uint16_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc(v >> 8, f);
}
void Put32(std::FILE* f, uint32_t v) {
  Put16(f, static_cast<uint16_t>(v & 0xFFFF));
  Put16(f, static_cast<uint16_t>(v >> 16));
}
}  // namespace

// Samples are written as 16 bits whatever bits and formatTag say, so a header can differ from its
// data. Four samples give a data size of 8 and a RIFF size of 44.
void WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, uint16_t channels, uint32_t rate,
              uint16_t bits, uint16_t formatTag) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  const uint32_t data = static_cast<uint32_t>(interleaved.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  Put32(f, 36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, formatTag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * (bits / 8));
  Put16(f, static_cast<uint16_t>(channels * (bits / 8)));
  Put16(f, bits);
  std::fwrite("data", 1, 4, f);
  Put32(f, data);
  for (int16_t s : interleaved) Put16(f, static_cast<uint16_t>(s));
  std::fclose(f);
}

// Gain 50 leaves a sample unchanged. Fractions are cut toward zero, and going through int32_t
// makes a large product wrap: 20000 at gain 100 is 40000, which becomes -25536.
int16_t ScaledSample(int16_t sample, int gain) {
  const float product = sample * (static_cast<float>(gain) / 50.0f);
  return static_cast<int16_t>(static_cast<int32_t>(product));
}

}  // namespace talkline_test
