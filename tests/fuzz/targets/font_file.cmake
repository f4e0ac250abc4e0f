velkor_add_fuzz(font_file SOURCES FontFileFuzz.cpp LIBS velkor_core_base Qt6::Gui)
