// The motion exports of libocula.so loaded as a host loads them, and a small
// synthetic scene of any size for the detector tests.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "include/ocula.h"

namespace motion_test {

struct MotionLibrary {
  void* handle = dlopen(OCULA_SO_PATH, RTLD_NOW | RTLD_LOCAL);
  decltype(&Vidan_MotionDetect) detect = Get<decltype(&Vidan_MotionDetect)>("Vidan_MotionDetect");
  decltype(&Vidan_MotionOpen) open = Get<decltype(&Vidan_MotionOpen)>("Vidan_MotionOpen");
  decltype(&Vidan_MotionProcess) process = Get<decltype(&Vidan_MotionProcess)>("Vidan_MotionProcess");
  decltype(&Vidan_MotionReset) reset = Get<decltype(&Vidan_MotionReset)>("Vidan_MotionReset");
  decltype(&Vidan_MotionClose) close = Get<decltype(&Vidan_MotionClose)>("Vidan_MotionClose");

  MotionLibrary(const MotionLibrary&) = delete;
  MotionLibrary& operator=(const MotionLibrary&) = delete;
  MotionLibrary() = default;
  ~MotionLibrary() {
    if (handle) dlclose(handle);
  }
  bool Loaded() const { return handle && detect && open && process && reset && close; }

 private:
  template <typename F>
  F Get(const char* name) {
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
  }
};

using Frame = std::vector<unsigned char>;

struct Box {
  int x, y, width, height;
  int level;  // gray level of the box
};

// A textured background (the same in every frame) with boxes painted over
// it, three bytes per pixel; `brightness` scales every byte (clamped).
inline Frame Scene(int width, int height, const std::vector<Box>& boxes, double brightness = 1.0) {
  Frame f(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v = 60 + ((x / 8 + y / 8) % 2) * 40 + (x * 7 + y * 3) % 13;
      for (const Box& b : boxes)
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) v = b.level;
      const double scaled = v * brightness;
      const unsigned char level = static_cast<unsigned char>(scaled > 255 ? 255 : scaled);
      unsigned char* px = &f[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = level;
      px[1] = level;
      px[2] = level;
    }
  }
  return f;
}

inline VidanMotionOptions DefaultOptions() {
  VidanMotionOptions o{};
  o.size = sizeof o;
  return o;
}

inline VidanMotionResult EmptyResult() {
  VidanMotionResult r{};
  r.size = sizeof r;
  return r;
}

}  // namespace motion_test
