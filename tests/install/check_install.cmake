# Installs the build tree into a fresh prefix, then builds and runs a C host
# against it twice: with pkg-config and with find_package. Also runs every
# installed tool once, which shows that it finds the installed libraries.
#   -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DCC= -DMAN_PAGES=(1: man pages were made)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f include/talkline.h include/ocula.h)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE pc_files ${prefix}/*.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "expected talkline.pc and ocula.pc, found: ${pc_files}")
endif()
list(GET pc_files 0 pc)
get_filename_component(pc_dir ${pc} DIRECTORY)

# pkg-config: the host is compiled and linked with nothing but its output.
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs talkline ocula)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(pkg-config --variable=libdir talkline)
string(STRIP "${run_output}" libdir)
run(${CC} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/host.c -o ${WORK_DIR}/host_pc ${flags} -Wl,-rpath,${libdir})
run(${WORK_DIR}/host_pc)
if(NOT run_output MATCHES "host ok")
  message(FATAL_ERROR "the pkg-config host did not finish: ${run_output}")
endif()

# find_package: a separate CMake project that only knows the prefix.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_RPATH=${libdir})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/host_cmake)
if(NOT run_output MATCHES "host ok")
  message(FATAL_ERROR "the find_package host did not finish: ${run_output}")
endif()

# The installed tools start from the installed tree (no build tree paths),
# each with its man page and its bash completion beside it.
file(GLOB tools ${prefix}/bin/*)
foreach(tool IN LISTS tools)
  run(${tool} --help)
  get_filename_component(name ${tool} NAME)
  set(wanted share/bash-completion/completions/${name})
  if(MAN_PAGES)
    list(APPEND wanted share/man/man1/${name}.1)
  endif()
  foreach(f IN LISTS wanted)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
endforeach()
message(STATUS "installed and used: ${prefix}")
