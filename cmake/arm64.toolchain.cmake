# 64-bit ARM (arm64-v8a phones): scripts/build.sh arm64
set(QND_CROSS_TRIPLET aarch64-linux-gnu)
set(QND_CROSS_PROCESSOR aarch64)
set(QND_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
