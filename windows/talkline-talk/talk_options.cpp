#include "talk_options.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

const char* TalkUsage() {
  return "usage: talkline-talk.exe [options] HOST[:PORT]\n"
         "Talks to the camera at HOST from the microphone through talkline.dll.\n"
         "  --udp               RTP-style UDP datagrams (default: HTTP POST)\n"
         "  --user NAME         user name for the camera's Digest login (HTTP)\n"
         "  --password TEXT     password for the Digest login (HTTP)\n"
         "  --codec C           mulaw (default), alaw, or with --udp g726-16|24|32|40\n"
         "  --seconds N         length of the talk (default 5; 0 = until Ctrl+C)\n"
         "  --gain N            capture gain 0..100 (50 = unity; the library starts at 25)\n"
         "  --record DIR        write the diagnostic recordings into DIR\n"
         "  --source SRC        capture source, if the library offers the choice\n"
         "  --dll PATH          talkline.dll to load (default: beside this program)\n"
         "  --check-driver      only check that the capture device opens\n"
         "  --message-boxes     let the library show its message boxes (default:\n"
         "                      its notices are printed to standard error)\n"
         "Ports: 80 for HTTP and 5004 for UDP unless given.\n";
}

namespace {

bool ToNumber(const std::wstring& text, double lo, double hi, double* out) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  double v = std::wcstod(text.c_str(), &end);
  if (errno != 0 || *end != L'\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

bool ToInt(const std::wstring& text, int lo, int hi, int* out) {
  double v;
  if (!ToNumber(text, lo, hi, &v) || v != static_cast<int>(v)) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseTalkOptions(const std::vector<std::wstring>& args, TalkOptions* o, bool* help, std::string* error) {
  *help = false;
  std::wstring codec = L"mulaw";
  std::vector<std::wstring> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    auto value = [&](std::wstring* out) {
      if (i + 1 >= args.size()) {
        *error = Utf8(a) + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::wstring v;
    if (a == L"--help" || a == L"-h") {
      *help = true;
      return true;
    } else if (a == L"--udp") {
      o->udp = true;
    } else if (a == L"--check-driver") {
      o->checkDriver = true;
    } else if (a == L"--message-boxes") {
      o->messageBoxes = true;
    } else if (a == L"--user") {
      if (!value(&v)) return false;
      o->user = Utf8(v);
    } else if (a == L"--password") {
      if (!value(&v)) return false;
      o->password = Utf8(v);
    } else if (a == L"--codec") {
      if (!value(&codec)) return false;
    } else if (a == L"--seconds") {
      if (!value(&v)) return false;
      if (!ToNumber(v, 0, 86400, &o->seconds)) {
        *error = "--seconds takes a number from 0 to 86400";
        return false;
      }
    } else if (a == L"--gain") {
      if (!value(&v)) return false;
      if (!ToInt(v, 0, 100, &o->gain)) {
        *error = "--gain takes a whole number from 0 to 100";
        return false;
      }
    } else if (a == L"--record") {
      if (!value(&o->recordDir)) return false;
    } else if (a == L"--source") {
      if (!value(&v)) return false;
      o->source = Utf8(v);
    } else if (a == L"--dll") {
      if (!value(&o->dll)) return false;
    } else if (!a.empty() && a[0] == L'-') {
      *error = "unknown option " + Utf8(a);
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (o->checkDriver && positional.empty()) return true;
  if (positional.size() != 1) {
    *error = positional.empty() ? "no camera host given" : "more than one camera host given";
    return false;
  }
  std::wstring host = positional[0];
  size_t colon = host.rfind(L':');
  if (colon != std::wstring::npos && host.find(L':') == colon) {  // HOST:PORT (not a bare IPv6 address)
    if (!ToInt(host.substr(colon + 1), 1, 65535, &o->port)) {
      *error = "the port must be a number from 1 to 65535";
      return false;
    }
    host.resize(colon);
  }
  if (host.empty()) {
    *error = "no camera host given";
    return false;
  }
  o->host = Utf8(host);
  if (o->port == 0) o->port = o->udp ? 5004 : 80;

  if (codec == L"mulaw") {
    o->codec = 0, o->codecOption = 0;
  } else if (codec == L"alaw") {
    o->codec = 0, o->codecOption = 1;
  } else if (codec.rfind(L"g726-", 0) == 0) {
    int rate = 0;
    if (!ToInt(codec.substr(5), 16, 40, &rate) || rate % 8 != 0) {
      *error = "G.726 rates are g726-16, g726-24, g726-32 and g726-40";
      return false;
    }
    if (!o->udp) {
      *error = "the HTTP talk carries G.711 only: use --udp for G.726";
      return false;
    }
    o->codec = 1, o->codecOption = rate / 8;
  } else {
    *error = "unknown codec " + Utf8(codec);
    return false;
  }
  return true;
}
