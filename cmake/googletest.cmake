# SPDX-License-Identifier: MIT
# Finds GoogleTest for the tests and sets GTest_FOUND.
#
# GoogleTest must be built by the same compiler and standard library as the
# tests. The installed one serves native builds; but a cross build has none
# for its target, and Linux's (Debian: libgtest-dev) is made for libstdc++,
# so a cross build and a Linux build with libc++ compile GoogleTest from its
# source instead (Debian: googletest, in /usr/src/googletest). On macOS and
# the BSDs the installed GoogleTest is made for libc++ already.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <ciso646>\n#ifndef _LIBCPP_VERSION\n#error libstdc++\n#endif\nint main() { return 0; }"
                          HEXSYS_USES_LIBCXX)
set(gtest_source_default "")
if(CMAKE_CROSSCOMPILING OR (HEXSYS_USES_LIBCXX AND CMAKE_SYSTEM_NAME STREQUAL "Linux"))
  set(gtest_source_default /usr/src/googletest)
endif()
set(HEXSYS_GTEST_SOURCE_DIR "${gtest_source_default}" CACHE PATH
    "Build GoogleTest from this source tree instead of using the installed one")

if(HEXSYS_GTEST_SOURCE_DIR)
  if(EXISTS "${HEXSYS_GTEST_SOURCE_DIR}/CMakeLists.txt")
    # Only the libraries: no GoogleMock, nothing of it installed or packaged.
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # WebAssembly has no threads here.
    if(HEXSYS_WASM)
      set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    endif()
    add_subdirectory("${HEXSYS_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    if(HEXSYS_WASM)
      # No exceptions there, which GoogleTest would turn on for itself, nor
      # dup(), which capturing stdout and stderr needs.
      foreach(library gtest gtest_main)
        get_target_property(flags ${library} COMPILE_FLAGS)
        string(REPLACE "-fexceptions" "-fno-exceptions" flags "${flags}")
        set_target_properties(${library} PROPERTIES COMPILE_FLAGS "${flags}")
      endforeach()
      target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
    endif()
    set(GTest_FOUND TRUE)
  else()
    message(WARNING "No GoogleTest source in ${HEXSYS_GTEST_SOURCE_DIR} (Debian: googletest)")
    set(GTest_FOUND FALSE)
  endif()
else()
  find_package(GTest)
endif()

# A cross build lists its tests when CTest runs them, through the emulator,
# so that it also builds where no emulator is installed.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_VERSION VERSION_LESS 3.18)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
