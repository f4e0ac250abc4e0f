velkor_add_fuzz(host_stats SOURCES HostStatsFuzz.cpp LIBS velkor_native_impl)
