# Run by cpack after it has built the Debian packages and before it copies them out
# (CPACK_POST_BUILD_SCRIPTS). A .deb is an ar archive whose member headers carry the
# modes of cpack's scratch files, which the umask of the build made; dpkg ignores them,
# but two builds under different umasks would differ. Each member's mode becomes 0644,
# as dpkg-deb writes it.
#
# ar: "!<arch>\n", then per member a 60-byte text header (name 16, time 12, owner 6,
# group 6, mode 8, size 10, "`\n") and the data, padded to an even length.
set(_mode_file ${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode)
file(WRITE ${_mode_file} "100644  ")
foreach(_deb ${CPACK_PACKAGE_FILES})
  file(READ ${_deb} _magic LIMIT 8 HEX)
  if(NOT _magic STREQUAL "213c617263683e0a")
    message(FATAL_ERROR "${_deb} is not an ar archive")
  endif()
  file(SIZE ${_deb} _size)
  set(_offset 8)
  while(_offset LESS _size)
    file(READ ${_deb} _header OFFSET ${_offset} LIMIT 60)
    string(SUBSTRING "${_header}" 48 10 _member_size)
    string(STRIP "${_member_size}" _member_size)
    if(NOT _member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${_deb}: no ar member header at ${_offset}")
    endif()
    math(EXPR _mode_offset "${_offset} + 40")
    execute_process(
      COMMAND dd of=${_deb} bs=1 seek=${_mode_offset} count=8 conv=notrunc status=none
      INPUT_FILE ${_mode_file} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${_deb}: cannot set the mode of the ar member at ${_offset}")
    endif()
    math(EXPR _offset "${_offset} + 60 + ${_member_size} + ${_member_size} % 2")
  endwhile()
endforeach()
