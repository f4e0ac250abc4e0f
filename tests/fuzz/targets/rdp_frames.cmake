velkor_add_fuzz(rdp_frames SOURCES RdpFrameFuzz.cpp ${PROJECT_SOURCE_DIR}/src/sessions/rdp/RdpFrame.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/LocalRdpTextureChannel.cpp ${PROJECT_SOURCE_DIR}/src/platform/RdpTextureChannel.h
  ${PROJECT_SOURCE_DIR}/src/platform/ScaledPicture.cpp
  LIBS Qt6::Gui)
target_include_directories(fuzz_rdp_frames PRIVATE ${PROJECT_SOURCE_DIR}/src)
