# Discovery: time from the first M-SEARCH to the last "added" notice for 50 scripted devices in
# namespaces on a bridge plus minidlna and gmediarender, against gssdp-discover in the same run
# (see bench/results/discovery.md).
qnd_bench(discovery_bench
  ${CMAKE_CURRENT_LIST_DIR}/DiscoveryBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeUpnpDevice.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GssdpDiscoverPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MinidlnaPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GmediarenderPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakePeers.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp)
