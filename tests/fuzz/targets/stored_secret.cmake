# Every well-formed value costs a key derivation of 100,000 rounds, a second or more under the
# sanitizers on a loaded machine: a slow input is not a hang here.
velkor_add_fuzz(stored_secret SOURCES StoredSecretFuzz.cpp LIBS velkor_core_base FLAGS -timeout=120)
