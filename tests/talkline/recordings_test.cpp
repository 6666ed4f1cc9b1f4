// Diagnostic recordings: names, the bound on their length, which files a
// codec opens, the message box of each failure, and what is appended.
#include "talkline/talk/recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "support/notice_recorder.h"
#include "support/scratch_dir.h"
#include "talkline/platform/audio_backend.h"
#include "talkline/platform/record_file.h"
#include "talkline/platform/utf16_text.h"

namespace talkline {
namespace {

namespace fs = std::filesystem;
using talkline_test::NoticeRecorder;
using talkline_test::ScratchDir;

// Names are the directory, the platform's separator and the fixed name; the
// directories below look like the platform's own.
const std::string kSep(1, static_cast<char>(NativePathSeparator()));
#if defined(_WIN32)
// Only the name tests build on this root. The tests that open files take their directory from
// ScratchDir.
const std::string kRoot = "C:";
#else
const std::string kRoot = "";
#endif

// Widens byte by byte, which is right for ASCII only: each byte of a UTF-8 sequence would become a
// unit of its own. The non-ASCII test therefore spells its directory as UTF-16 literals.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The copy writes no terminator; the zeros from the value initialisation end the directory. A
// directory of more than 1023 characters is cut without notice, so a test that passes one would
// get a different name than it asked for.
TalkParams ParamsFor(const std::string& dir, int codec = 0, int option = 0) {
  TalkParams p{};
  const std::u16string d = U16(dir).substr(0, 1023);  // the field's bound
  std::copy(d.begin(), d.end(), p.recordDir);
  p.codec = codec;
  p.codecOption = option;
  p.recordFlag = 1;
  p.format = kCaptureFormat;
  return p;
}

// A name that does not fit fails the calling test but is still returned, so the length test calls
// RecordingName directly instead.
std::string Name(const TalkParams& p, RecordingFile which) {
  std::u16string name;
  EXPECT_TRUE(RecordingName(p, which, &name));
  return Utf16To8(name);
}

// The recording as a path of the file system.
fs::path PathOf(const TalkParams& p, RecordingFile which) {
  std::u16string name;
  EXPECT_TRUE(RecordingName(p, which, &name));
  return fs::path(name);
}

// The error_code overload makes a failed lookup count as "not there" instead of throwing out of
// the test.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RecordingNames, FixedNamesBehindTheDirectoryAndSeparator) {
  const std::string dir = kRoot + kSep + "rec";
  const TalkParams p = ParamsFor(dir);
  struct Case {
    RecordingFile which;
    const char* name;
  };
  const Case cases[] = {
      {RecordingFile::Capture, "server_SendtoNetwork_test_raw_wave_twochannels_8000_16(bit).raw"},
      {RecordingFile::Raw, "SendtoNetwork_test_raw_wave_twochannels_8000_16(bit).raw"},
      {RecordingFile::LeftChannel, "SendtoNetwork_test_mono_8000_16bit_IntelPCM.raw"},
      {RecordingFile::MuLaw, "SendtoNetwork_test_g711_muLaw_mono_8000_16bit.raw"},
      {RecordingFile::ALaw, "SendtoNetwork_test_g711_aLaw_mono_8000_16bit.raw"},
      {RecordingFile::G726, "SendtoNetwork_test_g726_mono__8000_16bit_IntelPCM.raw"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(p, c.which), dir + kSep + c.name);

  // A trailing separator doubles; the two-channel names follow the format.
  TalkParams q = ParamsFor(dir + kSep);
  // Both values differ from the capture format, so they must turn up in the raw name as 16000_8.
  // The left-channel name keeps its 8000_16bit whatever the format says.
  q.format.samplesPerSec = 16000;
  q.format.bitsPerSample = 8;
  EXPECT_EQ(Name(q, RecordingFile::Raw), dir + kSep + kSep + "SendtoNetwork_test_raw_wave_twochannels_16000_8(bit).raw");
  EXPECT_EQ(Name(q, RecordingFile::LeftChannel), dir + kSep + kSep + "SendtoNetwork_test_mono_8000_16bit_IntelPCM.raw");
}

TEST(RecordingNames, NonAsciiDirectoryIsKeptAsUtf8) {
  TalkParams p{};
  const std::u16string s = U16(kSep);
  // The last character lies outside the 16-bit range and takes two UTF-16 units. The conversion
  // must join the pair into one code point to get the four bytes F0 9F 8E A4; each half on its own
  // would give a wrong sequence.
  const std::u16string dir = U16(kRoot) + s + u"tmp" + s + u"\u00e9t\u00e9" + s + u"\U0001F3A4";
  std::copy(dir.begin(), dir.end(), p.recordDir);
  p.format = kCaptureFormat;
  EXPECT_EQ(Name(p, RecordingFile::LeftChannel), kRoot + kSep + "tmp" + kSep + "\xc3\xa9t\xc3\xa9" + kSep +
                                                     "\xf0\x9f\x8e\xa4" + kSep +
                                                     "SendtoNetwork_test_mono_8000_16bit_IntelPCM.raw");
}

TEST(RecordingNames, ANameLongerThan1023UnitsDoesNotFit) {
  const std::string tail = kSep + "SendtoNetwork_test_mono_8000_16bit_IntelPCM.raw";
  // Up to the longest directory the field holds (1023 units).
  for (size_t total : {size_t{1022}, size_t{1023}, size_t{1024}, 1023 + tail.size()}) {
    SCOPED_TRACE(total);
    // The tail is 48 units, separator included, so the directory gets 974, 975, 976 and finally
    // 1023 units. The first two totals fit, the third is one unit too long.
    const TalkParams p = ParamsFor(std::string(total - tail.size(), 'd'));
    std::u16string name;
    EXPECT_EQ(RecordingName(p, RecordingFile::LeftChannel, &name), total <= 1023);
    // A name that does not fit is still written, cut to 1023 units: a total of 1071 leaves 1023.
    // Callers have to go by the return value, since the text alone does not show the cut.
    EXPECT_EQ(name.size(), std::min<size_t>(total, 1023));
  }
}

TEST(SenderRecordings, OpensOnlyTheFilesOfTheCodecInForce) {
  struct Case {
    int codec;
    int option;
    std::vector<RecordingFile> opened;
  };
  // Codec 0 writes mu-law for option 0 and A-law for option 3, codec 1 writes G.726. Codecs 2 and
  // -1 have no payload file, and Open still succeeds for them with the two PCM recordings.
  const Case cases[] = {
      {0, 0, {RecordingFile::Raw, RecordingFile::LeftChannel, RecordingFile::MuLaw}},
      {0, 3, {RecordingFile::Raw, RecordingFile::LeftChannel, RecordingFile::ALaw}},
      {1, 4, {RecordingFile::Raw, RecordingFile::LeftChannel, RecordingFile::G726}},
      {2, 0, {RecordingFile::Raw, RecordingFile::LeftChannel}},
      {-1, 0, {RecordingFile::Raw, RecordingFile::LeftChannel}},
  };
  // Capture is in none of the expected lists, so the loop over all names also checks that Open
  // does not create that file.
  const RecordingFile all[] = {RecordingFile::Capture, RecordingFile::Raw, RecordingFile::LeftChannel,
                               RecordingFile::MuLaw, RecordingFile::ALaw, RecordingFile::G726};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " option " << c.option);
    const ScratchDir dir;
    const TalkParams p = ParamsFor(dir.Path(), c.codec, c.option);
    NoticeRecorder notices;
    SenderRecordings rec;
    ASSERT_TRUE(rec.Open(p));
    for (RecordingFile f : all) {
      const bool want = std::find(c.opened.begin(), c.opened.end(), f) != c.opened.end();
      EXPECT_EQ(Exists(PathOf(p, f)), want) << Name(p, f);
    }
    EXPECT_TRUE(notices.Boxes().empty());
  }
}

