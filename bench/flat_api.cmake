# Browse of minidlna's large container delivered as flat browse lists through the server
# functions, beside the server control point's own records (see bench/results/flat_api.md).
qnd_bench(flat_browse_bench
  ${CMAKE_CURRENT_LIST_DIR}/FlatBrowseBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MinidlnaPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MediaFiles.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ListedDevices.cpp)
