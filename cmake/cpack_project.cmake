# Read by cpack (CPACK_PROJECT_CONFIG_FILE, see package.cmake). dpkg-shlibdeps takes the
# target architecture from the environment: in a cross build it then resolves the
# executable's libraries in that architecture's multiarch folders.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
