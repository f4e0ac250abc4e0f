velkor_add_fuzz(json_reader SOURCES JsonReaderFuzz.cpp LIBS velkor_core_base)
