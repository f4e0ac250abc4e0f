velkor_add_fuzz(rdp_paint SOURCES RdpPaintFuzz.cpp LIBS velkor_native_impl PkgConfig::FREERDP)
target_include_directories(fuzz_rdp_paint SYSTEM PRIVATE ${FREERDP_INCLUDE_DIRS})
