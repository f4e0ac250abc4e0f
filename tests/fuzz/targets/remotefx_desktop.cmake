velkor_add_fuzz(remotefx_desktop SOURCES RemoteFxDesktopFuzz.cpp LIBS velkor_native_impl PkgConfig::FREERDP)
target_include_directories(fuzz_remotefx_desktop SYSTEM PRIVATE ${FREERDP_INCLUDE_DIRS})
