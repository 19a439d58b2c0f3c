# Debian packages (cpack, or the build target "package"): "nvr-update" holds the
# component runtime for the build's architecture, "nvr-update-tools" the component
# tools (host builds only). Run-time dependencies come from dpkg-shlibdeps; libcurl and
# libcrypto are opened on first use, so the executable does not name them and they are
# recommended instead: without them only the cloud transport and the signature check are
# missing.
set(UPDATE_DEB_RECOMMENDS "libcurl4, libssl3" CACHE STRING
  "Debian packages recommended by nvr-update: those holding UPDATE_CURL_SONAME and UPDATE_CRYPTO_LIBRARY")
set(UPDATE_DEB_MAINTAINER "Recorder firmware <firmware@localhost>" CACHE STRING
  "Maintainer field of the Debian packages")

# One version: the one the tool reports.
file(STRINGS ${CMAKE_SOURCE_DIR}/front/version_report.h _update_version REGEX "UPDATE_TOOL_VERSION = ")
string(REGEX REPLACE ".*\"v([^\"]+)\".*" "\\1" _update_version "${_update_version}")

# The packages' architecture is the target's; a cross build names it after its triplet.
set(_deb_arch "")
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(DPKG_ARCHITECTURE)
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  else()
    execute_process(COMMAND ${DPKG_ARCHITECTURE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(_deb_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_deb_arch})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nvr-update)
set(CPACK_PACKAGE_VERSION ${_update_version})
set(CPACK_PACKAGE_CONTACT "${UPDATE_DEB_MAINTAINER}")
# A Debian package installs under /usr, whatever the build tree's own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime)
if(TARGET mkpkg AND NOT CMAKE_CROSSCOMPILING)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME nvr-update)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "${UPDATE_DEB_RECOMMENDS}")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "firmware update tool of the network video recorder
update fetches an update package (Program.bin) by TFTP, FTP, HTTP or from a
local folder, checks it and writes its images into the flash partitions;
flashcp and flash_eraseall are applets of the same executable.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME nvr-update-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "package tool of the network video recorder's update
mkpkg builds, signs, inspects and verifies update packages (Program.bin).")
# Both packages come from one source, as Debian sees it (the changelog names it).
set(CPACK_DEBIAN_TOOLS_PACKAGE_SOURCE nvr-update)

# What lintian asks of a package beyond the install: stripped programs (with the
# build's strip, the cross one in a cross build), and from packaging/: the copyright
# file, the changelog, the lintian overrides, compressed manual pages and folders 0755
# whatever the umask (deb_stage.cmake). Reproducible: time stamps from
# SOURCE_DATE_EPOCH, which is the last commit's time unless set (deb_epoch.cmake, read
# when cpack runs, so a tree configured before a commit still packages with that
# commit's time), and the archive's member modes fixed (deb_ar_modes.cmake).
set(CPACK_STRIP_FILES ON)
set(CPACK_UPDATE_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_UPDATE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/deb_epoch.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_ar_modes.cmake)
include(CPack)

# Reproducible programs: the debug information names the source and build folders, and
# the build ID that stays in a stripped program is a hash over it; with the folders
# mapped away, one commit builds the same bytes in any checkout and build folder. For
# the targets of the packaged programs (this folder's and tools/). Of two maps that
# match, GCC (and clang from 15) takes the later one: the build folder may lie inside
# the source folder.
set(_update_prefix_maps
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
set(_update_packaged_dirs ${CMAKE_SOURCE_DIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
  list(APPEND _update_packaged_dirs ${CMAKE_SOURCE_DIR}/tools)
endif()
foreach(_dir ${_update_packaged_dirs})
  get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${_target} PRIVATE ${_update_prefix_maps})
    endif()
  endforeach()
endforeach()
