# Device list: time from the start to the last of 500 scripted renderers and media servers
# announced, beside discovery alone in the same run, and heap per listed device (see
# bench/results/device_list.md).
qnd_bench(device_list_bench
  ${CMAKE_CURRENT_LIST_DIR}/DeviceListBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeUpnpDevice.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ScriptedDescription.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp)
