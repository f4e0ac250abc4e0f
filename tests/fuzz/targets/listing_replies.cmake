velkor_add_fuzz(listing_replies
  SOURCES ListingRepliesFuzz.cpp ${PROJECT_SOURCE_DIR}/src/files/RemoteEntry.cpp
          ${PROJECT_SOURCE_DIR}/src/files/EntryText.cpp ${PROJECT_SOURCE_DIR}/src/widgets/FormatBytes.cpp
          ${PROJECT_SOURCE_DIR}/src/widgets/PlainText.cpp
  LIBS velkor_core_base)
