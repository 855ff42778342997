# SPDX-License-Identifier: MIT
# clang with LLVM's libc++, the standard library of macOS and the BSDs, on
# Linux (Debian: clang, libc++-dev, libc++abi-dev).
#
#   cmake -S . -B build-libcxx -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/clang-libc++.cmake
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
