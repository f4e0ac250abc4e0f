velkor_add_fuzz(record_fields SOURCES RecordFieldsFuzz.cpp LIBS velkor_core)
