// talkline-talk's command line: every combination the library cannot do,
// and every bad value, is refused with a clear message before a talk starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

// Runs the tool with Execute's default time limit and environment. The tests further down that
// need their own call Execute themselves.
RunResult Talk(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {Tool("talkline-talk")};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return Execute(cmd);
}

// One refused command line. An argument that begins with "@" names a file in the test's temporary
// directory, and the message need only occur somewhere in the error output.
struct BadTalk {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;
};

// The suite below has no name generator, so its tests are numbered by their place in the table.
// This is what shows a case's name in the output, and moving a row changes the numbers after it.
void PrintTo(const BadTalk& t, std::ostream* os) { *os << t.name; }

class TalkRefused : public ::testing::TestWithParam<BadTalk> {};

// Refused before any talk: a refused command line takes no second of start call.
TEST_P(TalkRefused, BeforeAnyTalkStarts) {
  const BadTalk& c = GetParam();
  TempDir dir;
  // A well-formed mono file of 100 ms, so that only its rate can be refused.
  ASSERT_TRUE(WriteWav(dir.File("cd.wav"), Wav{44100, 1, std::vector<int16_t>(4410, 0)}));
  // 36 characters, one more than the 35 that the expected message names. The newline only ends the
  // line.
  ASSERT_TRUE(WriteFile(dir.File("long-password"), std::string(36, 'p') + "\n"));
  std::vector<std::string> args;
  // Looks for the sign at position 0 only. "@cd.wav" becomes a path in the temporary directory,
  // and "@none" one that does not exist, which the cases with a missing file rely on.
  for (const auto& a : c.args) args.push_back(a.rfind("@", 0) == 0 ? dir.File(a.substr(1)) : a);
  RunResult r = Talk(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // The exit code and the message could also come from a talk that began and then failed, so the
  // line that announces a talk must be absent as well.
  EXPECT_EQ(r.err.find("talking to"), std::string::npos) << "a talk was started";
}

// Nothing has to listen at the addresses used here, since each case ends before a talk. Several
// values sit just past a limit: port 65536, tone 4000 and gain 101. Exit code 2 covers the options
// and the password file, while 1 is kept for an audio input that is missing or has the wrong rate.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, TalkRefused,
    ::testing::Values(
        BadTalk{"no_transport", {"--tone", "440"}, 2, "choose --http HOST:PORT, --udp HOST:PORT or --rtsp URL"},
        BadTalk{"both_transports", {"--http", "127.0.0.1:1", "--udp", "127.0.0.1:1"}, 2, "one of --http, --udp and --rtsp"},
        BadTalk{"password_on_command_line", {"--http", "127.0.0.1:1", "--password", "x"}, 2, "never taken from the command line"},
        BadTalk{"g726_over_http", {"--http", "127.0.0.1:1", "--codec", "g726-32"}, 2, "G.726 goes over --udp only"},
        BadTalk{"ipv6_over_http", {"--http", "[::1]:80"}, 2, "IPv4 cameras only"},
        BadTalk{"ipv6_without_brackets", {"--udp", "::1:80"}, 2, "in brackets"},
        BadTalk{"unknown_scope", {"--udp", "[fe80::1%nosuchif9]:5004"}, 2, "no network interface"},
        BadTalk{"empty_scope", {"--udp", "[fe80::1%]:5004"}, 2, "empty scope"},
        BadTalk{"record_over_http", {"--http", "127.0.0.1:1", "--record", "/tmp"}, 2, "--udp only"},
        BadTalk{"login_over_udp", {"--udp", "127.0.0.1:1", "--user", "admin"}, 2, "for --http"},
        BadTalk{"port_zero", {"--udp", "127.0.0.1:0"}, 2, "not a port"},
        BadTalk{"port_too_big", {"--udp", "127.0.0.1:65536"}, 2, "not a port"},
        BadTalk{"no_port", {"--udp", "camera"}, 2, "no :PORT"},
        BadTalk{"unknown_codec", {"--udp", "127.0.0.1:1", "--codec", "opus"}, 2, "unknown codec"},
        BadTalk{"tone_out_of_range", {"--udp", "127.0.0.1:1", "--tone", "4000"}, 2, "1 to 3999"},
        BadTalk{"gain_out_of_range", {"--udp", "127.0.0.1:1", "--gain", "101"}, 2, "0 to 100"},
        BadTalk{"two_inputs", {"--udp", "127.0.0.1:1", "--tone", "440", "--mic"}, 2, "choose one input"},
        BadTalk{"negative_seconds", {"--udp", "127.0.0.1:1", "--seconds", "-1"}, 2, "--seconds"},
        BadTalk{"long_password", {"--http", "127.0.0.1:1", "--password-file", "@long-password"}, 2, "longer than the 35"},
        BadTalk{"missing_password_file", {"--http", "127.0.0.1:1", "--password-file", "@none"}, 2, "cannot read the password"},
        BadTalk{"missing_input", {"--udp", "127.0.0.1:1", "--input", "@none.wav"}, 1, "cannot open"},
        BadTalk{"input_at_44100", {"--udp", "127.0.0.1:1", "--input", "@cd.wav"}, 1, "8000 Hz"}));

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The library's message that names Windows reaches a Linux user with what to
// do on Linux: here the default capture PCM cannot open (ALSA reads an empty
// configuration), and the hint depends on whether ALSA lists any card.
TEST(TalkHints, LinuxHintNextToTheLibrarysWindowsMessage) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("empty-alsa.conf"), ""));
  // Both runs get this environment, so the listing and the capture attempt see the same ALSA
  // configuration.
  std::map<std::string, std::string> env = {{"ALSA_CONFIG_PATH", dir.File("empty-alsa.conf")}};
  RunResult list = Execute({Tool("talkline-talk"), "--list-devices"}, std::chrono::seconds(30), env);
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // Whether there are cards depends on the machine, so the listing decides which of the two hints
  // is expected below. An empty listing still has to exit with 0.
  bool noCards = list.out.find("(none:") != std::string::npos;
  RunResult r = Execute({Tool("talkline-talk"), "--udp", "127.0.0.1:9", "--mic"}, std::chrono::seconds(30), env);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // This piece of text only marks where the library's message stands in the error output. The
  // assertion after it has to stop the test, because the position is used again to find the end of
  // that line.
  size_t message = r.err.find("( VISTA or Win7 )");
  ASSERT_NE(message, std::string::npos) << "the library's text stays as it is\n" << r.err;
  std::string hint = noCards ? "talkline-talk: hint: no capture device: ALSA lists none; try --list-devices, or "
                               "--input FILE / --tone HZ\n"
                             : "talkline-talk: hint: the capture device did not open: try --list-devices";
  size_t at = r.err.find(hint);
  EXPECT_NE(at, std::string::npos) << r.err;
  // The hint has to start right after the newline that ends the message's line, so any output
  // between the two fails the test.
  EXPECT_EQ(at, r.err.find('\n', message) + 1) << "the hint follows the message\n" << r.err;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// --list-devices beside a real PulseAudio server (the pipe-fed one of the
