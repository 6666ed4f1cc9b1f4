// talkline-codec end to end: round trips of the committed speech sample
// through every codec, the chunking and packing options, the raw formats, and
// the errors of its command line.
#include <gtest/gtest.h>

#include <cmath>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

// The path is built from the source directory, so the tests find the sample whatever directory
// they run in.
const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";

// Takes ints so that codes above 0x7F can stand in braces without a narrowing error. A 0x00 is
// kept as a byte of the string, which a C string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Lays out each value as a 16-bit little-endian sample, low byte first: 1000 is 0x03E8 and gives
// E8 03, -1000 is 0xFC18 and gives 18 FC.
std::string RawSamples(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return s;
}

RunResult Codec(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {Tool("talkline-codec")};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return Execute(cmd);
}

// One codec's expectations. The bits are those of one sample's code word and drive the expected
// file size; minSnr is a strict lower limit, so a result equal to it fails.
struct RoundTrip {
  const char* codec;
  const char* ext;
  int bits;
  double minSnr;  // dB, for speech at the default chunk
};

// GoogleTest finds this by argument-dependent lookup and prints the codec's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const RoundTrip& trip, std::ostream* os) { *os << trip.codec; }

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Encoding size follows from the chunks (800 samples a call, the last one
// shorter), and the decoded speech stays close to the original.
TEST_P(CodecRoundTrip, SpeechSurvivesWithTheCodecsQuality) {
  const RoundTrip& c = GetParam();
  TempDir dir;
  Wav original;
  ASSERT_TRUE(ReadWav(kSpeech, &original));
  std::vector<int16_t> speech = Left(original);
  std::string coded = dir.File(std::string("speech") + c.ext), decoded = dir.File("decoded.wav");

  RunResult enc = Codec({"encode", "--codec", c.codec, kSpeech, coded});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  // Each call rounds down to whole bytes, so full chunks and the rest are counted apart. At 3 bits
  // a full chunk is 800 * 3 / 8 = 300 bytes, and a rest of 203 samples is 609 / 8 = 76 bytes with
  // one bit dropped.
  size_t full = speech.size() / 800, rest = speech.size() % 800;
  size_t expectBytes = full * (800 * c.bits / 8) + rest * c.bits / 8;
  EXPECT_EQ(ReadFile(coded).size(), expectBytes);

  RunResult dec = Codec({"decode", "--codec", c.codec, coded, decoded});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  Wav back;
  ASSERT_TRUE(ReadWav(decoded, &back));
  EXPECT_EQ(back.rate, 8000);
  EXPECT_EQ(back.channels, 1);
  EXPECT_LE(back.samples.size(), speech.size());
  EXPECT_GE(back.samples.size(), speech.size() - 8);  // at most the bits of one incomplete byte lost
  // SnrDb compares at delay 0, so this also fails when the decoded speech is shifted against the
  // original. Samples missing at the end count as silence and lower the result a little.
  EXPECT_GT(SnrDb(speech, back.samples), c.minSnr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecRoundTrip,
                         ::testing::Values(RoundTrip{"mulaw", ".ul", 8, 30}, RoundTrip{"alaw", ".al", 8, 30},
                                           RoundTrip{"g726-16", ".g726", 2, 6}, RoundTrip{"g726-24", ".g726", 3, 11},
                                           RoundTrip{"g726-32", ".g726", 4, 16}, RoundTrip{"g726-40", ".g726", 5, 21}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so "g726-16" becomes "g726_16".
                           std::string n = info.param.codec;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// Known code bytes of a few samples, through the raw formats.
TEST(TalklineCodec, RawSamplesGiveTheKnownG711Codes) {
  TempDir dir;
  std::string raw = dir.File("in.raw");
  // Zero, a middle level, both extremes and a very small level. In both code tables below, the
  // positive and the negative sample of a pair differ only in the top bit, as 0xCE and 0x4E do for
  // 1000 and -1000.
  ASSERT_TRUE(WriteFile(raw, RawSamples({0, 1000, -1000, 32767, -32768, 16, -16})));
  ASSERT_EQ(Codec({"encode", "--codec", "mulaw", raw, dir.File("o.ul")}).exitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("o.ul")), Bytes({0xFF, 0xCE, 0x4E, 0x80, 0x00, 0xFD, 0x7D}));
  ASSERT_EQ(Codec({"encode", "--codec", "alaw", raw, dir.File("o.al")}).exitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("o.al")), Bytes({0xD5, 0xFA, 0x7A, 0xAA, 0x2A, 0xD4, 0x54}));

  // And back to raw samples: each decoded value lies in its code's step.
  ASSERT_EQ(Codec({"decode", "--codec", "mulaw", dir.File("o.ul"), dir.File("back.raw")}).exitCode, 0);
  std::string back = ReadFile(dir.File("back.raw"));
  // Seven samples of two bytes each. This has to stop the test on a mismatch, because the lambda
  // below indexes the string without a check.
  ASSERT_EQ(back.size(), 14u);
  // Joins two bytes, low one first. The uint8_t casts keep a byte above 0x7F from being
  // sign-extended over the other one, and the outer cast restores the sample's sign.
  auto sample = [&](size_t i) {
    return static_cast<int16_t>(static_cast<uint8_t>(back[2 * i]) | (static_cast<uint8_t>(back[2 * i + 1]) << 8));
  };
  // G.711 mu-law is lossy: 0xCE stands for 988, which is 12 away from the 1000 that went in. The
  // extremes are clipped too, hence the loose limits of 30000 below.
  EXPECT_LE(std::abs(sample(1) - 1000), 16);
  EXPECT_LE(std::abs(sample(2) + 1000), 16);
  EXPECT_GT(sample(3), 30000);
  EXPECT_LT(sample(4), -30000);
}

TEST(TalklineCodec, TheFixtureFromTheReset) {
  // From the reset state, 1000, 0, -1000, 0, 2000, 0, 500, -300 at 32 kbit/s
  // are the code words 7, 15, 8, 15, 7, 15, 7, 9: msb packing gives 7F 8F 7F 79,
  // lsb packing F7 F8 F7 97.
  TempDir dir;
  std::string raw = dir.File("in.raw");
  ASSERT_TRUE(WriteFile(raw, RawSamples({1000, 0, -1000, 0, 2000, 0, 500, -300})));
  ASSERT_EQ(Codec({"encode", "--codec", "g726-32", raw, dir.File("msb.g726")}).exitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("msb.g726")), Bytes({0x7F, 0x8F, 0x7F, 0x79}));
  // This run is a new process, so the coder starts from its reset state again and gives the same
  // code words as the run before. Only their place in the byte differs: 7 then 15 is 0x7F there
  // and 0xF7 here.
  ASSERT_EQ(Codec({"encode", "--codec", "g726-32", "--packing", "lsb", raw, dir.File("lsb.g726")}).exitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("lsb.g726")), Bytes({0xF7, 0xF8, 0xF7, 0x97}));
}

