# Run by cpack after it has installed each package's component into its staging folder
# and before it builds the packages (CPACK_PRE_BUILD_SCRIPTS). Adds what a Debian
# package carries beside the install: its copyright file and changelog under
# /usr/share/doc/PACKAGE, its lintian overrides, and manual pages compressed as Debian
# wants them. These stay out of the install itself: a firmware image takes the
# component runtime without them.
#
# gzip -9n: the best compression (lintian checks it) and no name or time in the header,
# so the bytes depend on the content only.
find_program(_gzip gzip REQUIRED)

function(_deb_gzip file)
  execute_process(COMMAND ${_gzip} -9nf ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# The changelog's date (in the format of Debian changelogs) and the copyright's year;
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH (packaging/deb_epoch.cmake sets it).
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP DEB_YEAR "%Y" UTC)
set(DEB_SOURCE ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
set(DEB_VERSION ${CPACK_PACKAGE_VERSION})
set(DEB_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
file(READ ${CPACK_UPDATE_PACKAGING_DIR}/changelog.in _changelog)
string(CONFIGURE "${_changelog}" _changelog @ONLY)
file(READ ${CPACK_UPDATE_PACKAGING_DIR}/copyright.in _copyright)
string(CONFIGURE "${_copyright}" _copyright @ONLY)

foreach(_component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${_component} _upper)
  set(_package ${CPACK_DEBIAN_${_upper}_PACKAGE_NAME})
  set(_root ${CPACK_TEMPORARY_DIRECTORY}/${_component})
  if(NOT _package OR NOT IS_DIRECTORY ${_root})
    message(FATAL_ERROR "no staging folder for component ${_component} (${_root})")
  endif()

  set(_doc ${_root}/usr/share/doc/${_package})
  file(MAKE_DIRECTORY ${_doc})
  file(WRITE ${_doc}/copyright "${_copyright}")
  # A native package (its version has no Debian revision) names it changelog.gz.
  file(WRITE ${_doc}/changelog "${_changelog}")
  _deb_gzip(${_doc}/changelog)

  # Lintian overrides: packaging/lintian/PACKAGE when a package needs its own (a
  # comment line with the reason above each), and the placeholder maintainer's.
  set(_overrides "")
  if(EXISTS ${CPACK_UPDATE_PACKAGING_DIR}/lintian/${_package})
    file(READ ${CPACK_UPDATE_PACKAGING_DIR}/lintian/${_package} _overrides)
  endif()
  if(DEB_MAINTAINER MATCHES "@localhost(\\.localdomain)?>")
    string(APPEND _overrides
      "# The default Maintainer is a placeholder; a firmware build names its own (UPDATE_DEB_MAINTAINER).\n"
      "${_package}: bogus-mail-host\n"
      "# The changelog's entry is signed by the same placeholder.\n"
      "${_package}: bogus-mail-host-in-debian-changelog\n")
  endif()
  if(_overrides)
    file(MAKE_DIRECTORY ${_root}/usr/share/lintian/overrides)
    file(WRITE ${_root}/usr/share/lintian/overrides/${_package} "${_overrides}")
  endif()

  file(GLOB_RECURSE _pages LIST_DIRECTORIES false ${_root}/usr/share/man/*)
  foreach(_page ${_pages})
    if(NOT _page MATCHES "\\.gz$" AND NOT IS_SYMLINK ${_page})
      _deb_gzip(${_page})
    endif()
  endforeach()

  # Modes as Debian wants them, whatever the umask of the build: every folder 0755
  # (cpack makes some itself), the files added here 0644; the install's own files
  # carry the modes of its rules.
  file(GLOB_RECURSE _paths LIST_DIRECTORIES true ${_root}/*)
  foreach(_path ${_paths})
    if(IS_DIRECTORY ${_path} AND NOT IS_SYMLINK ${_path})
      file(CHMOD ${_path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  file(GLOB_RECURSE _added LIST_DIRECTORIES false
    ${_doc}/* ${_root}/usr/share/lintian/* ${_root}/usr/share/man/*.gz)
  foreach(_path ${_added})
    if(NOT IS_SYMLINK ${_path})
      file(CHMOD ${_path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endforeach()
