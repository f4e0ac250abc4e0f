velkor_add_fuzz(terminal SOURCES TerminalFuzz.cpp LIBS velkor_terminal)
