# Browse of a large container on minidlna through the server control point, against curl
# fetching the same SOAP answer plus a python parser of the same DIDL-Lite, and the parse alone
# against a pugixml reader and gupnp-av's DIDL-Lite parser (benchmark-only dependencies, Debian
# libpugixml-dev and libgupnp-av-1.0-dev; see bench/results/server_cp.md).
pkg_check_modules(QND_BENCH_GUPNP_AV QUIET gupnp-av-1.0 gobject-2.0 glib-2.0 libxml-2.0)
pkg_check_modules(QND_BENCH_PUGIXML QUIET pugixml)
if(NOT QND_BENCH_GUPNP_AV_FOUND OR NOT QND_BENCH_PUGIXML_FOUND)
  message(STATUS "gupnp-av or pugixml not found: server_cp_bench is not built")
  return()
endif()
qnd_bench(server_cp_bench
  ${CMAKE_CURRENT_LIST_DIR}/ServerCpBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerCpPeers.cpp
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
target_include_directories(server_cp_bench SYSTEM PRIVATE ${QND_BENCH_GUPNP_AV_INCLUDE_DIRS}
  ${QND_BENCH_PUGIXML_INCLUDE_DIRS})
target_link_libraries(server_cp_bench PRIVATE ${QND_BENCH_GUPNP_AV_LINK_LIBRARIES}
  ${QND_BENCH_PUGIXML_LINK_LIBRARIES})
