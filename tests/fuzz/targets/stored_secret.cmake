velkor_add_fuzz(stored_secret SOURCES StoredSecretFuzz.cpp LIBS velkor_core)