// Windows tests) lists its sources with the --mic argument for each, and that
// argument talks from the source: camsim receives the feed's 440 Hz tone.
TEST(TalkDevices, SoundServerSourcesAreListedAndTalkFromThem) {
  // A machine without these programs skips the test instead of failing it.
  if (access("/usr/bin/pactl", X_OK) != 0 || access("/usr/bin/pulseaudio", X_OK) != 0)
    GTEST_SKIP() << "pulseaudio or pactl is not installed (./dev installs them)";
  const std::string withPulse = std::string(CAMTALK_SOURCE_DIR) + "/windows/with-pulse-pipe.sh";
  // The wrapper script takes the tool and its options as its own arguments.
  RunResult list = Execute({withPulse, Tool("talkline-talk"), "--list-devices"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("sound server sources (PulseAudio or PipeWire"), std::string::npos) << list.out;
  // The blanks on both sides are part of the check: they show that the argument ends after "feed",
  // so a longer device name would not match.
  EXPECT_NE(list.out.find("  --mic pulse:DEVICE=feed  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("--mic pulse:DEVICE=silent.monitor"), std::string::npos) << list.out;

  TempDir dir;
  Background camsim;
  // Port 0 lets the system pick a free port, so runs side by side do not collide.
  ASSERT_TRUE(camsim.Start({Tool("camsim"), "--udp", "127.0.0.1:0", "--codec", "mulaw", "--wav", dir.File("o.wav"),
                            "--once", "--seconds", "60"}));
  // The port is read from the output next, so the test first waits until the receiver reports that
  // it is listening. This also keeps the talk from sending before anyone receives.
  ASSERT_TRUE(camsim.WaitForOutput("listening", std::chrono::seconds(20))) << camsim.Output();
  // The first line of the output is taken as the port number.
  std::string port = camsim.Output().substr(0, camsim.Output().find('\n'));
  RunResult talk = Execute({withPulse, Tool("talkline-talk"), "--udp", "127.0.0.1:" + port, "--mic", "pulse:DEVICE=feed",
                            "--seconds", "3"});
  EXPECT_EQ(talk.exitCode, 0) << talk.err;
  // The receiver is stopped before sox opens the file it writes.
  RunResult cam = camsim.Stop(SIGTERM, std::chrono::seconds(10));
  // The stat effect of sox writes its figures to the error stream, which is why stat.err is
  // searched.
  RunResult stat = Execute({"sox", dir.File("o.wav"), "-n", "stat"});
  double frequency = 0;
  size_t at = stat.err.find("Rough   frequency:");
  // 18 is the length of the label, and atof skips the blanks after it. If the label is missing,
  // the frequency stays 0 and the check below fails with the outputs of sox and camsim.
  if (at != std::string::npos) frequency = std::atof(stat.err.c_str() + at + 18);
  // The figure from sox is only a rough estimate, so anything from 400 to 480 Hz counts as the
  // tone.
  EXPECT_NEAR(frequency, 440, 40) << stat.err << cam.out << cam.err;
}

}  // namespace
}  // namespace e2e
