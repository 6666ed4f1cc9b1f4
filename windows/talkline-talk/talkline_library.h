// talkline.dll loaded at run time: LoadLibraryW, then every export looked up
// by its undecorated name with GetProcAddress.
#pragma once

#include <windows.h>

#include <string>

#include "talkline.h"

class TalklineLibrary {
 public:
  using SendClientFn = void(TALKLINE_CALL*)(int32_t, const char*, int32_t, int32_t, int32_t, int32_t,
                                            const talkline_char16*);
  using SendClient2Fn = void(TALKLINE_CALL*)(int32_t, const char*, int32_t, int32_t, int32_t, int32_t,
                                             const talkline_char16*, const char*, const char*);
  using IntFn = int32_t(TALKLINE_CALL*)(void);
  using IntArgFn = int32_t(TALKLINE_CALL*)(int32_t);
  using SetNoticeHandlerFn = int32_t(TALKLINE_CALL*)(talkline_notice_handler, void*);
  using GetTalkStatusFn = int32_t(TALKLINE_CALL*)(talkline_talk_status*);
  using SetCaptureSourceFn = int32_t(TALKLINE_CALL*)(const char*);

  ~TalklineLibrary();

  // Loads the DLL and looks up the eight talk exports (all required) and the
  // extra ones (null when the DLL lacks them). false with *error on failure.
  bool Load(const std::wstring& path, std::string* error);

  SendClientFn sendClient = nullptr;
  SendClient2Fn sendClient2 = nullptr;
  IntFn isTalkFunctionRunning = nullptr;
  IntFn isAudioDriverReady = nullptr;
  IntArgFn setPlayVol = nullptr;
  IntArgFn setMixerVol = nullptr;
  IntFn areAllThreadsStop = nullptr;
  FARPROC pcm2G711 = nullptr;  // looked up to prove it is there; not called
  SetNoticeHandlerFn setNoticeHandler = nullptr;
  GetTalkStatusFn getTalkStatus = nullptr;
  SetCaptureSourceFn setCaptureSource = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// The folder of this program, with a trailing backslash.
std::wstring ProgramFolder();
