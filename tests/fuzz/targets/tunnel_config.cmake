velkor_add_fuzz(tunnel_config
  SOURCES TunnelConfigFuzz.cpp ${PROJECT_SOURCE_DIR}/src/tunnel/TunnelConfigs.cpp
          ${PROJECT_SOURCE_DIR}/src/tunnel/AppTunnelReplies.cpp
  LIBS velkor_core_base)
