# The streaming engine's file server against nginx: one 1 GiB stream, 64 clients on 16 MiB,
# 4 KiB responses and idle connections (see bench/results/streaming.md).
qnd_bench(streaming_server_bench
  ${CMAKE_CURRENT_LIST_DIR}/StreamingServerBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NginxPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp)
