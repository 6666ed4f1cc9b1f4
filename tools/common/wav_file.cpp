/*
 * Reads and writes 16-bit PCM WAV files, headerless 16-bit samples and plain bytes, with "-"
 * meaning the standard streams. Both WAV readers go through ReadHeader, which leaves the file at
 * the first data byte; ReadWavInfo stops there, while ReadWavLeft goes on to collect the first
 * channel. Samples pass through Le16 and Put16 byte by byte, so the host's byte order does not
 * matter. The writers close the file explicitly, because the result of closing decides whether
 * they succeeded.
 */
#include "tools/common/wav_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/common/std_stream.h"

namespace camtalk_tools {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File Open(const std::string& path, const char* mode, std::string* error) {
  // CloseStream as the deleter means that stdin and stdout are never closed when a File goes out
  // of scope.
  File f(OpenStream(path, mode), &CloseStream);
  if (!f) *error = "cannot open " + path + ": " + std::strerror(errno);
  return f;
}

// Skips bytes forward, reading them where the stream cannot seek (a pipe).
bool Skip(FILE* f, uint64_t bytes) {
  if (bytes == 0) return true;
  // The limit keeps the cast valid where long has 32 bits. A seek past the end of a regular file
  // can succeed, so a file cut short there is noticed only by the next read.
  if (bytes <= 0x7FFFFFFF && std::fseek(f, static_cast<long>(bytes), SEEK_CUR) == 0) return true;
  uint8_t block[4096];
  while (bytes > 0) {
    size_t want = bytes < sizeof block ? static_cast<size_t>(bytes) : sizeof block;
    if (std::fread(block, 1, want, f) != want) return false;
    bytes -= want;
  }
  return true;
}

// The data size a streaming writer puts in a header it cannot come back to.
bool IsStreamedSize(uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; }

// The top byte is widened to unsigned first, since 0x80 or more shifted by 24 does not fit a
// signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// An empty vector's data() may be null, which fwrite must not be given.
bool WriteAll(FILE* f, const std::vector<uint8_t>& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

constexpr uint16_t kFormatPcm = 1;
// With this format code the real one stands at offset 24 of the format chunk, which therefore
// needs at least 40 bytes.
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Walks the chunks up to "data"; leaves the file at the first data byte.
bool ReadHeader(FILE* f, const std::string& path, WavInfo* info, uint64_t* dataBytes, std::string* error) {
  uint8_t riff[12];
  if (std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    *error = path + " is not a WAV file";
    return false;
  }
  bool haveFormat = false;
  uint16_t format = 0;
  for (;;) {
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, f) != 8) {
      *error = path + ": no data chunk";
      return false;
    }
    uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      if (size < 16) {
        *error = path + ": format chunk too short";
        return false;
      }
      // Reads at most the 40 bytes that are used here; a shorter chunk leaves the rest of fmt
      // zero.
      size_t take = size < sizeof fmt ? size : sizeof fmt;
      if (std::fread(fmt, 1, take, f) != take) {
        *error = path + ": cut short in the format chunk";
        return false;
      }
      format = Le16(fmt);
      info->channels = Le16(fmt + 2);
      // A rate above the range of int turns negative and is refused by the sampleRate check after
      // the loop.
      info->sampleRate = static_cast<int>(Le32(fmt + 4));
      info->bitsPerSample = Le16(fmt + 14);
      if (format == kFormatExtensible && size >= 40) format = Le16(fmt + 24);  // the sub-format's first two bytes
      // Chunks are padded to an even length. A size of 41 leaves 1 byte unread plus 1 pad byte, so
      // 2 are skipped; a size of 16 leaves none.
      uint64_t rest = size - take + (size & 1);
      if (!Skip(f, rest)) {
        *error = path + ": cut short in the format chunk";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The loop ends at the data chunk, so a format chunk behind it would never be seen.
      if (!haveFormat) {
        *error = path + ": data before the format chunk";
        return false;
      }
      *dataBytes = size;
      break;
    } else if (!Skip(f, static_cast<uint64_t>(size) + (size & 1))) {
      *error = path + ": cut short";
      return false;
    }
  }
  if (format != kFormatPcm || info->bitsPerSample != 16 || info->channels < 1 || info->sampleRate <= 0) {
    *error = path + ": only 16-bit integer PCM WAV is read (this one has format " + std::to_string(format) + ", " +
             std::to_string(info->bitsPerSample) + " bits, " + std::to_string(info->channels) + " channels)";
    return false;
  }
  // A header that claims more data than the file holds (an unfinished
  // recording) is read up to the end of the file.
  long here = std::ftell(f);
  // Succeeds only where the file can seek. If the header claims 1000 bytes and 600 remain, 600 is
  // used; a smaller claim is kept, so that chunks behind the data are not read as audio.
  if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    if (end >= here && static_cast<uint64_t>(end - here) < *dataBytes) *dataBytes = static_cast<uint64_t>(end - here);
    // Back to the first data byte, where ReadWavLeft starts reading.
    std::fseek(f, here, SEEK_SET);
  } else if (IsStreamedSize(static_cast<uint32_t>(*dataBytes))) {
    *dataBytes = UINT64_MAX;  // a stream (sox or ffmpeg into a pipe): read to its end
  }
  // Counts whole frames: 10 bytes of stereo at 4 bytes a frame give 2. For a stream of unknown
  // length this is only a huge upper bound.
  info->frames = *dataBytes / (2u * static_cast<unsigned>(info->channels));
  return true;
}

}  // namespace

