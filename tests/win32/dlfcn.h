// Windows build of the tests: the few dlfcn calls the export tests make, on
// LoadLibraryA / GetProcAddress / FreeLibrary, so that those tests load
// talkline.dll and ocula.dll by path as a Windows host does.
#pragma once

#include <windows.h>

#include <cstdio>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100

inline char* CamtalkDlError(bool set, DWORD code = 0) {
  static thread_local char text[64];
  static thread_local bool pending = false;
  if (set) {
    std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
    pending = true;
    return text;
  }
  if (!pending) return nullptr;
  pending = false;
  return text;
}

inline void* dlopen(const char* path, int) {
  HMODULE module = LoadLibraryA(path);
  if (!module) CamtalkDlError(true, GetLastError());
  return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* handle, const char* name) {
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name);
  if (!proc) CamtalkDlError(true, GetLastError());
  return reinterpret_cast<void*>(proc);
}

inline int dlclose(void* handle) { return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1; }

inline char* dlerror() { return CamtalkDlError(false); }
