# cmake --install: the two shared libraries, their headers, the host tools, a
# pkg-config file per library and a CMake package per library, so a host
# builds with `pkg-config --cflags --libs talkline` or `find_package(talkline)`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(lib talkline ocula)
  install(TARGETS ${lib} EXPORT ${lib}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/${lib}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${lib}Targets NAMESPACE ${lib}:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})

  set(CAMTALK_PACKAGE ${lib})
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/PackageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/install/${lib}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/${lib}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/install/${lib}Config.cmake ${PROJECT_BINARY_DIR}/install/${lib}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
endforeach()

# pkg-config files; paths relative to the file itself, so an install under
# another --prefix, or a moved tree, still works.
file(RELATIVE_PATH CAMTALK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" CAMTALK_PC_TO_PREFIX "${CAMTALK_PC_TO_PREFIX}")
set(CAMTALK_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CAMTALK_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(CAMTALK_PC_NAME talkline)
set(CAMTALK_PC_DESCRIPTION "Talk to an IP camera from the microphone (G.711/G.726 over HTTP or UDP)")
set(CAMTALK_PC_PRIVATE "-lasound -lpthread -ldl")
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/library.pc.in ${PROJECT_BINARY_DIR}/install/talkline.pc @ONLY)
set(CAMTALK_PC_NAME ocula)
set(CAMTALK_PC_DESCRIPTION "Tamper and motion detection on decoded camera frames")
set(CAMTALK_PC_PRIVATE "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/library.pc.in ${PROJECT_BINARY_DIR}/install/ocula.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/talkline.pc ${PROJECT_BINARY_DIR}/install/ocula.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The host tools find the libraries next to them: <prefix>/bin -> <prefix>/lib.
file(RELATIVE_PATH camtalk_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(tool camsim talkline-talk talkline-codec ocula-watch)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${camtalk_bin_to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
