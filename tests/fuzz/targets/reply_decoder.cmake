velkor_add_fuzz(reply_decoder SOURCES ReplyDecoderFuzz.cpp LIBS velkor_core)
