# One policy target carries the settings every target shares.
add_library(velkor_policy INTERFACE)
target_compile_features(velkor_policy INTERFACE cxx_std_20)
target_compile_options(velkor_policy INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(velkor_policy INTERFACE
  QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
if(VELKOR_FUZZ)
  # Everything a fuzz target links is instrumented for coverage and checked by ASan and UBSan.
  # vptr and function checks need RTTI of the uninstrumented Qt libraries, so they stay off.
  set(velkor_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr,function -fno-sanitize-recover=all)
  target_compile_options(velkor_policy INTERFACE ${velkor_sanitizers} -fsanitize=fuzzer-no-link
    -fno-omit-frame-pointer)
  target_link_options(velkor_policy INTERFACE ${velkor_sanitizers})
  target_compile_definitions(velkor_policy INTERFACE VELKOR_FUZZING=1)
endif()

# The App Tunnel's native tests once under AddressSanitizer (with UBSan) and once under
# ThreadSanitizer (scripts/sanitize-tunnel.sh): everything built is instrumented alike.
set(VELKOR_SANITIZE "" CACHE STRING "Build under a sanitizer: address (with undefined) or thread")
if(VELKOR_SANITIZE STREQUAL "address")
  target_compile_options(velkor_policy INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(velkor_policy INTERFACE -fsanitize=address,undefined)
elseif(VELKOR_SANITIZE STREQUAL "thread")
  target_compile_options(velkor_policy INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velkor_policy INTERFACE -fsanitize=thread)
elseif(NOT VELKOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELKOR_SANITIZE is address, thread or empty, not ${VELKOR_SANITIZE}")
endif()

# libvterm: Debian's package, or in the fuzz build its source compiled under the same sanitizers.
if(VELKOR_FUZZ AND VELKOR_VTERM_SOURCE)
  file(GLOB velkor_vterm_sources ${VELKOR_VTERM_SOURCE}/src/*.c)
  if(NOT velkor_vterm_sources OR NOT EXISTS ${VELKOR_VTERM_SOURCE}/src/encoding/DECdrawing.inc)
    message(FATAL_ERROR "VELKOR_VTERM_SOURCE=${VELKOR_VTERM_SOURCE} holds no libvterm source")
  endif()
  add_library(velkor_vterm STATIC ${velkor_vterm_sources})
  target_include_directories(velkor_vterm SYSTEM PUBLIC ${VELKOR_VTERM_SOURCE}/include)
  target_include_directories(velkor_vterm PRIVATE ${VELKOR_VTERM_SOURCE}/src)
  set_target_properties(velkor_vterm PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
  target_compile_options(velkor_vterm PRIVATE ${velkor_sanitizers} -fsanitize=fuzzer-no-link
    -fno-omit-frame-pointer -w)
  target_link_options(velkor_vterm INTERFACE ${velkor_sanitizers})
else()
  add_library(velkor_vterm INTERFACE)
  target_link_libraries(velkor_vterm INTERFACE PkgConfig::VTERM)
endif()

# Core: records, stores, logs and the native bridge. Links Qt6::Core, never widgets.
add_library(velkor_core STATIC)
target_include_directories(velkor_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velkor_core
  PUBLIC velkor_policy Qt6::Core Qt6::Concurrent QCoro6::Core nlohmann_json::nlohmann_json
  PRIVATE OpenSSL::Crypto)

# UI: everything that sees a widget.
add_library(velkor_ui STATIC)
target_link_libraries(velkor_ui PUBLIC velkor_core Qt6::Widgets Qt6::Svg Qt6::Network QCoro6::Network)
