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
find_package(RapidJSON REQUIRED)                              # headers only, no target
# Development.Embed only: asking for the interpreter picks whatever python3
# comes first on PATH, whose headers need not match Debian's Boost.Python.
find_package(Python3 3.11 REQUIRED COMPONENTS Development.Embed)  # Python3::Python

if(BUILD_TESTING OR HALVEX_BENCH)
  find_package(ICU REQUIRED COMPONENTS uc)  # the reference the tests and benchmarks compare with
endif()
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(HALVEX_BENCH)
  find_package(benchmark REQUIRED)
endif()