// The coder state runs on across calls: at 4 bits no bit is dropped, so the
// chunk size does not change the bytes; the packing restarts at each call,
// so at 3 bits a 203-sample chunk drops its last bit every call.
TEST(TalklineCodec, ChunksCarryTheStateAndRestartThePacking) {
  TempDir dir;
  ASSERT_EQ(Codec({"encode", "--codec", "g726-32", "--chunk", "800", kSpeech, dir.File("a.g726")}).exitCode, 0);
  ASSERT_EQ(Codec({"encode", "--codec", "g726-32", "--chunk", "1601", kSpeech, dir.File("b.g726")}).exitCode, 0);
  std::string a = ReadFile(dir.File("a.g726")), b = ReadFile(dir.File("b.g726"));
  ASSERT_FALSE(a.empty());
  // Only these bytes can be compared. Byte 800 of a begins with sample 1600, whose code word b
  // dropped, so b goes on with sample 1601 and the two files are out of step from there.
  EXPECT_EQ(a.substr(0, 800), b.substr(0, 800));  // b's first odd chunk ends in half a byte
  // 1601 samples at 4 bits: each call leaves one code word out, so b is shorter.
  Wav w;
  ASSERT_TRUE(ReadWav(kSpeech, &w));
  // Counts samples of all channels, so the sizes below hold for a mono speech file.
  size_t n = w.samples.size();
  EXPECT_EQ(a.size(), n / 2);
  // With 4000 samples, for example, a has 2000 bytes, while b has two chunks of 800 and 798 / 2 =
  // 399 more, 1999 in all.
  EXPECT_EQ(b.size(), (n / 1601) * 800 + (n % 1601) / 2);

  ASSERT_EQ(Codec({"encode", "--codec", "g726-24", "--chunk", "203", kSpeech, dir.File("c.g726")}).exitCode, 0);
  // 203 samples are 609 bits: 76 whole bytes and one bit that is dropped. The samples left over
  // for the last call round down in the same way.
  EXPECT_EQ(ReadFile(dir.File("c.g726")).size(), (n / 203) * 76 + (n % 203) * 3 / 8);
  // Decoded with the same chunk, the speech is still there.
  ASSERT_EQ(Codec({"decode", "--codec", "g726-24", "--chunk", "203", dir.File("c.g726"), dir.File("c.wav")}).exitCode, 0);
  Wav back;
  ASSERT_TRUE(ReadWav(dir.File("c.wav"), &back));
  // The 76 bytes of a chunk hold 608 bits, which is 202 whole code words and 2 unused bits, so
  // every full chunk comes back one sample short. A rest of 100 samples makes 37 bytes and comes
  // back as 296 / 3 = 98. Decoding with another chunk size would read code words across these byte
  // boundaries.
  EXPECT_EQ(back.samples.size(), (n / 203) * 202 + ((n % 203) * 3 / 8) * 8 / 3);
}

