velkor_add_fuzz(edit_names SOURCES EditNamesFuzz.cpp ${PROJECT_SOURCE_DIR}/src/files/EditFiles.cpp LIBS velkor_core_base)
