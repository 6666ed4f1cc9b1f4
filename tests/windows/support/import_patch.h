// Replaces one entry of the test program's import address table for the
// life of the object, so that a test sees the arguments that the code under
// test (linked statically into the program) passes to a system function.
#pragma once

#include <windows.h>

namespace camtalk_test {

class ImportPatch {
 public:
  ImportPatch(void** slot, void* replacement) : slot_(slot) {
    DWORD old;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    original_ = *slot_;
    *slot_ = replacement;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  ~ImportPatch() {
    DWORD old;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = original_;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  void* original() const { return original_; }

 private:
  void** slot_;
  void* original_;
};

}  // namespace camtalk_test

// The import slot of a system function, by its linker name: __imp_NAME on
// x86_64, __imp__NAME@ARGBYTES on i686 (stdcall).
#if defined(_WIN64)
#define CAMTALK_IMPORT_SLOT(var, name, argBytes) extern "C" void* var __asm__("__imp_" #name)
#else
#define CAMTALK_IMPORT_SLOT(var, name, argBytes) extern "C" void* var __asm__("__imp__" #name "@" #argBytes)
#endif
