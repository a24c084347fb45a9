# Cross build for Linux on i686 with Debian's i686-linux-gnu toolchain; tests run under
# qemu-i386 with the target's libraries from /usr/i686-linux-gnu.
set(tarnlowProcessor i686)
set(tarnlowTriple i686-linux-gnu)
set(tarnlowQemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
