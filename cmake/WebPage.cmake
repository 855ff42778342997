# SPDX-License-Identifier: MIT
# The browser page (web/): the core built as WebAssembly by a build of its
# own with cmake/toolchains/wasm32-wasi.cmake, and the page's two forms made
# around the module by web/build_page.mjs:
#   BUILD/web/        the folder to serve
#   BUILD/hexsys.html the same page in one file, also for opening from disk
# HEXSYS_WEB_PAGE=AUTO builds it where the WebAssembly toolchain and Node.js
# are installed (Debian: clang lld wasi-libc libc++-dev-wasm32
# libclang-rt-dev-wasm32 nodejs), ON insists on it.
set(HEXSYS_WEB_PAGE AUTO CACHE STRING "Build the browser page: ON, OFF or AUTO (where its tools are installed)")
set(HEXSYS_WASI_SYSROOT_LIBRARIES /usr/lib/wasm32-wasi CACHE PATH "wasi-libc's and libc++'s libraries for wasm32")

find_program(HEXSYS_NODE NAMES node nodejs)
find_program(HEXSYS_WASM_CLANG clang++)
find_program(HEXSYS_WASM_LD wasm-ld)
set(web_tools_missing "")
foreach(tool HEXSYS_NODE HEXSYS_WASM_CLANG HEXSYS_WASM_LD)
  if(NOT ${tool})
    list(APPEND web_tools_missing ${tool})
  endif()
endforeach()
foreach(library libc.a libc++.a)
  if(NOT EXISTS ${HEXSYS_WASI_SYSROOT_LIBRARIES}/${library})
    list(APPEND web_tools_missing ${library})
  endif()
endforeach()

set(HEXSYS_WEB_PAGE_BUILT OFF)
if(HEXSYS_WEB_PAGE STREQUAL "AUTO" AND web_tools_missing)
  message(STATUS "The browser page is not built, for want of ${web_tools_missing} "
                 "(Debian: clang lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 nodejs)")
elseif(HEXSYS_WEB_PAGE AND web_tools_missing)
  message(FATAL_ERROR "HEXSYS_WEB_PAGE is on, but ${web_tools_missing} cannot be found "
                      "(Debian: clang lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 nodejs)")
elseif(HEXSYS_WEB_PAGE)
  set(HEXSYS_WEB_PAGE_BUILT ON)
endif()
# The page's tests (web/tests/) run in a browser beside the native program,
# so a cross build leaves them out; where anything they need is missing,
# they say what and count as skipped.
set(page_tests OFF)
if(HEXSYS_BUILD_TESTS AND GTest_FOUND AND NOT CMAKE_CROSSCOMPILING)
  set(page_tests ON)
endif()
if(NOT HEXSYS_WEB_PAGE_BUILT)
  if(page_tests)
    add_test(NAME web_page COMMAND bash -c "echo 'skipped: the browser page is not built (see cmake/WebPage.cmake)'; exit 77")
    set_tests_properties(web_page PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  return()
endif()

# The module, by a build of its own, whatever this one's compiler and
# flags: the flags a packager gives for this machine (dpkg-buildflags,
# say) would not fit WebAssembly.
include(ExternalProject)
set(module_build ${PROJECT_BINARY_DIR}/wasm)
set(module ${module_build}/web/hexsys.wasm)
set(module_layout ${module_build}/web/module_layout.js)
ExternalProject_Add(web_module
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${module_build}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS
    ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G "${CMAKE_GENERATOR}"
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/wasm32-wasi.cmake
    -DCMAKE_BUILD_TYPE=Release -DHEXSYS_BUILD_TESTS=OFF -DHEXSYS_WERROR=${HEXSYS_WERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${module} ${module_layout})

file(GLOB page_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.js ${PROJECT_SOURCE_DIR}/web/*.mjs
     ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css)
set(HEXSYS_WEB_PAGE_FOLDER ${PROJECT_BINARY_DIR}/web)
set(HEXSYS_WEB_PAGE_FILE ${PROJECT_BINARY_DIR}/hexsys.html)
add_custom_command(OUTPUT ${HEXSYS_WEB_PAGE_FILE} ${HEXSYS_WEB_PAGE_FOLDER}/index.html
  COMMAND ${HEXSYS_NODE} ${PROJECT_SOURCE_DIR}/web/build_page.mjs ${module} ${module_layout} ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}
  DEPENDS web_module ${module} ${module_layout} ${page_sources}
  COMMENT "Making the browser page")
add_custom_target(web_page ALL DEPENDS ${HEXSYS_WEB_PAGE_FILE} ${HEXSYS_WEB_PAGE_FOLDER}/index.html)

if(page_tests)
  add_test(NAME web_page COMMAND ${HEXSYS_NODE} ${PROJECT_SOURCE_DIR}/web/tests/run.mjs)
  set_tests_properties(web_page PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${HEXSYS_TEST_TIMEOUT}
    ENVIRONMENT "HEXSYS_PAGE_FOLDER=${HEXSYS_WEB_PAGE_FOLDER};HEXSYS_PAGE_FILE=${HEXSYS_WEB_PAGE_FILE};HEXSYS_BINARY=$<TARGET_FILE:hexsys>;HEXSYS_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endif()

# The single file is what gets installed: the Windows release holds it
# beside the program, other systems keep it with the program's data.
if(WIN32)
  install(FILES ${HEXSYS_WEB_PAGE_FILE} DESTINATION .)
else()
  include(GNUInstallDirs)
  install(FILES ${HEXSYS_WEB_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/hexsys)
endif()
