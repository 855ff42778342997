# SPDX-License-Identifier: MIT
# Linux on 64-bit ARM (char is unsigned, no SSE2), cross-compiled with g++-aarch64-linux-gnu; the tests
# run under qemu-user (Debian: qemu-user).
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(HEXSYS_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