TEST(SenderRecordings, EachOpeningFailureShowsItsOwnBox) {
  // One file is blocked per case, and the codec and option are chosen so that Open really gets to
  // it: the A-law file, for instance, is tried with codec 0 and option 1.
  struct Case {
    int codec;
    int option;
    RecordingFile blocked;  // made a directory, so it cannot be opened as a file
    std::string caption;
    std::string suffix;  // text after the full name ("" for the raw recording's fixed text)
  };
  const Case cases[] = {
      {0, 0, RecordingFile::Raw, "Erro Message", ""},
      {0, 0, RecordingFile::LeftChannel, "Erro Message", " error\n"},
      {0, 0, RecordingFile::MuLaw, "Error Message", " error\n"},
      {0, 1, RecordingFile::ALaw, "Error Message", " error\n"},
      {1, 3, RecordingFile::G726, "Error Message", " fopen error\n"},
  };
  for (const Case& c : cases) {
    // The directory here only serves the label; the scratch directory of the case does not exist
    // yet.
    SCOPED_TRACE(Name(ParamsFor("/d"), c.blocked));
    const ScratchDir dir;
    const TalkParams p = ParamsFor(dir.Path(), c.codec, c.option);
    ASSERT_TRUE(fs::create_directory(PathOf(p, c.blocked)));
    NoticeRecorder notices;
    SenderRecordings rec;
    EXPECT_FALSE(rec.Open(p));
    ASSERT_EQ(notices.Boxes().size(), 1u);
    const auto box = notices.Boxes()[0];
    EXPECT_EQ(box.kind, 1);  // no icon
    EXPECT_EQ(box.caption, c.caption);
    // The raw recording's box has a fixed text without the path, so an empty suffix selects that
    // text. The other boxes start with the full name.
    EXPECT_EQ(box.text, c.suffix.empty() ? "test fopen error\n" : Name(p, c.blocked) + c.suffix);
  }
}

