# SOAP round trips and event latency against gmediarender and minidlna, side by side with
# libupnp's control point (Debian libupnp-dev) and a python raw-socket client, and action
# throughput against a canned-answer local peer (see bench/results/control.md).
pkg_check_modules(QND_LIBUPNP QUIET libupnp)
if(NOT QND_LIBUPNP_FOUND)
  message(STATUS "libupnp not found: soap_bench is not built")
  return()
endif()
qnd_bench(soap_bench
  ${CMAKE_CURRENT_LIST_DIR}/SoapBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibupnpClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakePeers.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GmediarenderPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MinidlnaPeer.cpp)
# The library's headers are C of their own style: not held to the project's warnings.
target_include_directories(soap_bench SYSTEM PRIVATE ${QND_LIBUPNP_INCLUDE_DIRS})
target_link_libraries(soap_bench PRIVATE ${QND_LIBUPNP_LIBRARIES})