TEST(TalklineCodec, PackingOrdersTheCodeWordsInAByte) {
  TempDir dir;
  ASSERT_EQ(Codec({"encode", "--codec", "g726-32", "--packing", "msb", kSpeech, dir.File("m.g726")}).exitCode, 0);
  ASSERT_EQ(Codec({"encode", "--codec", "g726-32", "--packing", "lsb", kSpeech, dir.File("l.g726")}).exitCode, 0);
  std::string m = ReadFile(dir.File("m.g726")), l = ReadFile(dir.File("l.g726"));
  ASSERT_EQ(m.size(), l.size());
  ASSERT_FALSE(m.empty());
  size_t swapped = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    uint8_t x = static_cast<uint8_t>(m[i]), y = static_cast<uint8_t>(l[i]);
    // Swaps the two 4-bit halves, so 0x7F becomes 0xF7; the cast cuts off what the shift moved
    // above bit 7. The comparison adds 1 for a match and 0 otherwise.
    swapped += static_cast<uint8_t>((x << 4) | (x >> 4)) == y;
  }
  // Counting first gives one failure with a total instead of one for every byte that differs.
  EXPECT_EQ(swapped, m.size());
}

TEST(TalklineCodec, StereoInputUsesTheLeftChannel) {
  TempDir dir;
  Wav stereo{8000, 2, {}}, mono{8000, 1, {}};
  for (int i = 0; i < 1600; ++i) {
    int16_t left = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    stereo.samples.push_back(left);
    // The largest value is 1599 * 17 = 27183, which still fits in 16 bits.
    stereo.samples.push_back(static_cast<int16_t>(i * 17));  // right: anything else
    mono.samples.push_back(left);
  }
  ASSERT_TRUE(WriteWav(dir.File("s.wav"), stereo));
  ASSERT_TRUE(WriteWav(dir.File("m.wav"), mono));
  ASSERT_EQ(Codec({"encode", "--codec", "alaw", dir.File("s.wav"), dir.File("s.al")}).exitCode, 0);
  ASSERT_EQ(Codec({"encode", "--codec", "alaw", dir.File("m.wav"), dir.File("m.al")}).exitCode, 0);
  // One byte per left sample. Comparing the two files alone would also pass if both were empty or
  // both had the same wrong length; encoding both channels would give 3200.
  EXPECT_EQ(ReadFile(dir.File("s.al")).size(), 1600u);
  EXPECT_EQ(ReadFile(dir.File("s.al")), ReadFile(dir.File("m.al")));
}

