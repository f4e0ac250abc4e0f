velkor_add_fuzz(update_manifest
  SOURCES UpdateManifestFuzz.cpp ${PROJECT_SOURCE_DIR}/src/cloud/UpdateManifest.cpp
          ${PROJECT_SOURCE_DIR}/src/cloud/UpdateVersion.cpp
  LIBS velkor_core_base)
