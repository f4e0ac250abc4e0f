velkor_add_fuzz(carried_tcp SOURCES CarriedTcpFuzz.cpp LIBS velkor_native_parts FLAGS -timeout=60)
