# The content server against nginx and minidlna: one 1 GiB file, a single stream, 64 range
# readers and the time to the first byte of a ranged request (see bench/results/content_server.md).
qnd_bench(content_server_bench
  ${CMAKE_CURRENT_LIST_DIR}/ContentServerBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NginxPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MinidlnaPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp)
