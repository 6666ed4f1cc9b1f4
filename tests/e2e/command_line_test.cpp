// The tools' command lines as users of GNU tools expect them: the standard
// options in every tool, one wording for usage errors, and for each tool a
// table of command lines with their exit status and first line of output.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <functional>
#include <thread>

#include "e2e/support/media.h"
#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

// Runs the tools as child processes and compares exit status, standard output and standard error
// with what is expected. Two tests loop over the tools for what they have in common, and four
// parameterised suites hand their table rows to CheckRow, which fills a fresh scratch directory,
// turns '@' words into paths in it, runs the tool through RunTool and checks one stream. The last
// two tests go beyond single command lines: one compares piped bytes with files, the other holds a
// talk between camsim and curl. Each row or test that needs files makes its own TempDir, so none
// depends on what another left behind.
const char* const kTools[] = {"talkline-talk", "camsim", "talkline-codec", "ocula-watch"};

// Without a newline, find gives npos and substr returns the whole text; empty text gives an empty
// line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Splits at newlines and keeps blank lines, but a final newline adds no empty entry: "a\nb\n" and
// "a\nb" both give two lines. CheckRow relies on this when it counts the two lines of a usage
// error.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> cmd = {Tool(tool)};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return Execute(cmd, std::chrono::seconds(60), {}, input);
}

// -h and --help print the same help, on standard output, with the exit status
// of every outcome; --version names the project's version.
TEST(CommandLine, HelpAndVersionInEveryTool) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    RunResult longHelp = RunTool(tool, {"--help"});
    RunResult shortHelp = RunTool(tool, {"-h"});
    EXPECT_EQ(longHelp.exitCode, 0);
    EXPECT_EQ(shortHelp.exitCode, 0);
    EXPECT_EQ(shortHelp.out, longHelp.out);
    EXPECT_EQ(longHelp.err, "");
    // rfind with position 0 can match only at the start, so it returns 0 for a prefix and npos
    // otherwise. The same idiom is the prefix test in CheckRow and in the codec stream test.
    EXPECT_EQ(longHelp.out.rfind("Usage: ", 0), 0u) << longHelp.out;
    // The leading newline makes the heading start a line of its own. The position is asserted
    // because the searches for the status codes start from it.
    size_t exits = longHelp.out.find("\nExit status:\n");
    ASSERT_NE(exits, std::string::npos) << longHelp.out;
    // Searching from the heading on keeps similar lines earlier in the help from counting. The
    // heading's own final newline can serve as the first character of "\n  0  ", so status 0 may
    // follow it directly.
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  "}) EXPECT_NE(longHelp.out.find(code, exits), std::string::npos) << code;
    for (const char* option : {"--quiet", "--verbose", "--version", "--help"})
      EXPECT_NE(longHelp.out.find(option), std::string::npos) << option;

    RunResult version = RunTool(tool, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // CAMTALK_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time. Full equality also rules out further lines after the version.
    EXPECT_EQ(version.out, std::string(tool) + " (camtalk) " CAMTALK_VERSION "\n");
    EXPECT_EQ(version.err, "");
  }
}

// A usage error: two lines on standard error in the same words in every tool,
// nothing on standard output, exit status 2.
TEST(CommandLine, UsageErrorsInTheSameWordsEverywhere) {
  struct Tool_ {
    const char* tool;
    std::vector<std::string> before;  // a subcommand
  };
  // talkline-codec stands here twice, as its options follow a command word; without one it reports
  // "no command given" instead. Five entries times five errors make 25 runs.
  const Tool_ tools[] = {{"talkline-talk", {}}, {"camsim", {}}, {"talkline-codec", {"encode"}},
                         {"talkline-codec", {"snr"}}, {"ocula-watch", {}}};
  struct Error {
    std::vector<std::string> args;
    std::string message;
  };
  // The faulty word comes last in each entry, which lets the trace below name it with args.back().
  // An unknown option is reported without its value: "--bogus=1" gives '--bogus'.
  const Error errors[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-Z"}, "unknown option '-Z'"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"--verbose", "--version=2"}, "option '--version' takes no value"},
  };
  for (const Tool_& t : tools) {
    for (const Error& e : errors) {
      std::vector<std::string> args = t.before;
      args.insert(args.end(), e.args.begin(), e.args.end());
      SCOPED_TRACE(std::string(t.tool) + " " + args.back());
      RunResult r = RunTool(t.tool, args);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      // The prefix is the tool's name alone, so "encode" or "snr" must not appear in it. Comparing
      // the whole text also fixes the final newline and allows no third line.
      EXPECT_EQ(r.err, std::string(t.tool) + ": " + e.message + "\nTry '" + t.tool + " --help' for more information.\n");
    }
  }
}