TEST(SenderRecordings, MissingOrOverlongDirectoryFailsAtTheRawRecording) {
  const ScratchDir scratch;
  // The second directory fails by length: 1000 units, a separator and the 56 of the raw name make
  // 1057, over the bound of 1023.
  for (const std::string& dir : {scratch.Missing(), std::string(1000, 'x')}) {
    NoticeRecorder notices;
    SenderRecordings rec;
    EXPECT_FALSE(rec.Open(ParamsFor(dir, 0, 0)));
    // Every file in such a directory would fail, so a single box with the raw recording's text
    // shows that Open tries that one first and stops at the first failure.
    ASSERT_EQ(notices.Boxes().size(), 1u);
    EXPECT_EQ(notices.Boxes()[0].caption, "Erro Message");
    EXPECT_EQ(notices.Boxes()[0].text, "test fopen error\n");
  }
  // The capture recording shows nothing itself: the capture engine does.
  NoticeRecorder notices;
  EXPECT_EQ(OpenRecordingOrTell(ParamsFor(scratch.Missing()), RecordingFile::Capture), nullptr);
  EXPECT_TRUE(notices.Boxes().empty());
}

TEST(SenderRecordings, AppendsPacketsLeftSamplesAndPayloadsAndReopeningEmpties) {
  const ScratchDir dir;
  // Codec 1 sends the payload bytes to the G.726 file, which is read back below.
  const TalkParams p = ParamsFor(dir.Path(), 1, 4);
  {
    // The recordings are closed when this block ends, so buffered bytes reach the files before
    // they are read.
    SenderRecordings rec;
    ASSERT_TRUE(rec.Open(p));
    // Two frames and a trailing part of a third.
    const uint8_t packet[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    rec.AppendPacket(packet, sizeof packet);
    rec.AppendPacket(packet, 4);
    const uint8_t payload[3] = {0xAA, 0xBB, 0xCC};
    rec.AppendPayload(payload, sizeof payload);
  }
  EXPECT_EQ(Contents(PathOf(p, RecordingFile::Raw)),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4}));
  // A frame is four bytes, the left sample being the first two. The ten-byte packet gives 1, 2 and
  // 5, 6; its trailing 9, 10 is no whole frame and is left out here, though the raw file keeps it.
  // The remainder is not carried over either: the next packet starts a new frame with 1, 2.
  EXPECT_EQ(Contents(PathOf(p, RecordingFile::LeftChannel)), (std::vector<uint8_t>{1, 2, 5, 6, 1, 2}));
  EXPECT_EQ(Contents(PathOf(p, RecordingFile::G726)), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));

  SenderRecordings again;
  ASSERT_TRUE(again.Open(p));
  // This object is still alive when the files are read, so it is closed by hand. Nothing was
  // appended, so the files are empty because opening discards the earlier content.
  again.Close();
  EXPECT_TRUE(Contents(PathOf(p, RecordingFile::Raw)).empty());
  EXPECT_TRUE(Contents(PathOf(p, RecordingFile::LeftChannel)).empty());
  EXPECT_TRUE(Contents(PathOf(p, RecordingFile::G726)).empty());
}

}  // namespace
}  // namespace talkline
