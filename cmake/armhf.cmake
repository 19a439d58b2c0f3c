# Cross build for the recorder's CPU: 32-bit ARM, hard-float (Debian armhf), with
# Debian's cross compilers and the armhf -dev packages installed through multiarch
# (dpkg --add-architecture armhf; libcurl4-openssl-dev:armhf, libmxml-dev:armhf, ...).
#
#   cmake -S . -B build/armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake \
#         -DUPDATE_HOST_MKPKG=build/gcc/tools/mkpkg
#
# Unit tests run under qemu-arm-static; the package tool (mkpkg) is not cross-built,
# the tests use the host build's (UPDATE_HOST_MKPKG).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_STRIP arm-linux-gnueabihf-strip CACHE FILEPATH "")

# Multiarch: the armhf libraries and headers live beside the host's under /usr, so the
# search stays rooted at / and CMAKE_LIBRARY_ARCHITECTURE picks the armhf folders.
# pkg-config reads only the armhf .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The device's CPU reads external data at any address, but nothing may rely on it.
# (64-bit file offsets are the project's own setting, not this file's.)
set(CMAKE_C_FLAGS_INIT "-Wcast-align=strict")
set(CMAKE_CXX_FLAGS_INIT "-Wcast-align=strict")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
