# aarch64-linux-gnu.cmake: cross-building build-arm64/pyramid for 64-bit Arm
# Linux, on a Debian machine of another architecture. The preset `arm64`
# uses it.
# It uses Debian's cross compiler (packages gcc-aarch64-linux-gnu and
# g++-aarch64-linux-gnu). It builds against the arm64 development packages,
# installed beside the machine's own (dpkg --add-architecture arm64;
# scripts/lib.sh installs them).
# The program is built as the machine's own build is, with the same warnings
# and hardening. Only the compiler changes, and where libraries, headers and
# .pc files are looked for.
#
# Built programs run on this machine under qemu-user (package qemu-user),
# with the multiarch arm64 libraries and their loader
# /lib/ld-linux-aarch64.so.1. CMake's tests and the arm64 end-to-end
# scenarios run them so.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PYRAMID_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PYRAMID_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PYRAMID_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${PYRAMID_CROSS_TRIPLET}-strip)
# Multiarch: libraries and CMake packages under /usr/lib/aarch64-linux-gnu,
# and never the machine's own under /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${PYRAMID_CROSS_TRIPLET})
# Without -L: a sysroot of the cross toolchain's (/usr/aarch64-linux-gnu)
# would load its own loader beside the multiarch libc, and every child the
# program forks then spins.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# The arm64 .pc files only; the architecture-independent ones (wayland's
# protocols, say) are shared.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PYRAMID_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
# The .deb's Architecture field (packaging/CMakeLists.txt): CPack would ask
# dpkg, which answers with the machine's.
set(PYRAMID_DEBIAN_ARCHITECTURE arm64)
