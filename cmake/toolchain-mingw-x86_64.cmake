# Cross build for 64-bit Windows with Debian's MinGW-w64 (x86_64-w64-mingw32).
#   cmake -S . -B build/win-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
# The "posix" compiler variants are used: their C++ runtime has std::thread
# and std::mutex (on winpthreads, linked statically like the rest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CAMTALK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${CAMTALK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAMTALK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CAMTALK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CAMTALK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
