# Every package here comes from Debian 12 and is installed by scripts/setup.sh.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Network Concurrent Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS stacktrace_backtrace)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
# The fuzz build may compile Debian's libvterm source itself (scripts/fetch-vterm-source.sh), so
# that ASan and UBSan see into the parser the terminal feeds; everything else links the package.
set(VELKOR_VTERM_SOURCE "" CACHE PATH "Unpacked libvterm 0.1.4 source the fuzz build compiles instrumented")
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(LIBTELNET REQUIRED IMPORTED_TARGET libtelnet)
pkg_check_modules(FREERDP REQUIRED IMPORTED_TARGET freerdp2 freerdp-client2 winpr2)
# The App Tunnel: libsodium for its ciphers, lwIP as its TCP/IP stack, built here from Debian's
# source package (velkor_native/src/tunnel/lwip), which the configure step fetches once into a
# cache outside the clone unless a folder is given.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
set(VELKOR_LWIP_SOURCE "" CACHE PATH "Unpacked and patched lwIP 2.1.3 source (scripts/fetch-lwip-source.sh)")
file(GLOB velkor_lwip_patches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/velkor_native/src/tunnel/lwip/patches/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velkor_lwip_patches}
  ${PROJECT_SOURCE_DIR}/scripts/fetch-lwip-source.sh)
if(VELKOR_LWIP_SOURCE)
  set(VELKOR_LWIP_TREE ${VELKOR_LWIP_SOURCE})
else()
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-lwip-source.sh
    OUTPUT_VARIABLE VELKOR_LWIP_TREE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE velkor_lwip_fetched)
  if(NOT velkor_lwip_fetched EQUAL 0)
    message(FATAL_ERROR "scripts/fetch-lwip-source.sh could not fetch lwIP's source (see above)")
  endif()
endif()
if(NOT EXISTS ${VELKOR_LWIP_TREE}/src/core/tcp_out.c)
  message(FATAL_ERROR "${VELKOR_LWIP_TREE} holds no lwIP source")
endif()
if(VELKOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELKOR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