// One row of a tool's table. Words starting with '@' name files in the case's
// scratch directory; stdinFile is fed to standard input.
struct Row {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  // Only the chosen stream is compared with firstLine; the other goes unchecked unless the exit
  // status is 2.
  bool onStdout;          // where the first line is
  const char* firstLine;  // its start; "": that stream stays empty
  // Rows that leave this out feed empty input. The name is written without '@', because CheckRow
  // passes it straight to dir.File and expands only args.
  const char* stdinFile = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace. Without
// it a failing row would be shown as raw bytes rather than by name.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The scratch files the rows use; a short clip for ocula-watch's.
void MakeFiles(const TempDir& dir, bool clip) {
  // Encoding a clip for every row of every table would be wasted work, so only ocula-watch's rows
  // ask for it. Its 2 s at 25 fps give 50 frames, more than the 5 that the --frames rows stop at.
  // Matroska can be read front to back, which the row that pipes the clip in needs.
  if (clip) {
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "mpeg4", "-q:v", "3",
                        dir.File("clip.mkv")}));
  }
  // 4000 samples at 8000 Hz last 0.5 s, and the codec table's figures follow from that; change the
  // length and they change too. The peak of 8000 stays well inside int16_t.
  std::vector<int16_t> tone(4000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
  ASSERT_TRUE(WriteWav(dir.File("tone.wav"), Wav{8000, 1, tone}));
  // Silence is enough, as the row using it is about the 44100 Hz rate; 4410 samples are 0.1 s.
  ASSERT_TRUE(WriteWav(dir.File("cd.wav"), Wav{44100, 1, std::vector<int16_t>(4410, 0)}));
  ASSERT_TRUE(WriteFile(dir.File("pw"), "hunter2\n"));
  ASSERT_TRUE(WriteFile(dir.File("garbage"), "not a wav file at all, but long enough\n"));
}

// Files are made first, then arguments expanded, then the tool run, so a row can name inputs that
// exist and outputs that don't yet.
void CheckRow(const char* tool, const Row& row) {
  TempDir dir;
  MakeFiles(dir, std::string(tool) == "ocula-watch");
  std::vector<std::string> args;
  for (const auto& a : row.args) {
    std::string arg = a;
    // Each pass replaces one '@' word, which ends at a space, a comma or the end of the argument,
    // so "@a,@b" becomes two paths joined by the comma. A slash does not end it: "@nodir/o.wav"
    // becomes a path in a directory that was not made. The loop stops when no '@' is left, so the
    // scratch path itself must not contain one, and a row cannot pass a literal '@'.
    for (size_t at; (at = arg.find('@')) != std::string::npos;) {
      size_t end = arg.find_first_of(" ,", at);
      if (end == std::string::npos) end = arg.size();
      arg.replace(at, end - at, dir.File(arg.substr(at + 1, end - at - 1)));
    }
    args.push_back(arg);
  }
  std::string input = *row.stdinFile ? ReadFile(dir.File(row.stdinFile)) : "";
  RunResult r = RunTool(tool, args, input);
  EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
  const std::string& where = row.onStdout ? r.out : r.err;
  // An empty prefix would match any text, so "" is handled apart and demands that the whole stream
  // be empty.
  if (*row.firstLine)
    EXPECT_EQ(FirstLine(where).rfind(row.firstLine, 0), 0u) << "first line: " << FirstLine(where) << "\nstderr: " << r.err;
  else
    EXPECT_EQ(where, "");
  // Usage errors get the rest of their form checked here, so rows give only the first line. Such
  // rows need onStdout false, since standard output has to be empty.
  if (row.exitCode == 2) {
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = Lines(r.err);
    EXPECT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines.back(), std::string("Try '") + tool + " --help' for more information.");
  }
}

