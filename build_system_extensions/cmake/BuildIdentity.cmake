# The build's identity, fixed at configure time: the checkout's commit hash
# and the build id (build date, "_", first ten digits of the hash). Outside a
# git checkout the hash is all zeros. A new commit reconfigures, so the
# identity follows the checkout.
function(halvex_build_identity output)
  set(hash "0000000000000000000000000000000000000000")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --verify HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE head
      RESULT_VARIABLE failed
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND head MATCHES "^[0-9a-f]+$")
      string(SUBSTRING "${head}" 0 40 hash)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE gitDir
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE branch
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(file HEAD packed-refs ${branch})
        if(EXISTS "${gitDir}/${file}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${gitDir}/${file}")
        endif()
      endforeach()
    endif()
  endif()
  # Honours SOURCE_DATE_EPOCH for reproducible builds.
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  string(SUBSTRING "${hash}" 0 10 short)
  set(HALVEX_BUILD_COMMIT_HASH "${hash}")
  set(HALVEX_BUILD_ID "${date}_${short}")
  configure_file(${PROJECT_SOURCE_DIR}/build_system_extensions/generators/BuildIdentity.h.in
                 ${output} @ONLY)
endfunction()
