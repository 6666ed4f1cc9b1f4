// The host tools' command lines: GNU long options through getopt_long
// (--opt=value and --opt value, unique prefixes, options and operands in any
// order, "--" ends the options), the options every tool takes, and one
// wording for usage errors.
#pragma once

#include <string>
#include <vector>

namespace camtalk_tools {

enum class ValueKind {
  None,      // a flag
  Required,  // --opt VALUE or --opt=VALUE
  Optional,  // --opt, --opt=VALUE, or --opt VALUE when VALUE does not start with '-'
};

struct OptionRule {
  const char* name;      // long name without the dashes
  char shortName;        // 0 for none
  ValueKind value;
};

struct GivenOption {
  std::string name;   // the long name, whatever the user wrote
  std::string value;
  bool hasValue = false;
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given; the standard options are not in it
  std::vector<std::string> operands;  // "-" stays an operand
  // The standard options: -h/--help, --version, -q/--quiet, -v/--verbose.
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool verbose = false;
};

// Parses argv[first..argc) against rules plus the standard options. On a
// usage error returns false with the message (without the program's name)
// in *error.
bool ParseCommandLine(int argc, char** argv, int first, const std::vector<OptionRule>& rules, CommandLine* out,
                      std::string* error);

// The usage error every tool prints: "PROGRAM: MESSAGE" and the hint to
// --help, on standard error. Returns 2, the exit status of a usage error.
int UsageError(const std::string& program, const std::string& message);

// "PROGRAM (camtalk) VERSION" on standard output; returns 0.
int PrintVersion(const std::string& program);

// The help lines of the standard options, for the tools' --help texts.
#define CAMTALK_STANDARD_OPTIONS_HELP                          \
  "  -q, --quiet          only errors on standard error\n"    \
  "  -v, --verbose        more detail on standard error\n"    \
  "  -h, --help           show this help and exit\n"          \
  "      --version        show the version and exit\n"

}  // namespace camtalk_tools
