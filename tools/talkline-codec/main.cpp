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

#include "tools/common/command_line.h"
#include "tools/common/number_text.h"
#include "tools/common/signal_compare.h"
#include "tools/common/std_stream.h"
#include "tools/common/wav_file.h"
#include "tools/talkline-codec/chunk_coder.h"
#include "tools/talkline-codec/codec_choice.h"

using namespace talkline_codec_tool;
using namespace camtalk_tools;

namespace {

// Nothing here resamples: a WAV file at another rate is refused. The constant also turns sample
// counts into seconds and sets the delay limits of snr.
constexpr int kRate = 8000;

constexpr char kProgram[] = "talkline-codec";

// The numbers in this text are typed by hand, so a change to kMaxChunk, to the default chunk or to
// the limits in RunSnr has to be made here too.
const char kUsage[] =
    "Usage: talkline-codec encode --codec CODEC [OPTION]... IN OUT\n"
    "  or:  talkline-codec decode --codec CODEC [OPTION]... IN OUT\n"
    "  or:  talkline-codec snr [OPTION]... REFERENCE TEST\n"
    "Encodes and decodes files with the talk's codecs, call by call as a talk does, and\n"
    "measures what a codec or a talk did to a signal.\n"
    "\n"
    "CODEC is mulaw, alaw, g726-16, g726-24, g726-32 or g726-40. Files go by their extension:\n"
    "  .wav   8000 Hz 16-bit PCM (the left channel of stereo); .raw  s16le samples at 8000 Hz\n"
    "  .ul    mu-law bytes;  .al  A-law bytes;  .g726  packed G.726 code words\n"
    "encode reads .wav/.raw and writes the codec's file; decode does the reverse. - is standard\n"
    "input or output: a WAV stream on the PCM side, the codec's bytes on the other.\n"
    "  --packing MODE       G.726 only: msb (the talk's, default) puts the first code word in\n"
    "                       the high bits of a byte, lsb in the low bits\n"
    "  --chunk SAMPLES      samples per coder call (default 800, one 100 ms packet; at most\n"
    "                       16383); the coder state runs on from call to call, G.726 packing\n"
    "                       restarts at each call\n"
    "snr compares TEST (say, what a camera decoded) with REFERENCE scaled by --gain / 50\n"
    "(default 50: unchanged) at the delay where they match best (searched up to --max-delay,\n"
    "default 8000) and prints the signal-to-noise ratio in dB.\n"
    "  --gain G             the talk's gain, 0..100\n"
    "  --max-delay SAMPLES  the longest delay searched, 0..80000\n" CAMTALK_STANDARD_OPTIONS_HELP
    "\n"
    "The line saying what was done goes to standard output, or to standard error when OUT is -.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a file could not be read or written\n"
    "  2  the command line was refused\n";

// Hands back UsageError's status, so a caller can refuse the command line and leave in one return
// statement.
int Usage(const std::string& message) { return UsageError(kProgram, message); }

// Returns the exit status for a file that could not be used, so callers write "return
// Fail(error)".
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// The extension in lower case with its dot, so "Talk.WAV" gives ".wav". It is empty when the last
// dot belongs to a directory, as in "a.b/talk", and for "-".
std::string Extension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Standard input and output count as PCM here although "-" has no extension; ReadPcm and WritePcm
// then treat them as WAV.
bool IsPcm(const std::string& path) {
  std::string ext = Extension(path);
  return IsStdStream(path) || ext == ".wav" || ext == ".raw";
}

// Raw files carry no header, so their rate is taken on faith; a WAV file states its rate and must
// match kRate. Any path that is not .raw is read as WAV, which relies on callers having checked it
// with IsPcm.
bool ReadPcm(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  if (Extension(path) == ".raw") return ReadRawS16(path, samples, error);
  WavInfo info;
  if (!ReadWavLeft(path, samples, &info, error)) return false;
  if (info.sampleRate != kRate) {
    *error = StreamName(path, false) + " has " + std::to_string(info.sampleRate) + " Hz; the talk's codecs need 8000 Hz (sox IN -r 8000 OUT)";
    return false;
  }
  return true;
}

bool WritePcm(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
  if (Extension(path) == ".raw") return WriteRawS16(path, samples, error);
  return WriteWavMono(path, samples, kRate, error);
}

// Every subcommand's options, and which subcommands take each.
const std::vector<OptionRule> kOptions = {
    {"codec", 0, ValueKind::Required},    {"packing", 0, ValueKind::Required},
    {"chunk", 0, ValueKind::Required},    {"gain", 0, ValueKind::Required},
    {"max-delay", 0, ValueKind::Required},
};

// Options not named here fall to snr, so a new encode or decode option must be added to this test
// as well as to kOptions. The command must already be known to be one of the three.
bool TakenBy(const std::string& option, const std::string& command) {
  bool coder = option == "codec" || option == "packing" || option == "chunk";
  return command == "snr" ? !coder : coder;
}

// encode/decode: the options and the two files.
bool ParseCoder(const CommandLine& line, bool encode, ChunkSettings* settings, std::string* error) {
  // These flags record what was given, since the settings hold defaults that look the same as a
  // given value. The checks that combine options wait until after the loop, so the order on the
  // command line does not matter.
  bool haveCodec = false, havePacking = false;
  for (const GivenOption& g : line.options) {
    if (g.name == "codec") {
      if (!ParseCodec(g.value, &settings->codec)) {
        *error = "unknown codec '" + g.value + "' (" + kCodecNames + ")";
        return false;
      }
      haveCodec = true;
    } else if (g.name == "packing") {
      if (g.value != "msb" && g.value != "lsb") {
        *error = "--packing is msb or lsb, not '" + g.value + "'";
        return false;
      }
      settings->packing = g.value == "msb" ? 1 : 0;
      havePacking = true;
    } else if (g.name == "chunk") {
      long n = 0;
      if (!ParseWhole(g.value, 1, static_cast<long>(kMaxChunk), &n)) {
        *error = "--chunk needs a number of samples from 1 to " + std::to_string(kMaxChunk);
        return false;
      }
      settings->chunk = static_cast<size_t>(n);
    }
  }
  // The chain keeps the first problem found. Three operands are expected because the first is the
  // command itself.
  if (!haveCodec) *error = "--codec is needed";
  else if (line.operands.size() != 3) *error = "IN and OUT are needed";
  else if (havePacking && settings->codec.law != Law::G726) *error = "--packing applies to G.726 only";
  // An empty *error stands for success from here on, so the caller must pass in an empty string.
  if (!error->empty()) return false;
  const std::string& in = line.operands[1];
  const std::string& out = line.operands[2];
  std::string coded = CodedExtension(settings->codec.law);
  // The PCM file is IN when encoding and OUT when decoding, and the coded file is the other one.
  // With mulaw, "encode a.wav a.ul" and "decode a.ul a.wav" both pass.
  const std::string& pcmPath = encode ? in : out;
  const std::string& codedPath = encode ? out : in;
  if (!IsPcm(pcmPath)) *error = pcmPath + ": " + (encode ? "IN" : "OUT") + " must be a .wav or .raw file";
  else if (!IsStdStream(codedPath) && Extension(codedPath) != coded)
    *error = codedPath + ": " + settings->codec.name + " bytes go in a " + coded + " file";
  return error->empty();
}

// Checks the whole command line before touching a file, then reads, converts and writes the signal
// in memory. Bad options return through Usage, file errors through Fail, and the counts for the
// closing line are taken only after the write succeeded.
int RunCoder(const CommandLine& line, bool encode) {
  ChunkSettings settings;
  std::string error;
  if (!ParseCoder(line, encode, &settings, &error)) return Usage(error);
  const std::string& in = line.operands[1];
  const std::string& out = line.operands[2];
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
  // Quiet drops the note about empty audio as well as the summary.
  if (line.quiet) return 0;
  // An empty signal is no failure: the output has been written by now and the exit status stays 0.
  if (sampleCount == 0)
    std::fprintf(stderr, "talkline-codec: note: %s holds no audio; %s is empty\n", StreamName(in, false).c_str(),
                 StreamName(out, true).c_str());
  double seconds = static_cast<double>(sampleCount) / kRate;
  // Rounded up so that a short last chunk counts as a call: 2000 samples at 800 give (2000 + 799)
  // / 800 = 3.
  size_t calls = (sampleCount + settings.chunk - 1) / settings.chunk;
  // With OUT as "-" the coded bytes or the WAV stream own standard output, and this line would
  // corrupt them.
  std::fprintf(IsStdStream(out) ? stderr : stdout, "%s %zu samples (%.2f s) %s %zu bytes of %s, %zu calls of up to %zu samples\n",
               encode ? "encoded" : "decoded", sampleCount, seconds, encode ? "into" : "from", byteCount,
               settings.codec.name.c_str(), calls, settings.chunk);
  return 0;
}

// Compares two PCM files and prints one result line. The reference gets the talk's gain first, so
// that a level change the talk made on purpose is not counted as noise.
int RunSnr(const CommandLine& line) {
  // The default search reaches 8000 samples, one second of delay; the option allows up to ten.
  long gain = 50, maxDelay = kRate;
  for (const GivenOption& g : line.options) {
    // The name is tested first, so a value is parsed only for its own option and the other default
    // stays untouched.
    if (g.name == "gain" && !ParseWhole(g.value, 0, 100, &gain)) return Usage("--gain needs a value from 0 to 100");
    if (g.name == "max-delay" && !ParseWhole(g.value, 0, 10 * kRate, &maxDelay))
      return Usage("--max-delay needs a number of samples from 0 to 80000");
  }
  if (line.operands.size() != 3) return Usage("REFERENCE and TEST are needed");
  // Skips the command in operand 0.
  std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
  for (const auto& f : files)
    if (!IsPcm(f)) return Usage(f + ": snr compares .wav or .raw files");
  // Standard input can be read through only once, so it cannot supply both signals.
  if (IsStdStream(files[0]) && IsStdStream(files[1])) return Usage("only one of REFERENCE and TEST can be -");
  std::vector<int16_t> reference, test;
  std::string error;
  if (!ReadPcm(files[0], &reference, &error) || !ReadPcm(files[1], &test, &error)) return Fail(error);
  // Both signals must hold at least one sample before they are compared; an empty one ends with
  // status 1, as an unreadable file does.
  if (reference.empty()) return Fail(StreamName(files[0], false) + " holds no samples");
  if (test.empty()) return Fail(StreamName(files[1], false) + " holds no samples");
  Comparison c = CompareSignals(ApplyTalkGain(reference, static_cast<int>(gain)), test, maxDelay);
  // If 15200 of 16000 reference samples are covered, this is 95.0.
  double share = 100.0 * static_cast<double>(c.covered) / static_cast<double>(c.referenceLength);
  // An infinite ratio means no noise was left, so it gets its own wording.
  if (std::isinf(c.snrDb))
    std::printf("SNR inf dB (identical), delay %ld samples, %.1f%% of the reference covered\n", c.delay, share);
  else
    std::printf("SNR %.1f dB, delay %ld samples, %.1f%% of the reference covered\n", c.snrDb, c.delay, share);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  // All subcommands share one option table, so parsing alone accepts an option that the chosen
  // command does not take; the loop further down sorts that out.
  if (!ParseCommandLine(argc, argv, 1, kOptions, &line, &error)) return Usage(error);
  // Without operands the command is empty, which still lets --help and --version work.
  std::string command = line.operands.empty() ? "" : line.operands[0];
  // Help comes before the checks on the command and its options, so it is printed even beside an
  // unknown command.
  if (line.help || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.version) return PrintVersion(kProgram);
  if (command.empty()) return Usage("no command given (encode, decode or snr)");
  if (command != "encode" && command != "decode" && command != "snr")
    return Usage("unknown command '" + command + "' (encode, decode or snr)");
  // Runs once the command is known to be valid, as TakenBy requires, and before any file is
  // opened.
  for (const GivenOption& g : line.options)
    if (!TakenBy(g.name, command)) return Usage("option '--" + g.name + "' does not apply to " + command);
  if (command == "snr") return RunSnr(line);
  // Only encode and decode are left here, so false means decode.
  return RunCoder(line, command == "encode");
}
