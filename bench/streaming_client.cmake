# The streaming engine's asynchronous and blocking clients against curl: 1 GiB from nginx
# (see bench/results/streaming.md).
qnd_bench(streaming_client_bench
  ${CMAKE_CURRENT_LIST_DIR}/StreamingClientBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NginxPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp)