bool ReadWavInfo(const std::string& path, WavInfo* info, std::string* error) {
  File f = Open(path, "rb", error);
  uint64_t dataBytes = 0;
  // A failed Open has already set *error, and && then keeps ReadHeader from getting a null file.
  return f && ReadHeader(f.get(), StreamName(path, false), info, &dataBytes, error);
}

bool ReadWavLeft(const std::string& path, std::vector<int16_t>* samples, WavInfo* info, std::string* error) {
  File f = Open(path, "rb", error);
  uint64_t dataBytes = 0;
  if (!f || !ReadHeader(f.get(), StreamName(path, false), info, &dataBytes, error)) return false;
  size_t frameBytes = 2u * static_cast<unsigned>(info->channels);
  samples->clear();
  // Reserves only for plausible counts, as the bound for a stream would ask for far too much
  // memory.
  if (info->frames < (1u << 26)) samples->reserve(info->frames);
  std::vector<uint8_t> block(frameBytes * 4096);
  uint64_t left = info->frames;
  while (left > 0) {
    size_t want = left < 4096 ? static_cast<size_t>(left) : 4096;
    // Counted in frames, so an incomplete frame at the end is not included in got.
    size_t got = std::fread(block.data(), frameBytes, want, f.get());
    // The first channel's sample opens each frame; the other channels are passed over.
    for (size_t i = 0; i < got; ++i) samples->push_back(static_cast<int16_t>(Le16(&block[i * frameBytes])));
    // A short read ends the loop but is no error: the samples read so far are kept.
    if (got < want) break;
    left -= got;
  }
  // Replaces the header's claim with the number of samples really read.
  info->frames = samples->size();
  return true;
}

bool WriteWavMono(const std::string& path, const std::vector<int16_t>& samples, int sampleRate, std::string* error) {
  // The RIFF size, 36 + 2 * samples, must fit 32 bits, which allows 2147483629 samples. Checking
  // before Open leaves an existing file untouched.
  if (samples.size() > (0xFFFFFFFFu - 36) / 2) {
    *error = path + ": too long for a WAV file";
    return false;
  }
  File f = Open(path, "wb", error);
  if (!f) return false;
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // 36 is the rest of the 44-byte header after the first 8 bytes: 1000 samples give a data size of
  // 2000 and a RIFF size of 2036.
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, 1);
  Put32(h + 24, static_cast<uint32_t>(sampleRate));
  Put32(h + 28, static_cast<uint32_t>(sampleRate) * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
  std::vector<uint8_t> body(dataBytes);
  for (size_t i = 0; i < samples.size(); ++i) Put16(&body[2 * i], static_cast<uint16_t>(samples[i]));
  bool ok = std::fwrite(h, 1, 44, f.get()) == 44 && WriteAll(f.get(), body);
  // release gives up ownership so that the file is closed just once. CloseStream stands before &&
  // ok so that it runs even after a failed write, and its result counts because buffered bytes may
  // fail only now.
  ok = CloseStream(f.release()) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  File f = Open(path, "rb", error);
  if (!f) return false;
  // Cleared only after a successful open, so a file that cannot be opened leaves the caller's
  // bytes alone.
  bytes->clear();
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f.get())) > 0) bytes->insert(bytes->end(), block, block + got);
  // fread returns 0 both at the end and on an error; ferror tells them apart. The bytes read
  // before the error stay in *bytes.
  if (std::ferror(f.get())) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  File f = Open(path, "wb", error);
  if (!f) return false;
  // An empty vector counts as written and leaves an empty file.
  bool ok = WriteAll(f.get(), bytes);
  ok = CloseStream(f.release()) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool ReadRawS16(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(path, &bytes, error)) return false;
  // An odd last byte is dropped: 5 bytes give 2 samples.
  samples->resize(bytes.size() / 2);
  for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<int16_t>(Le16(&bytes[2 * i]));
  return true;
}

bool WriteRawS16(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  // Stores the low byte first, the order ReadRawS16 expects.
  for (size_t i = 0; i < samples.size(); ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  return WriteBytes(path, bytes, error);
}

}  // namespace camtalk_tools
