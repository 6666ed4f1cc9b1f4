/*
 * Binds talkline.dll at run time: Load maps the DLL and fills the function pointers through Find,
 * and the destructor unmaps it. The pointers are therefore usable only while the object lives, and
 * only after Load returned true.
 */
#include "talkline_library.h"

#include <cstdio>

#include "talk_options.h"

namespace {

template <typename Fn>
bool Find(HMODULE module, const char* name, Fn* out, bool required, std::string* error) {
  FARPROC proc = GetProcAddress(module, name);
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
  // An absent optional export leaves *out null and still succeeds, so callers must test those
  // pointers.
  if (!proc && required) {
    *error = std::string("talkline.dll has no export named ") + name;
    return false;
  }
  return true;
}

}  // namespace

TalklineLibrary::~TalklineLibrary() {
  if (module_) FreeLibrary(module_);
}

bool TalklineLibrary::Load(const std::wstring& path, std::string* error) {
  module_ = LoadLibraryW(path.c_str());
  if (!module_) {
    char code[32];
    // The error code is fetched before Utf8 runs, since later Windows calls may replace it.
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(GetLastError()));
    *error = "cannot load " + Utf8(path) + " (Windows error " + code + ")";
    return false;
  }
  // Stops at the first missing required export; module_ stays set for the destructor to free.
  return Find(module_, "AudioRecord_SendClient", &sendClient, true, error) &&
         Find(module_, "AudioRecord_SendClient2", &sendClient2, true, error) &&
         Find(module_, "util_PCM2G711_muLaw", &pcm2G711, true, error) &&
         Find(module_, "IsTalkFunctionRunning", &isTalkFunctionRunning, true, error) &&
         Find(module_, "IsAudioDriverReady", &isAudioDriverReady, true, error) &&
         Find(module_, "SetPlayVol", &setPlayVol, true, error) &&
         Find(module_, "SetMixerVol", &setMixerVol, true, error) &&
         Find(module_, "AreAllThreadsStop", &areAllThreadsStop, true, error) &&
         Find(module_, "AudioRecord_SetNoticeHandler", &setNoticeHandler, false, error) &&
         Find(module_, "AudioRecord_GetTalkStatus", &getTalkStatus, false, error) &&
         Find(module_, "AudioRecord_SetCaptureSource", &setCaptureSource, false, error);
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  // Keeps the separator: "C:\cam\talk.exe" gives "C:\cam\".
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}
