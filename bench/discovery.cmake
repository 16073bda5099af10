# Discovery at 10, 50, 200 and 500 scripted devices on up to 20 peer hosts on a bridge, against
# a GUPnP control point (Debian libgupnp-1.6-dev) in the same run (see bench/results/discovery.md).
pkg_check_modules(QND_GUPNP QUIET gupnp-1.6)
if(NOT QND_GUPNP_FOUND)
  message(STATUS "libgupnp-1.6 not found: discovery_bench is not built")
  return()
endif()
# The peer: a C program of the library's own style, not held to the project's warnings.
add_executable(gupnp-control-point ${CMAKE_CURRENT_LIST_DIR}/discovery/gupnp-control-point.c)
target_include_directories(gupnp-control-point SYSTEM PRIVATE ${QND_GUPNP_INCLUDE_DIRS})
target_link_libraries(gupnp-control-point PRIVATE ${QND_GUPNP_LIBRARIES})
qnd_bench(discovery_bench
  ${CMAKE_CURRENT_LIST_DIR}/DiscoveryBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GupnpControlPoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeUpnpDevice.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/StreamedProgram.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp)
add_dependencies(discovery_bench gupnp-control-point)
