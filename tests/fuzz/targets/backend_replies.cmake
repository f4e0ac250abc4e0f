velkor_add_fuzz(backend_replies
  SOURCES BackendRepliesFuzz.cpp ${PROJECT_SOURCE_DIR}/src/cloud/BackendReply.cpp
          ${PROJECT_SOURCE_DIR}/src/cloud/SurrealText.cpp
  LIBS velkor_core_base)
