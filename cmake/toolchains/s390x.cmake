# Cross build for Linux on s390x with Debian's s390x-linux-gnu toolchain; tests run under
# qemu-s390x with the target's libraries from /usr/s390x-linux-gnu.
set(tarnlowProcessor s390x)
set(tarnlowTriple s390x-linux-gnu)
set(tarnlowQemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
