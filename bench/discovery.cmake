# Discovery at 10, 50, 200 and 500 scripted devices on up to 20 peer hosts on a bridge, against
# gssdp-discover in the same run (see bench/results/discovery.md).
qnd_bench(discovery_bench
  ${CMAKE_CURRENT_LIST_DIR}/DiscoveryBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeUpnpDevice.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GssdpDiscoverPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp)
