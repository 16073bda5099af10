# 32-bit ARM with hardware floating point (armeabi-v7a phones): scripts/build.sh armhf
set(QND_CROSS_TRIPLET arm-linux-gnueabihf)
set(QND_CROSS_PROCESSOR arm)
set(QND_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
# GCC notes that 32-bit ARM passes some structures differently since GCC 7.1; everything here
# is built by the one compiler, so the note says nothing about this build.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
