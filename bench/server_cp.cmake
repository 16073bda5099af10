# Browse of a large container on minidlna through the server control point, against curl
# fetching the same SOAP answer plus a python parser of the same DIDL-Lite (see
# bench/results/server_cp.md).
qnd_bench(server_cp_bench
  ${CMAKE_CURRENT_LIST_DIR}/ServerCpBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MinidlnaPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MediaFiles.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ListedDevices.cpp)
