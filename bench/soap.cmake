# SOAP round trips and event latency against gmediarender and minidlna, side by side with a
# python raw-socket client, and action throughput against a canned-answer local peer
# (see bench/results/control.md).
qnd_bench(soap_bench
  ${CMAKE_CURRENT_LIST_DIR}/SoapBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ControlPeers.cpp)
