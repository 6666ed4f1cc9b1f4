// Bad input to the tools is refused with a clear message, never taken as
// good: password files that are directories, empty or unreadable (both
// camsim and talkline-talk), a user name with a line break, a WAV file
// with an empty data chunk, and empty audio in talkline-codec.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The command line of each tool that reads a password file.
std::vector<std::string> WithPasswordFile(const std::string& tool, const std::string& file) {
  // The two addresses need no peer: camsim asks for port 0, which lets the system pick a free one,
  // and talkline-talk is pointed at port 1, because the refusal has to come before a connection is
  // tried.
  if (tool == "camsim") return {Tool("camsim"), "--http", "127.0.0.1:0", "--user", "admin", "--password-file", file};
  return {Tool("talkline-talk"), "--http", "127.0.0.1:1", "--user", "admin", "--password-file", file, "--tone", "440"};
}

// One row of the table. The message is a piece of the expected error text, searched for in
// standard error rather than compared whole.
struct BadPasswordFile {
  const char* name;
  const char* content;  // nullptr: a directory
  const char* message;
};

// GoogleTest finds this by argument-dependent look-up, so a failing case is shown by its name and
// not as a dump of the struct's bytes.
void PrintTo(const BadPasswordFile& c, std::ostream* os) { *os << c.name; }

// The parameter pairs a tool with a bad file, so the suite below runs 2 x 4 = 8 tests.
class PasswordFileRefused : public ::testing::TestWithParam<std::tuple<const char*, BadPasswordFile>> {};

TEST_P(PasswordFileRefused, WithExitTwoBeforeAnythingStarts) {
  const std::string tool = std::get<0>(GetParam());
  const BadPasswordFile& c = std::get<1>(GetParam());
  TempDir dir;
  const std::string file = dir.File("pw");
  // The pointer is tested, not the text: the row with "" is not null and gives a file of zero
  // bytes, while nullptr puts a directory at the same path.
  if (c.content) ASSERT_TRUE(WriteFile(file, c.content));
  else ASSERT_TRUE(std::filesystem::create_directory(file));
  RunResult r = Execute(WithPasswordFile(tool, file), 20s);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Both start-up phrases are looked for whichever tool ran, so the check needs no branch by tool.
  EXPECT_EQ(r.err.find("talking to"), std::string::npos) << "a talk was started";
  EXPECT_EQ(r.err.find("listening"), std::string::npos) << "the camera was started";
}

// In "empty_first_line" a usable word stands on the second line and must not be picked up. In
// "only_cr_lf" the CR must count as part of the line ending; taken as a character of the password,
// it would make the first line non-empty.
INSTANTIATE_TEST_SUITE_P(
    BothTools, PasswordFileRefused,
    ::testing::Combine(::testing::Values("camsim", "talkline-talk"),
                       ::testing::Values(BadPasswordFile{"directory", nullptr, "is a directory"},
                                         BadPasswordFile{"empty", "", "empty"},
                                         BadPasswordFile{"empty_first_line", "\nsecret\n", "empty first line"},
                                         BadPasswordFile{"only_cr_lf", "\r\n", "empty first line"})),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores here, so the hyphen is replaced:
      // "talkline-talk" with "empty" becomes "talkline_talk_empty".
      std::string tool = std::get<0>(info.param);
      for (char& ch : tool)
        if (ch == '-') ch = '_';
      return tool + "_" + std::get<1>(info.param).name;
    });

// Root reads any file, so the unreadable case runs the tool as nobody.
TEST(PasswordFile, UnreadableIsRefusedByBothTools) {
  TempDir dir;
  const std::string file = dir.File("pw");
  ASSERT_TRUE(WriteFile(file, "secret\n"));
  // Mode 0 takes the read permission from the owner too, so an ordinary user running the test
  // cannot read the file just written.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv to drop privileges";
    // The other user has to be able to pass through the directory; otherwise the path, and not the
    // mode of the file, could be what stops the tool.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const char* tool : {"camsim", "talkline-talk"}) {
    // The prefix stays empty for an ordinary user and the tool runs directly. For root, setpriv
    // comes first and executes the rest of the line with the changed ids.
    std::vector<std::string> cmd = prefix;
    for (const std::string& a : WithPasswordFile(tool, file)) cmd.push_back(a);
    RunResult r = Execute(cmd, 20s);
    EXPECT_EQ(r.exitCode, 2) << tool << ": " << r.err;
    EXPECT_NE(r.err.find("cannot read the password file"), std::string::npos) << tool << ": " << r.err;
  }
}

