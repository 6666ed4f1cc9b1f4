# Settings of the Windows (MinGW-w64) cross build, included by the top-level
# CMakeLists.txt when WIN32 is set.
#  - The C and C++ runtimes and winpthreads are linked statically, so that
#    talkline.dll and ocula.dll import system DLLs only.
#  - Test programs run under Wine, headless, in a Wine prefix of this build
#    tree (CMAKE_CROSSCOMPILING_EMULATOR): see windows/wine-run.in.
#  - GoogleTest is built from Debian's sources with the cross compiler.
add_link_options(-static)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CAMTALK_WINEARCH win32)
else()
  set(CAMTALK_WINEARCH win64)
endif()
set(CAMTALK_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the test programs run in")
find_program(CAMTALK_WINE wine)
configure_file(${PROJECT_SOURCE_DIR}/windows/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

if(CAMTALK_TESTS AND NOT TARGET GTest::gtest)
  set(CAMTALK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build with the cross compiler")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${CAMTALK_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
