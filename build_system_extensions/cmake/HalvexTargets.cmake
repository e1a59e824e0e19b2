# One library per folder: include/ is public, src/ is private, tests/ is the
# folder's GoogleTest suite.

set(HALVEX_WARNINGS -Wall -Wextra)
if(HALVEX_WERROR)
  list(APPEND HALVEX_WARNINGS -Werror)
  # GCC 12 reports bounds it cannot prove inside libstdc++'s string copies
  # after inlining (false positives); they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND HALVEX_WARNINGS -Wno-error=array-bounds -Wno-error=stringop-overflow
         -Wno-error=restrict)
  endif()
endif()

if(HALVEX_SANITIZE)
  # pointer-overflow stays recoverable only so that ubsan.supp can name a
  # third-party header; halt_on_error stops at every other report.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fsanitize-recover=pointer-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(HALVEX_FUZZ)
  # Coverage instrumentation everywhere, so that the fuzzers see inside the
  # libraries; the test programs link as usual (the sanitizer runtime
  # answers the coverage hooks), the fuzzers add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# halvex_library(<name> [ALIAS <namespace::name>] [DEPS <targets>...]
#                [TEST_DEPS <targets>...])
# Every library gets a namespaced alias (by default quorvan::<name> less a
# "quorvan_" prefix); DEPS and TEST_DEPS use those names, so that a misspelt
# name fails at configure time instead of becoming a -l flag.
function(halvex_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT ARG_ALIAS)
    string(REGEX REPLACE "^quorvan_" "" short "${name}")
    set(ARG_ALIAS quorvan::${short})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${HALVEX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # Header-only folder.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(${ARG_ALIAS} ALIAS ${name})

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(BUILD_TESTING AND tests)
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                     ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    # Tests assign objects to themselves on purpose.
    target_compile_options(${name}_tests PRIVATE ${HALVEX_WARNINGS}
                           $<$<CXX_COMPILER_ID:Clang>:-Wno-self-assign-overloaded>)
    # The checkout, for tests that look at it: __FILE__ is relative when
    # ccache rewrites paths below its base folder.
    target_compile_definitions(${name}_tests PRIVATE HALVEX_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    # GoogleTest and gmock are a third of a test file's compile time.
    target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()

  # Fuzzers that need the library's private state live beside it.
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
  if(HALVEX_FUZZ)
    foreach(source ${fuzzers})
      get_filename_component(fuzzer ${source} NAME_WE)
      halvex_fuzzer(${fuzzer} ${source} ${name})
      target_include_directories(${fuzzer} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      set_target_properties(${fuzzer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    endforeach()
  endif()
endfunction()

# halvex_benchmark(<name> <source> [<libraries>...])
function(halvex_benchmark name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${HALVEX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark_main)
endfunction()

# halvex_fuzzer(<name> <source> [<libraries>...]); the sanitizers come from
# the HALVEX_FUZZ options above, the fuzzer's own main from -fsanitize=fuzzer.
function(halvex_fuzzer name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${HALVEX_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