// The two runs keep apart a password that was not given and one that was given as empty: the first
// ends with exit code 2, the second gets a notice and goes on to the talk.
TEST(PasswordFile, TalklineTalkTakesAnEmptyPasswordOnlyOnPurposeAndSaysSo) {
  // --user without any password: refused.
  RunResult none = Execute({Tool("talkline-talk"), "--http", "127.0.0.1:1", "--user", "admin", "--tone", "440"}, 20s);
  EXPECT_EQ(none.exitCode, 2) << none.err;
  EXPECT_NE(none.err.find("--user needs a password"), std::string::npos) << none.err;
  // An explicitly empty TALKLINE_PASSWORD: used, and said. Nothing listens
  // on port 1, so the talk then fails to connect.
  RunResult empty = Execute({Tool("talkline-talk"), "--http", "127.0.0.1:1", "--user", "admin", "--tone", "440",
                             "--seconds", "1"},
                            30s, {{"TALKLINE_PASSWORD", ""}});
  EXPECT_NE(empty.err.find("TALKLINE_PASSWORD is set but empty"), std::string::npos) << empty.err;
  // This line shows that the run got past the password check. The exit code is not compared, since
  // the failing connection also has a say in it.
  EXPECT_NE(empty.err.find("talking to"), std::string::npos) << empty.err;
}

TEST(UserName, ALineBreakIsRefusedWithTheReason) {
  // The three names put the break in different places: CR LF followed by what would read as a
  // header line of its own, a single LF at the end, and a single CR in the middle. A check for the
  // pair CR LF alone would miss the last two.
  for (const char* user : {"admin\r\nX-Injected: 1", "admin\n", "ad\rmin"}) {
    RunResult r = Execute({Tool("talkline-talk"), "--http", "127.0.0.1:1", "--user", user, "--tone", "440"}, 20s,
                          {{"TALKLINE_PASSWORD", "secret"}});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("line break (CR or LF)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("talking to"), std::string::npos) << "a talk was started";
  }
}

// A WAV header whose data chunk is empty: a talk of no length.
TEST(EmptyAudio, AWavWithAnEmptyDataChunkIsATalkOfZeroSeconds) {
  TempDir dir;
  ASSERT_TRUE(WriteWav(dir.File("empty.wav"), Wav{8000, 2, {}}));
  const auto start = std::chrono::steady_clock::now();
  // No --seconds is given, so the end of the input has to end the talk. UDP needs no listener on
  // the port for the sender to run.
  RunResult r = Execute({Tool("talkline-talk"), "--udp", "127.0.0.1:9", "--input", dir.File("empty.wav")}, 20s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.timedOut) << "the talk did not end by itself";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("holds no audio"), std::string::npos) << r.err;
  // This bound is tighter than the 20 s limit of Execute, so a talk that ends late fails as well
  // as one that hangs.
  EXPECT_LT(took, 10s);
}

TEST(EmptyAudio, TalklineCodecCodesItToEmptyFilesAndSnrRefusesIt) {
  TempDir dir;
  ASSERT_TRUE(WriteWav(dir.File("empty.wav"), Wav{8000, 1, {}}));
  // 800 samples at 8000 Hz are 0.1 s of a constant level. With this file sound, the refusal by snr
  // below can only come from the empty one.
  ASSERT_TRUE(WriteWav(dir.File("tone.wav"), Wav{8000, 1, std::vector<int16_t>(800, 1000)}));
  for (const char* codec : {"mulaw", "g726-32"}) {
    // Only the first letter decides the ending: "mulaw" gives out.ul, "g726-32" gives out.g726.
    const std::string coded = dir.File(std::string("out.") + (codec[0] == 'm' ? "ul" : "g726"));
    RunResult enc = Execute({Tool("talkline-codec"), "encode", "--codec", codec, dir.File("empty.wav"), coded});
    EXPECT_EQ(enc.exitCode, 0) << enc.err;
    EXPECT_NE(enc.err.find("holds no audio"), std::string::npos) << enc.err;
    // Existence is checked apart from the content, because no audio must still produce a file: the
    // decode step below takes it as its input.
    EXPECT_TRUE(FileExists(coded));
    EXPECT_EQ(ReadFile(coded), "");
    RunResult dec = Execute({Tool("talkline-codec"), "decode", "--codec", codec, coded, dir.File("back.wav")});
    EXPECT_EQ(dec.exitCode, 0) << dec.err;
    Wav back;
    // The decoder has to write a WAV that still parses; an output of zero bytes would not do,
    // though it holds no samples either.
    ASSERT_TRUE(ReadWav(dir.File("back.wav"), &back));
    EXPECT_TRUE(back.samples.empty());
  }
  RunResult snr = Execute({Tool("talkline-codec"), "snr", dir.File("tone.wav"), dir.File("empty.wav")});
  // Coding nothing succeeds, but a ratio over no samples has no value, so snr must fail and print
  // no figure.
  EXPECT_EQ(snr.exitCode, 1) << snr.out << snr.err;
  EXPECT_NE(snr.err.find("holds no samples"), std::string::npos) << snr.err;
  EXPECT_EQ(snr.out.find("SNR"), std::string::npos) << snr.out;
}

}  // namespace
}  // namespace e2e
