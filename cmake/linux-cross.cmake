# SPDX-License-Identifier: MIT
# What every cross build for Linux shares; the toolchain file names the
# processor in HEXSYS_CROSS_PROCESSOR and includes this. g++-PROCESSOR-linux-gnu
# compiles, and the tests run under qemu-user (Debian: qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${HEXSYS_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${HEXSYS_CROSS_PROCESSOR}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${HEXSYS_CROSS_PROCESSOR}-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${HEXSYS_CROSS_PROCESSOR}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs, the tests too, run under qemu-user without the target's
# shared libraries and loader.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${HEXSYS_CROSS_PROCESSOR})
