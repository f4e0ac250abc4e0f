velkor_add_fuzz(wg_config SOURCES WgConfigFuzz.cpp LIBS velkor_native_parts)
