velkor_add_fuzz(transfer_names
  SOURCES TransferNamesFuzz.cpp ${PROJECT_SOURCE_DIR}/src/files/DownloadFiles.cpp
          ${PROJECT_SOURCE_DIR}/src/files/RemoteProtocol.cpp
  LIBS velkor_core_base)
