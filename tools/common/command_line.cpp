/*
 * Turns argv into a CommandLine by way of getopt_long and words the errors itself.
 * ParseCommandLine merges the standard rules with the tool's, copies the words, lets getopt_long
 * scan them, and maps each returned value back to its rule; ErrorFor and Matches work out what
 * went wrong. Results are added to *out without clearing it, and after an error it may be partly
 * filled. getopt_long keeps its state in globals, so two parses must not run at once.
 */
#include "tools/common/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#ifndef CAMTALK_VERSION
// Used when the build does not define the version.
#define CAMTALK_VERSION "unknown"
#endif

namespace camtalk_tools {

namespace {

const OptionRule kStandard[] = {
    {"help", 'h', ValueKind::None},
    {"version", 0, ValueKind::None},
    {"quiet", 'q', ValueKind::None},
    {"verbose", 'v', ValueKind::None},
};

// Starting at 256 keeps these values apart from the short options, which are returned as their
// character codes.
constexpr int kLongBase = 256;  // getopt_long's value for rule i is kLongBase + i

// "--name=value" -> "--name"
std::string OptionWord(const char* arg) {
  std::string word = arg ? arg : "";
  size_t eq = word.find('=');
  if (word.rfind("--", 0) == 0 && eq != std::string::npos) word.resize(eq);
  return word;
}

// The long options that "--prefix" could mean.
std::vector<std::string> Matches(const std::vector<OptionRule>& all, const std::string& word) {
  // The word must start with "--", as the first two characters are cut off unchecked.
  std::vector<std::string> found;
  std::string prefix = word.substr(2);
  for (const auto& s : all) {
    // An exact name wins over longer ones: with rules "gain" and "gain-max", "--gain" gives just
    // "gain", while "--ga" gives both.
    if (prefix == s.name) return {s.name};
    if (!prefix.empty() && std::strncmp(s.name, prefix.c_str(), prefix.size()) == 0) found.push_back(s.name);
  }
  return found;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// The message for getopt_long's '?' or ':' on the element at args[index].
std::string ErrorFor(int code, int opt, const std::vector<OptionRule>& all, const std::string& element) {
  std::string word = OptionWord(element.c_str());
  const OptionRule* rule = nullptr;
  // optopt holds either a long option's value (kLongBase + i) or a short option's letter; both
  // lead back to the rule.
  if (opt >= kLongBase && opt < kLongBase + static_cast<int>(all.size())) rule = &all[opt - kLongBase];
  for (const auto& s : all)
    if (opt > 0 && opt < kLongBase && s.shortName == opt) rule = &s;
  // A long option is looked up again by its spelling, so that ambiguous and unknown names, which
  // have no rule of their own, can be told apart.
  if (word.rfind("--", 0) == 0) {
    std::vector<std::string> m = Matches(all, word);
    if (m.size() > 1) {
      std::string names;
      for (const auto& n : m) names += (names.empty() ? "--" : ", --") + n;
      return "ambiguous option " + Quoted(word) + " (" + names + ")";
    }
    if (m.empty()) return "unknown option " + Quoted(word);
    for (const auto& s : all)
      if (m[0] == s.name) rule = &s;
  } else if (!rule) {
    // The letter comes from opt and not from the word, since letters can be bundled: "-qx" is
    // reported as '-x'.
    return "unknown option " + Quoted(std::string("-") + static_cast<char>(opt));
  }
  if (!rule) return "unknown option " + Quoted(word);
  std::string name = std::string("--") + rule->name;
  // "--quiet=1" ends here: the word is cut to "--quiet", which matches a flag, but the element has
  // a '='.
  if (rule->value == ValueKind::None && element.find('=') != std::string::npos) return "option " + Quoted(name) + " takes no value";
  if (code == ':' || rule->value == ValueKind::Required) return "option " + Quoted(name) + " needs a value";
  return "unknown option " + Quoted(word);
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, int first, const std::vector<OptionRule>& rules, CommandLine* out,
                      std::string* error) {
  // The position in this list is the i in kLongBase + i, so the order must not change during the
  // parse.
  std::vector<OptionRule> all(std::begin(kStandard), std::end(kStandard));
  all.insert(all.end(), rules.begin(), rules.end());

  // The words to parse, behind a program name. An optional value given as
  // the next word is joined to its option here, as getopt_long takes it only
  // after '='.
  std::vector<std::string> words{first > 0 && first <= argc ? argv[first - 1] : "program"};
  for (int i = first; i < argc; ++i) {
    std::string w = argv[i];
    if (w == "--") {
      // "--" is copied too, so that getopt_long stops there, and the words after it are not joined
      // to anything.
      for (; i < argc; ++i) words.push_back(argv[i]);
      break;
    }
    for (const auto& s : all) {
      // With an optional-value option "log", "--log file" becomes "--log=file", while "--log -q"
      // stays two words. The full long name is needed for this joining.
      if (s.value == ValueKind::Optional && w == std::string("--") + s.name && i + 1 < argc && argv[i + 1][0] != '-' &&
          argv[i + 1][0] != '\0') {
        w += std::string("=") + argv[++i];
        break;
      }
    }
    words.push_back(w);
  }
  std::vector<char*> args;
  // These pointers lead into words, so words must not grow or change from here on. getopt_long may
  // reorder the pointers.
  for (auto& w : words) args.push_back(&w[0]);
  args.push_back(nullptr);

  std::vector<option> longs;
  // The leading ':' makes getopt_long return ':' for a missing value instead of '?', which
  // ErrorFor relies on.
  std::string shorts = ":";
  for (size_t i = 0; i < all.size(); ++i) {
    int has = all[i].value == ValueKind::None ? no_argument
              : all[i].value == ValueKind::Required ? required_argument
                                                     : optional_argument;
    longs.push_back({all[i].name, has, nullptr, kLongBase + static_cast<int>(i)});
    if (all[i].shortName) {
      shorts += all[i].shortName;
      if (all[i].value == ValueKind::Required) shorts += ':';
      if (all[i].value == ValueKind::Optional) shorts += "::";
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  int argCount = static_cast<int>(words.size());
  // Silences getopt_long's own messages; ErrorFor supplies the text instead.
  opterr = 0;
  optind = 0;  // a fresh scan, in glibc and in MinGW's getopt alike
  for (;;) {
    int c = getopt_long(argCount, args.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      int at = optind - 1;
      // A position outside the parsed words falls back to the last word, so the null end mark is
      // never read.
      if (at < 1 || at >= argCount) at = argCount - 1;
      *error = ErrorFor(c, optopt, all, args[at]);
      return false;
    }
    const OptionRule* rule = nullptr;
    if (c >= kLongBase && c < kLongBase + static_cast<int>(all.size())) {
      rule = &all[c - kLongBase];
    } else {
      for (const auto& s : all)
        if (s.shortName == c) rule = &s;
    }
    if (!rule) {
      *error = "unknown option " + Quoted(std::string("-") + static_cast<char>(c));
      return false;
    }
    std::string name = rule->name;
    // The rule's long name is compared, so "-h", "--help" and a unique prefix of it all set the
    // same flag.
    if (name == "help") out->help = true;
    else if (name == "version") out->version = true;
    else if (name == "quiet") out->quiet = true;
    else if (name == "verbose") out->verbose = true;
    else out->options.push_back({name, optarg ? optarg : "", optarg != nullptr});
  }
  // getopt_long moves operands behind the options while it scans, so the words left from optind on
  // are operands in their given order.
  for (int i = optind; i < argCount; ++i) out->operands.push_back(args[i]);
  return true;
}

int UsageError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), message.c_str(),
               program.c_str());
  return 2;
}

int PrintVersion(const std::string& program) {
  std::printf("%s (camtalk) %s\n", program.c_str(), CAMTALK_VERSION);
  return 0;
}

}  // namespace camtalk_tools
