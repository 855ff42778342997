# SPDX-License-Identifier: MIT
# WebAssembly (wasm32-wasi), the browser page's build: the core library,
# its unit tests and the module the page loads, compiled by clang 14 with
# wasi-libc and LLVM's libc++ for wasm32, all of one LLVM version (Debian:
# clang lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32); the tests
# run under Node.js (nodejs), whose WASI gives them their arguments,
# environment and standard streams.
#
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(HEXSYS_WASM ON)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# No try_compile makes a program: it would need the emulator.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Debian's clang also searches /usr/include and /usr/local/include for this
# target, where the machine's own headers would be found in place of
# wasi-libc's: only the wasm32 headers, behind clang's own.
set(HEXSYS_WASI_INCLUDE /usr/include/wasm32-wasi CACHE PATH "wasi-libc's headers")
set(flags "-nostdlibinc -isystem ${HEXSYS_WASI_INCLUDE}/c++/v1 -idirafter ${HEXSYS_WASI_INCLUDE}")
# Debian's libc++ for wasm32 has no exceptions (and no <filesystem>). Every
# engine that runs SIMD128 also has the bulk memory instructions, which
# copy a block at once where memcpy would loop.
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags} -fno-exceptions -msimd128 -mbulk-memory")
# --strip-debug, not --strip-all, which would drop the section that names
# the module's SIMD features (clang runs wasm-opt on the module where
# binaryen is installed, and that needs it). The stack comes first, so that
# an overflow traps instead of overwriting data, and holds 1 MiB, as the
# conversion's blocks (192 KiB) live on it in the tests, not the 64 KiB the
# linker gives. The include flags above are not used when linking: no fault.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--strip-debug -Wl,--stack-first -Wl,-z,stack-size=1048576 -Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR node --no-warnings ${CMAKE_CURRENT_LIST_DIR}/../../tests/support/run_wasi.mjs)
