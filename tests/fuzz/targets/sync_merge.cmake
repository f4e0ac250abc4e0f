velkor_add_fuzz(sync_merge
  SOURCES SyncMergeFuzz.cpp ${PROJECT_SOURCE_DIR}/src/cloud/SyncRecords.cpp
          ${PROJECT_SOURCE_DIR}/src/cloud/BackendReply.cpp ${PROJECT_SOURCE_DIR}/src/cloud/SurrealText.cpp
  LIBS velkor_core_base)
