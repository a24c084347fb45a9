# Cross build for Linux on aarch64 with Debian's aarch64-linux-gnu toolchain; tests run under
# qemu-aarch64 with the target's libraries from /usr/aarch64-linux-gnu.
set(tarnlowProcessor aarch64)
set(tarnlowTriple aarch64-linux-gnu)
set(tarnlowQemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
