# Cross builds (cmake/armhf.cmake): the package tool is a host tool, so it is not built
# for the target. Tests and device scenarios that make packages use the host build's
# mkpkg, given as UPDATE_HOST_MKPKG and copied to tools/mkpkg of this tree (the place
# the sandbox tests look for it).
set(UPDATE_HOST_MKPKG "" CACHE FILEPATH "mkpkg of a host build, used by the cross build's tests")
if(UPDATE_HOST_MKPKG)
  get_filename_component(_host_mkpkg "${UPDATE_HOST_MKPKG}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tools/mkpkg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
    COMMAND ${CMAKE_COMMAND} -E copy ${_host_mkpkg} ${CMAKE_BINARY_DIR}/tools/mkpkg
    DEPENDS ${_host_mkpkg})
  add_custom_target(host_mkpkg ALL DEPENDS ${CMAKE_BINARY_DIR}/tools/mkpkg)
  add_executable(mkpkg IMPORTED GLOBAL)
  set_target_properties(mkpkg PROPERTIES IMPORTED_LOCATION ${_host_mkpkg})
endif()
