# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# Cross-compiling for 64-bit ARM Linux with Debian's cross toolchain
# (crossbuild-essential-arm64) and the arm64 libraries of the same archive,
# installed beside the build machine's own (dpkg --add-architecture arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(arm64_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${arm64_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${arm64_triplet}-g++)
# Debian's multiarch directories: /usr/lib/aarch64-linux-gnu and
# /usr/include/aarch64-linux-gnu, under the build machine's own root.
set(CMAKE_LIBRARY_ARCHITECTURE ${arm64_triplet})

# Libraries, headers and package configurations for arm64 only; the programs
# run at build time (pkg-config, gzip) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${arm64_triplet} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the arm64 .pc files alone, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${arm64_triplet}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Programs built here run under qemu-user when a build or a test needs to run
# one. The loader they name, /lib/ld-linux-aarch64.so.1, comes with libc6:arm64,
# on which every arm64 library depends, so qemu needs no other root (-L).
find_program(qemu_aarch64_program qemu-aarch64)
if(qemu_aarch64_program)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_aarch64_program})
endif()