TEST(TalklineCodec, SnrFindsTheDelayAndScalesByTheGain) {
  TempDir dir;
  Wav ref;
  ASSERT_TRUE(ReadWav(kSpeech, &ref));
  Wav late = ref;
  late.samples.insert(late.samples.begin(), 120, 0);  // the camera heard it 15 ms late
  ASSERT_TRUE(WriteWav(dir.File("late.wav"), late));
  RunResult r = Codec({"snr", kSpeech, dir.File("late.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("delay 120 samples"), std::string::npos) << r.out;
  // Once the delay is taken out, the copy equals the reference sample for sample, so there is no
  // noise and the ratio is infinite.
  EXPECT_NE(r.out.find("inf dB"), std::string::npos) << r.out;

  Wav half = ref;
  // Integer division cuts towards zero, so 101 becomes 50 and -101 becomes -50. The infinite
  // result below needs the reference scaled to exactly these values for a gain of 25.
  for (auto& v : half.samples) v = static_cast<int16_t>(v * 25 / 50);
  ASSERT_TRUE(WriteWav(dir.File("half.wav"), half));
  r = Codec({"snr", kSpeech, dir.File("half.wav"), "--gain", "25"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("inf dB"), std::string::npos) << r.out;
  // Without the gain, the difference is the missing half of the signal, with a quarter of its
  // energy: 10 * log10(4) is 6.02 dB.
  r = Codec({"snr", kSpeech, dir.File("half.wav")});
  EXPECT_NE(r.out.find("SNR 6.0 dB"), std::string::npos) << r.out;  // half the level: 6 dB
}

// One refused command line. The message is a part of the error output, not the whole of it. In the
// table, exit code 2 goes with a faulty command line and 1 with a file that cannot be opened or
// has the wrong content.
struct BadCodecRun {
  const char* name;
  std::vector<std::string> args;  // "@speech", "@out.<ext>", "@file:<name>" resolved below
  int exitCode;
  const char* message;
};

void PrintTo(const BadCodecRun& run, std::ostream* os) { *os << run.name; }

class CodecErrors : public ::testing::TestWithParam<BadCodecRun> {};

TEST_P(CodecErrors, RefusedWithAClearMessage) {
  const BadCodecRun& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("junk.wav"), "this is not a wav file at all"));
  // A well-formed mono file, so that its rate is the only thing to refuse.
  ASSERT_TRUE(WriteWav(dir.File("cd.wav"), Wav{44100, 1, std::vector<int16_t>(441, 0)}));
  std::vector<std::string> args;
  for (const auto& a : c.args) {
    // Must come before the general case, which would turn "@speech" into a file of that name in
    // the temporary directory. "@o.ul" becomes o.ul there, and an argument without the sign, such
    // as "/nonexistent/o.ul", passes unchanged.
    if (a == "@speech") args.push_back(kSpeech);
    else if (a.rfind("@", 0) == 0) args.push_back(dir.File(a.substr(1)));
    else args.push_back(a);
  }
  RunResult r = Codec(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// Each row should hold one fault only, or another check could answer first. The row
// coded_in_for_encode names an input that no one creates and still expects exit code 2, so the
// extension has to be refused before the file is opened.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CodecErrors,
    ::testing::Values(
        BadCodecRun{"no_command", {}, 2, "no command"},
        BadCodecRun{"unknown_command", {"transcode"}, 2, "unknown command"},
        BadCodecRun{"no_codec", {"encode", "@speech", "@o.ul"}, 2, "--codec is needed"},
        BadCodecRun{"unknown_codec", {"encode", "--codec", "g729", "@speech", "@o.ul"}, 2, "unknown codec 'g729'"},
        BadCodecRun{"wrong_extension", {"encode", "--codec", "mulaw", "@speech", "@o.al"}, 2, "go in a .ul file"},
        BadCodecRun{"pcm_out_for_encode", {"encode", "--codec", "mulaw", "@speech", "@o.wav"}, 2, "go in a .ul file"},
        BadCodecRun{"coded_in_for_encode", {"encode", "--codec", "mulaw", "@i.ul", "@o.ul"}, 2, "must be a .wav or .raw"},
        BadCodecRun{"packing_for_g711", {"encode", "--codec", "alaw", "--packing", "lsb", "@speech", "@o.al"}, 2,
                    "G.726 only"},
        BadCodecRun{"bad_packing", {"encode", "--codec", "g726-32", "--packing", "middle", "@speech", "@o.g726"}, 2,
                    "msb or lsb"},
        BadCodecRun{"chunk_zero", {"encode", "--codec", "mulaw", "--chunk", "0", "@speech", "@o.ul"}, 2, "--chunk"},
        BadCodecRun{"chunk_too_big", {"encode", "--codec", "mulaw", "--chunk", "16384", "@speech", "@o.ul"}, 2,
                    "--chunk"},
        BadCodecRun{"one_file", {"decode", "--codec", "mulaw", "@o.ul"}, 2, "IN and OUT"},
        BadCodecRun{"missing_input", {"decode", "--codec", "mulaw", "@none.ul", "@o.wav"}, 1, "cannot open"},
        BadCodecRun{"not_a_wav", {"encode", "--codec", "mulaw", "@junk.wav", "@o.ul"}, 1, "not a WAV"},
        BadCodecRun{"wrong_rate", {"encode", "--codec", "mulaw", "@cd.wav", "@o.ul"}, 1, "8000 Hz"},
        BadCodecRun{"unwritable_output", {"encode", "--codec", "mulaw", "@speech", "/nonexistent/o.ul"}, 1,
                    "cannot open"},
        BadCodecRun{"snr_one_file", {"snr", "@speech"}, 2, "REFERENCE and TEST"},
        BadCodecRun{"snr_bad_gain", {"snr", "@speech", "@speech", "--gain", "101"}, 2, "--gain"}),
    [](const ::testing::TestParamInfo<BadCodecRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
