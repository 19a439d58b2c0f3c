# Read by cpack before it builds the Debian packages (CPACK_PROJECT_CONFIG_FILE): the
# packages' time stamps (archive members, files, the changelog's date) come from
# SOURCE_DATE_EPOCH, so that two builds of one commit give the same bytes. Unless the
# caller sets it, it is the time of the last commit of the source tree; in a tree
# without git history, the time of the file that holds the version.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(_epoch "")
  find_program(_git git)
  if(_git)
    # The tree may belong to another user than the one packaging it; git refuses such
    # a tree unless told that it is trusted, and this is the tree being built anyway.
    execute_process(
      COMMAND ${_git} -c safe.directory=${CPACK_UPDATE_SOURCE_DIR}
              -C ${CPACK_UPDATE_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CPACK_UPDATE_SOURCE_DIR}/front/version_report.h _epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${_epoch})
endif()