// One fixture class per tool ties each table to the body that names its tool. The instances are
// numbered in table order, so a row inserted in the middle shifts the numbers after it.
class TalklineTalkCommandLine : public ::testing::TestWithParam<Row> {};
TEST_P(TalklineTalkCommandLine, ExitStatusAndFirstLine) { CheckRow("talkline-talk", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, TalklineTalkCommandLine,
    ::testing::Values(
        Row{"equals_form", {"--udp=127.0.0.1:9", "--tone=440", "--seconds=1.5", "--codec=alaw"}, 0, false,
            "talkline-talk: talking to 127.0.0.1:9 over UDP, alaw, from tone:440"},
        Row{"separate_values", {"--udp", "127.0.0.1:9", "--tone", "440", "--seconds", "1.5"}, 0, false,
            "talkline-talk: talking to 127.0.0.1:9 over UDP, mulaw, from tone:440"},
        Row{"quiet_says_nothing", {"-q", "--udp", "127.0.0.1:9", "--tone", "440", "--seconds", "1.5"}, 0, false, ""},
        Row{"input_from_stdin", {"--udp", "127.0.0.1:9", "--input", "-", "--seconds", "1.5"}, 0, false,
            "talkline-talk: talking to 127.0.0.1:9 over UDP, mulaw, from standard input", "tone.wav"},
        Row{"stdin_at_44100", {"--udp", "127.0.0.1:9", "--input", "-"}, 1, false,
            "talkline-talk: standard input has 44100 Hz; a talk needs 8000 Hz", "cd.wav"},
        Row{"stdin_not_wav", {"--udp", "127.0.0.1:9", "--input", "-"}, 1, false,
            "talkline-talk: standard input is not a WAV file", "garbage"},
        Row{"unknown_option", {"--udp", "127.0.0.1:9", "--frobnicate"}, 2, false,
            "talkline-talk: unknown option '--frobnicate'"},
        Row{"missing_value", {"--udp"}, 2, false, "talkline-talk: option '--udp' needs a value"},
        Row{"abbreviation", {"--ud", "127.0.0.1:9", "--tone", "440", "--sec", "1.5"}, 0, false,
            "talkline-talk: talking to 127.0.0.1:9"},
        Row{"ambiguous", {"--pass", "x"}, 2, false, "talkline-talk: ambiguous option '--pass'"},
        Row{"extra_operand", {"--udp", "127.0.0.1:9", "camera"}, 2, false, "talkline-talk: extra operand 'camera'"},
        Row{"stdin_twice", {"--http", "127.0.0.1:9", "--input", "-", "--password-file", "-"}, 2, false,
            "talkline-talk: --input - and --password-file - cannot both read standard input"},
        Row{"version", {"--version"}, 0, true, "talkline-talk (camtalk) "},
        Row{"list_devices", {"--list-devices"}, 0, true, "capture sources"}));

class CamsimCommandLine : public ::testing::TestWithParam<Row> {};
TEST_P(CamsimCommandLine, ExitStatusAndFirstLine) { CheckRow("camsim", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, CamsimCommandLine,
    ::testing::Values(
        Row{"equals_form", {"--http=127.0.0.1:0", "--seconds=0.2"}, 0, false, "camsim: listening for the HTTP talk on 127.0.0.1:"},
        Row{"quiet", {"-q", "--http", "0", "--seconds", "0.2"}, 0, false, ""},
        Row{"unknown_option", {"--http", "0", "--colour"}, 2, false, "camsim: unknown option '--colour'"},
        Row{"missing_value", {"--http", "0", "--wav"}, 2, false, "camsim: option '--wav' needs a value"},
        Row{"password_refused", {"--http", "0", "--password=hunter2"}, 2, false, "camsim: a password is never taken"},
        Row{"wav_cannot_be_written", {"--http", "0", "--wav", "@nodir/o.wav", "--seconds", "0.2"}, 1, false,
            "camsim: cannot"},
        Row{"version", {"--version"}, 0, true, "camsim (camtalk) "}));

class TalklineCodecCommandLine : public ::testing::TestWithParam<Row> {};
TEST_P(TalklineCodecCommandLine, ExitStatusAndFirstLine) { CheckRow("talkline-codec", GetParam()); }

// For g726-32, 4000 samples of 4 bits are 2000 bytes, and chunks of 160 make 25 calls; alaw takes
// a byte per sample, hence 4000. When "-" is the output, the summary moves to standard error to
// keep the encoded data unmixed. The unknown_option row names files that MakeFiles does not
// create: status 2 is expected all the same. The snr row reads the same tone on both sides, so
// there is no noise and the ratio is infinite.
INSTANTIATE_TEST_SUITE_P(
    Table, TalklineCodecCommandLine,
    ::testing::Values(
        Row{"equals_form", {"encode", "--codec=g726-32", "--chunk=160", "@tone.wav", "@o.g726"}, 0, true,
            "encoded 4000 samples (0.50 s) into 2000 bytes of g726-32, 25 calls of up to 160 samples"},
        Row{"options_after_files", {"encode", "@tone.wav", "@o.ul", "--codec", "mulaw"}, 0, true, "encoded 4000 samples"},
        Row{"to_stdout_says_it_on_stderr", {"encode", "--codec", "alaw", "@tone.wav", "-"}, 0, false,
            "encoded 4000 samples (0.50 s) into 4000 bytes of alaw"},
        Row{"from_stdin", {"encode", "--codec", "mulaw", "-", "@o.ul"}, 0, true, "encoded 4000 samples", "tone.wav"},
        Row{"stdin_not_wav", {"encode", "--codec", "mulaw", "-", "@o.ul"}, 1, false,
            "talkline-codec: standard input is not a WAV file", "garbage"},
        Row{"snr_against_stdin", {"snr", "@tone.wav", "-"}, 0, true, "SNR inf dB (identical), delay 0 samples", "tone.wav"},
        Row{"quiet", {"-q", "encode", "--codec", "mulaw", "@tone.wav", "@o.ul"}, 0, true, ""},
        Row{"unknown_option", {"decode", "--codec", "mulaw", "--colour", "@a.ul", "@b.wav"}, 2, false,
            "talkline-codec: unknown option '--colour'"},
        Row{"missing_value", {"encode", "--codec"}, 2, false, "talkline-codec: option '--codec' needs a value"},
        Row{"option_of_another_command", {"snr", "--chunk", "80", "@tone.wav", "@tone.wav"}, 2, false,
            "talkline-codec: option '--chunk' does not apply to snr"},
        Row{"no_command", {}, 2, false, "talkline-codec: no command given"},
        Row{"unknown_command", {"transcode"}, 2, false, "talkline-codec: unknown command 'transcode'"},
        Row{"version", {"--version"}, 0, true, "talkline-codec (camtalk) "}));

class OculaWatchCommandLine : public ::testing::TestWithParam<Row> {};
TEST_P(OculaWatchCommandLine, ExitStatusAndFirstLine) { CheckRow("ocula-watch", GetParam()); }

// With "--events -" the run event must be the very first line on standard output, with no summary
// before it. Video from standard input is reported under the name "stdin".
INSTANTIATE_TEST_SUITE_P(
    Table, OculaWatchCommandLine,
    ::testing::Values(
        Row{"equals_form_from_stdin", {"-", "--frames=5", "--motion"}, 0, true, "stdin: 5 frames, ", "clip.mkv"},
        Row{"events_to_stdout", {"@clip.mkv", "--events", "-", "--tamper"}, 0, true, "{\"event\":\"run\",\"time\":"},
        Row{"quiet", {"-q", "@clip.mkv", "--frames", "5", "--events", "@e.jsonl"}, 0, false, ""},
        Row{"stdin_not_video", {"-"}, 1, false, "ocula-watch: stdin: cannot read a video from standard input", "garbage"},
        Row{"unknown_option", {"@clip.mkv", "--colour"}, 2, false, "ocula-watch: unknown option '--colour'"},
        Row{"missing_value", {"@clip.mkv", "--frames"}, 2, false, "ocula-watch: option '--frames' needs a value"},
        Row{"annotate_to_stdout", {"@clip.mkv", "--annotate", "-"}, 2, false,
            "ocula-watch: --annotate and --timeline write files"},
        Row{"version", {"--version"}, 0, true, "ocula-watch (camtalk) "}));

// "-" on both sides carries the very bytes the files do: encode from standard
// input to standard output, and decode back the same way.
TEST(CommandLine, CodecStreamsCarryTheSameBytesAsFiles) {
  TempDir dir;
  MakeFiles(dir, false);
  const std::string wav = ReadFile(dir.File("tone.wav"));
  // mulaw has one byte per sample, while g726-24 has 3 bits, so its codes cross byte boundaries:
  // 4000 samples are 12000 bits, exactly 1500 bytes, and decode to 4000 samples again.
  for (const char* codec : {"mulaw", "g726-24"}) {
    SCOPED_TRACE(codec);
    std::string ext = std::string(codec) == "mulaw" ? ".ul" : ".g726";
    // The two runs on files come first because their outputs are the reference for the piped runs;
    // the assertions end the test if either is missing.
    ASSERT_EQ(RunTool("talkline-codec", {"encode", "--codec", codec, dir.File("tone.wav"), dir.File("f" + ext)}).exitCode, 0);
    ASSERT_EQ(RunTool("talkline-codec", {"decode", "--codec", codec, dir.File("f" + ext), dir.File("f.wav")}).exitCode, 0);
    RunResult encoded = RunTool("talkline-codec", {"encode", "--codec", codec, "-", "-"}, wav);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_EQ(encoded.out, ReadFile(dir.File("f" + ext)));
    // Decodes the bytes just piped out, not the file, so the whole round trip runs through
    // standard streams.
    RunResult decoded = RunTool("talkline-codec", {"decode", "--codec", codec, "-", "-"}, encoded.out);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // This covers the WAV header too, which holds the data length ahead of the samples: the piped
    // header must carry the same sizes as the one in the file.
    EXPECT_EQ(decoded.out, ReadFile(dir.File("f.wav")));
    EXPECT_EQ(FirstLine(decoded.err).rfind("decoded 4000 samples", 0), 0u) << decoded.err;
  }
}

// camsim -q: a whole talk from a standard client (curl) leaves standard error
// empty; the port and the summary stay on standard output.
TEST(CommandLine, CamsimQuietThroughATalk) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("body"), std::string(800, '\x55')));
  Background camsim;
  ASSERT_TRUE(camsim.Start({Tool("camsim"), "-q", "--http", "127.0.0.1:0", "--once", "--seconds", "30"}));
  std::string port;
  // Polls for up to 200 times 50 ms, about 10 s. Waiting for the newline avoids taking a
  // half-written port, such as "41" out of "41873".
  for (int i = 0; i < 200 && port.empty(); ++i) {
    std::string out = camsim.Output();
    if (out.find('\n') != std::string::npos) port = out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(port.empty()) << camsim.Output();
  // Here '@' is curl's own sign for reading the body from a file, and --data-binary sends it
  // unaltered, so the byte count below can be exact. The 20 s limit is shorter than camsim's 30 s.
  RunResult curl = Execute({"curl", "-sS", "-o", "/dev/null", "--max-time", "20", "--data-binary", "@" + dir.File("body"),
                            "http://127.0.0.1:" + port + "/cgi2/audio.cgi"});
  EXPECT_EQ(curl.exitCode, 0) << curl.err;
  RunResult r = camsim.Stop(SIGTERM, std::chrono::seconds(10));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // The space after the number is part of the match: it keeps "connections=1" from matching 10,
  // and 800 from matching 8000 below.
  EXPECT_NE(r.out.find("camsim: connections=1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("body_bytes=800 "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
