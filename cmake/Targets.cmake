# One policy target carries the settings every target shares.
add_library(velkor_policy INTERFACE)
target_compile_features(velkor_policy INTERFACE cxx_std_20)
target_compile_options(velkor_policy INTERFACE -Wall -Wextra -Wpedantic)
# Only our own targets link the policy: Qt, QCoro and the other libraries come in as system headers,
# and the fuzz build's libvterm source is compiled without it.
if(VELKOR_WERROR)
  target_compile_options(velkor_policy INTERFACE -Werror)
endif()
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
# ThreadSanitizer (scripts/sanitize-tunnel.sh). The native library and whatever links it (its
# tests) are instrumented; the Qt layers the test peers stand on are not, and come from the cache.
set(VELKOR_SANITIZE "" CACHE STRING "Build under a sanitizer: address (with undefined) or thread")
add_library(velkor_sanitized INTERFACE)
if(VELKOR_SANITIZE STREQUAL "address")
  target_compile_options(velkor_sanitized INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(velkor_sanitized INTERFACE -fsanitize=address,undefined)
elseif(VELKOR_SANITIZE STREQUAL "thread")
  target_compile_options(velkor_sanitized INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velkor_sanitized INTERFACE -fsanitize=thread)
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
  set_target_properties(velkor_vterm PROPERTIES C_STANDARD 99 C_EXTENSIONS ON AUTOMOC OFF)
  target_compile_options(velkor_vterm PRIVATE ${velkor_sanitizers} -fsanitize=fuzzer-no-link
    -fno-omit-frame-pointer -w)
  target_link_options(velkor_vterm INTERFACE ${velkor_sanitizers})
else()
  add_library(velkor_vterm INTERFACE)
  target_link_libraries(velkor_vterm INTERFACE PkgConfig::VTERM)
endif()

# Core: records, stores, logs and the native bridge. Links Qt6::Core, never widgets.
# Its base holds what reads a file or a reply without a store or the native library (records and
# their JSON forms, the exported files, the logs, the reply reader): the fuzz targets link only that.
add_library(velkor_core_base STATIC)
add_library(velkor_core STATIC)
foreach(target velkor_core_base velkor_core)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC velkor_policy Qt6::Core Qt6::Concurrent QCoro6::Core
    nlohmann_json::nlohmann_json PRIVATE OpenSSL::Crypto)
endforeach()
target_link_libraries(velkor_core PUBLIC velkor_core_base)

# One static library per top folder, each linking only the libraries below it, so that an include
# against the layers fails to link. The folders' CMakeLists.txt add their sources.
# Shared widgets, dialogs, icons, theme application and the widget-level platform layers.
add_library(velkor_widgets STATIC)
target_link_libraries(velkor_widgets PUBLIC velkor_core Qt6::Widgets Qt6::Svg)
add_library(velkor_vault STATIC)
target_link_libraries(velkor_vault PUBLIC velkor_widgets)
add_library(velkor_settings STATIC)
target_link_libraries(velkor_settings PUBLIC velkor_widgets)
# The workspace and its session kinds; the terminal emulator is a library of its own below it.
add_library(velkor_sessions STATIC)
target_link_libraries(velkor_sessions PUBLIC velkor_widgets)
add_library(velkor_files STATIC)
target_link_libraries(velkor_files PUBLIC velkor_sessions)
add_library(velkor_tunnel STATIC)
target_link_libraries(velkor_tunnel PUBLIC velkor_widgets)
# The backend client, account, sync and update logic on Qt Core and Network, without a widget;
# velkor_cloud adds the dialogs and the sync page.
add_library(velkor_cloud_core STATIC)
target_link_libraries(velkor_cloud_core PUBLIC velkor_core Qt6::Network QCoro6::Network)
add_library(velkor_cloud STATIC)
target_link_libraries(velkor_cloud PUBLIC velkor_cloud_core velkor_widgets)
# The composition root knows every folder.
add_library(velkor_app STATIC)
target_link_libraries(velkor_app PUBLIC velkor_vault velkor_settings velkor_sessions velkor_files
  velkor_tunnel velkor_cloud)
