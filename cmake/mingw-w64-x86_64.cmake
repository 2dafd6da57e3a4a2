# SPDX-FileCopyrightText: 2026 The audiolist authors
# SPDX-License-Identifier: MIT

# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR ${mingw_triplet}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${mingw_triplet}-ranlib CACHE FILEPATH "Ranlib")

# Libraries and headers come from the MinGW sysroot and from the prefix of the
# libraries built for it (AUDIOLIST_MINGW_DEPS), never from the build machine's /usr.
set(AUDIOLIST_MINGW_DEPS "" CACHE PATH "Install prefix of libxml2 and libcurl built for MinGW")
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${AUDIOLIST_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's MinGW zlib ships an import library too; the static one keeps zlib1.dll away.
set(ZLIB_USE_STATIC_LIBS ON)

# One self-contained executable: the C++ runtime, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine when a build needs to run one.
find_program(wine_program NAMES wine wine64)
if(wine_program)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_program})
endif()
