# SPDX-License-Identifier: MIT
# Linux on IBM Z, big-endian, cross-compiled with g++-s390x-linux-gnu; the tests
# run under qemu-user (Debian: qemu-user).
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(HEXSYS_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../linux-cross.cmake)
