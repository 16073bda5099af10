# Cross build with Debian's cross compilers (g++-<triplet>), included by the processor's
# toolchain file after it sets QND_CROSS_TRIPLET, QND_CROSS_PROCESSOR and QND_CROSS_QEMU.
# The libraries for the foreign processor (Boost) come from the sysroot that
# scripts/cross-sysroot.sh unpacks, named by QND_CROSS_SYSROOT; the C and C++ runtimes are the
# cross compiler's own, under /usr/<triplet>. Programs built here run on this machine through
# qemu-user (CMAKE_CROSSCOMPILING_EMULATOR), which ctest and the test discovery use.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QND_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${QND_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${QND_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QND_CROSS_TRIPLET}-g++)

if(NOT QND_CROSS_SYSROOT)
  set(QND_CROSS_SYSROOT $ENV{QND_CROSS_SYSROOT})
endif()
if(NOT QND_CROSS_SYSROOT)
  message(FATAL_ERROR "QND_CROSS_SYSROOT is not set (scripts/build.sh ${QND_CROSS_PROCESSOR} sets it)")
endif()
# The test compilations of CMake's checks read this file again and need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QND_CROSS_SYSROOT)

set(QND_CROSS_RUNTIME /usr/${QND_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${QND_CROSS_SYSROOT} ${QND_CROSS_RUNTIME})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QND_CROSS_QEMU_PATH ${QND_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(NOT QND_CROSS_QEMU_PATH)
  message(FATAL_ERROR "${QND_CROSS_QEMU} not found (Debian package qemu-user-static)")
endif()
# -L: the foreign dynamic loader and C runtime; Boost is found through the programs' run path.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QND_CROSS_QEMU_PATH} -L ${QND_CROSS_RUNTIME})
