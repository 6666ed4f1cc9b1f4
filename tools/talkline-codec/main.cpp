// talkline-codec: encodes and decodes audio files with the talk's codecs,
// call by call as a talk does, and measures what a codec or a talk did to a
// signal.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/signal_compare.h"
#include "tools/common/wav_file.h"
#include "tools/talkline-codec/chunk_coder.h"
#include "tools/talkline-codec/codec_choice.h"

using namespace talkline_codec_tool;
using namespace camtalk_tools;

namespace {

constexpr int kRate = 8000;

const char kUsage[] =
    "usage: talkline-codec encode --codec CODEC [--packing msb|lsb] [--chunk SAMPLES] IN OUT\n"
    "       talkline-codec decode --codec CODEC [--packing msb|lsb] [--chunk SAMPLES] IN OUT\n"
    "       talkline-codec snr REFERENCE TEST [--gain 0-100] [--max-delay SAMPLES]\n"
    "\n"
    "CODEC is mulaw, alaw, g726-16, g726-24, g726-32 or g726-40. Files go by their extension:\n"
    "  .wav   8000 Hz 16-bit PCM (the left channel of stereo); .raw  s16le samples at 8000 Hz\n"
    "  .ul    mu-law bytes;  .al  A-law bytes;  .g726  packed G.726 code words\n"
    "encode reads .wav/.raw and writes the codec's file; decode does the reverse.\n"
    "  --packing  G.726 only: msb (the talk's, default) puts the first code word in the\n"
    "             high bits of a byte, lsb in the low bits\n"
    "  --chunk    samples per coder call (default 800, one 100 ms packet; at most 16383); the\n"
    "             coder state runs on from call to call, G.726 packing restarts at each call\n"
    "snr compares TEST (say, what a camera decoded) with REFERENCE scaled by --gain / 50\n"
    "(default 50: unchanged) at the delay where they match best (searched up to --max-delay,\n"
    "default 8000) and prints the signal-to-noise ratio in dB.\n"
    "Exit status: 0 done, 1 failed, 2 usage.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "talkline-codec: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "talkline-codec: %s\n", message.c_str());
  return 1;
}

std::string Extension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsPcm(const std::string& ext) { return ext == ".wav" || ext == ".raw"; }

bool ParseCount(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

bool ReadPcm(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  if (Extension(path) == ".raw") return ReadRawS16(path, samples, error);
  WavInfo info;
  if (!ReadWavLeft(path, samples, &info, error)) return false;
  if (info.sampleRate != kRate) {
    *error = path + " has " + std::to_string(info.sampleRate) + " Hz; the talk's codecs need 8000 Hz (sox IN -r 8000 OUT)";
    return false;
  }
  return true;
}

bool WritePcm(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
  if (Extension(path) == ".raw") return WriteRawS16(path, samples, error);
  return WriteWavMono(path, samples, kRate, error);
}

int RunCoder(bool encode, int argc, char** argv) {
  ChunkSettings settings;
  bool haveCodec = false, havePacking = false;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--codec") {
      if (!value(&v)) return Usage("--codec needs a value");
      if (!ParseCodec(v, &settings.codec)) return Usage("unknown codec '" + v + "' (" + kCodecNames + ")");
      haveCodec = true;
    } else if (a == "--packing") {
      if (!value(&v)) return Usage("--packing needs a value");
      if (v == "msb") settings.packing = 1;
      else if (v == "lsb") settings.packing = 0;
      else return Usage("--packing is msb or lsb, not '" + v + "'");
      havePacking = true;
    } else if (a == "--chunk") {
      long n = 0;
      if (!value(&v) || !ParseCount(v, 1, static_cast<long>(kMaxChunk), &n))
        return Usage("--chunk needs a number of samples from 1 to " + std::to_string(kMaxChunk));
      settings.chunk = static_cast<size_t>(n);
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (!haveCodec) return Usage("--codec is needed");
  if (files.size() != 2) return Usage("IN and OUT are needed");
  if (havePacking && settings.codec.law != Law::G726) return Usage("--packing applies to G.726 only");
  const std::string& in = files[0];
  const std::string& out = files[1];
  std::string coded = CodedExtension(settings.codec.law);
  const std::string& pcmPath = encode ? in : out;
  const std::string& codedPath = encode ? out : in;
  if (!IsPcm(Extension(pcmPath)))
    return Usage(pcmPath + ": " + (encode ? "IN" : "OUT") + " must be a .wav or .raw file");
  if (Extension(codedPath) != coded)
    return Usage(codedPath + ": " + settings.codec.name + " bytes go in a " + coded + " file");

  std::string error;
  double seconds = 0;
  size_t sampleCount = 0, byteCount = 0;
  if (encode) {
    std::vector<int16_t> samples;
    if (!ReadPcm(in, &samples, &error)) return Fail(error);
    std::vector<uint8_t> bytes = EncodeSignal(samples, settings);
    if (!WriteBytes(out, bytes, &error)) return Fail(error);
    sampleCount = samples.size();
    byteCount = bytes.size();
  } else {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(in, &bytes, &error)) return Fail(error);
    std::vector<int16_t> samples = DecodeSignal(bytes, settings);
    if (!WritePcm(out, samples, &error)) return Fail(error);
    sampleCount = samples.size();
    byteCount = bytes.size();
  }
  seconds = static_cast<double>(sampleCount) / kRate;
  size_t calls = (sampleCount + settings.chunk - 1) / settings.chunk;
  std::printf("%s %zu samples (%.2f s) %s %zu bytes of %s, %zu calls of up to %zu samples\n",
              encode ? "encoded" : "decoded", sampleCount, seconds, encode ? "into" : "from", byteCount,
              settings.codec.name.c_str(), calls, settings.chunk);
  return 0;
}

int RunSnr(int argc, char** argv) {
  long gain = 50, maxDelay = kRate;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--gain") {
      if (i + 1 >= argc || !ParseCount(argv[++i], 0, 100, &gain)) return Usage("--gain needs a value from 0 to 100");
    } else if (a == "--max-delay") {
      if (i + 1 >= argc || !ParseCount(argv[++i], 0, 10 * kRate, &maxDelay))
        return Usage("--max-delay needs a number of samples from 0 to 80000");
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Usage("REFERENCE and TEST are needed");
  std::vector<int16_t> reference, test;
  std::string error;
  for (const auto& f : files)
    if (!IsPcm(Extension(f))) return Usage(f + ": snr compares .wav or .raw files");
  if (!ReadPcm(files[0], &reference, &error) || !ReadPcm(files[1], &test, &error)) return Fail(error);
  if (reference.empty()) return Fail(files[0] + " holds no samples");
  Comparison c = CompareSignals(ApplyTalkGain(reference, static_cast<int>(gain)), test, maxDelay);
  double share = 100.0 * static_cast<double>(c.covered) / static_cast<double>(c.referenceLength);
  if (std::isinf(c.snrDb))
    std::printf("SNR inf dB (identical), delay %ld samples, %.1f%% of the reference covered\n", c.delay, share);
  else
    std::printf("SNR %.1f dB, delay %ld samples, %.1f%% of the reference covered\n", c.snrDb, c.delay, share);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "encode") return RunCoder(true, argc, argv);
  if (command == "decode") return RunCoder(false, argc, argv);
  if (command == "snr") return RunSnr(argc, argv);
  return Usage("unknown command '" + command + "'");
}
