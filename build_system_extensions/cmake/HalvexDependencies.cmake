# Third-party packages, all from Debian 12. Found once here so every folder
# links the same imported targets.
find_package(Threads REQUIRED)
find_package(Iconv REQUIRED)                                  # Iconv::Iconv (part of glibc)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NANOMSG REQUIRED IMPORTED_TARGET nanomsg)   # PkgConfig::NANOMSG
find_package(spdlog 1.10 REQUIRED)                            # spdlog::spdlog (brings fmt::fmt)
find_package(Boost 1.74 REQUIRED COMPONENTS program_options filesystem python311)
find_package(OpenSSL 3 REQUIRED)                              # OpenSSL::Crypto
find_package(ZLIB REQUIRED)                                   # ZLIB::ZLIB
find_package(SQLite3 REQUIRED)                                # SQLite::SQLite3
find_package(uriparser 0.9 CONFIG REQUIRED)                  # uriparser::uriparser
find_package(RapidJSON REQUIRED)                              # headers only, no target
# Development.Embed only: asking for the interpreter picks whatever python3
# comes first on PATH, whose headers need not match Debian's Boost.Python.
find_package(Python3 3.11 REQUIRED COMPONENTS Development.Embed)  # Python3::Python

# The interpreter that matches the library found (never the one first on
# PATH), with its standard-library and lib-dynload folders.
get_filename_component(_python_prefix "${Python3_INCLUDE_DIRS}/../.." ABSOLUTE)
set(_python_version "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
set(HALVEX_PYTHON_EXECUTABLE "${_python_prefix}/bin/python${_python_version}")
set(HALVEX_PYTHON_STDLIB "${_python_prefix}/lib/python${_python_version}")
set(HALVEX_PYTHON_DYNLOAD "${HALVEX_PYTHON_STDLIB}/lib-dynload")
if(EXISTS "${HALVEX_PYTHON_EXECUTABLE}")
  execute_process(
    COMMAND "${HALVEX_PYTHON_EXECUTABLE}" -I -S -c
            "import sysconfig; print(sysconfig.get_path('stdlib')); print(sysconfig.get_config_var('DESTSHARED'))"
    OUTPUT_VARIABLE _python_paths RESULT_VARIABLE _python_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_python_result EQUAL 0)
    string(REPLACE "\n" ";" _python_paths "${_python_paths}")
    list(GET _python_paths 0 HALVEX_PYTHON_STDLIB)
    list(GET _python_paths 1 HALVEX_PYTHON_DYNLOAD)
  endif()
endif()

if(BUILD_TESTING OR HALVEX_BENCH)
  find_package(ICU REQUIRED COMPONENTS uc)  # the reference the tests and benchmarks compare with
endif()
if(BUILD_TESTING OR HALVEX_BENCH)
  find_package(GTest REQUIRED)  # the test-support target builds on it
  include(GoogleTest)
endif()
if(HALVEX_BENCH)
  find_package(benchmark REQUIRED)
endif()
