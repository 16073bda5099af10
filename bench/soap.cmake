# SOAP round trips and event latency against gmediarender and minidlna, side by side with a
# python raw-socket client, and action throughput against a canned-answer local peer
# (see bench/results/control.md).
qnd_bench(soap_bench
  ${CMAKE_CURRENT_LIST_DIR}/SoapBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakePeers.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GmediarenderPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MinidlnaPeer.cpp)
