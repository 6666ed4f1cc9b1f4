# Cross build for 32-bit Windows with Debian's MinGW-w64 (i686-w64-mingw32).
#   cmake -S . -B build/win-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# The "posix" compiler variants are used: their C++ runtime has std::thread
# and std::mutex (on winpthreads, linked statically like the rest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CAMTALK_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${CAMTALK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAMTALK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CAMTALK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CAMTALK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles in SSE registers, as on x86_64: the x87 unit's 80-bit evaluation
# would change the truncated results of the bit-exact gray conversions.
# -mstackrealign: a 32-bit Windows host calls the exports (and starts
# threads) with a stack aligned to 4 bytes only, which SSE spills may not meet.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
