# The web relay against a direct fetch from nginx: empty cache and full cache (see
# bench/results/relay.md).
qnd_bench(relay_bench
  ${CMAKE_CURRENT_LIST_DIR}/RelayBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NginxPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp)
