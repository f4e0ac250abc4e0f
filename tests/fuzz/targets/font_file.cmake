velkor_add_fuzz(font_file SOURCES FontFileFuzz.cpp LIBS velkor_core Qt6::Gui)
