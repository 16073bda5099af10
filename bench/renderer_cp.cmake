# Renderer actions on gmediarender through the renderer control point, against the raw-socket
# SOAP client and the Node client upnp-mediarenderer-client (installed by
# bench/renderer_cp/install-node-client.sh) in the same run (see bench/results/renderer_cp.md).
qnd_bench(renderer_cp_bench
  ${CMAKE_CURRENT_LIST_DIR}/RendererBenchSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RendererCpBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/renderer_cp/MrcpRecorder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakePeers.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GmediarenderPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ListedDevices.cpp)
target_compile_definitions(renderer_cp_bench PRIVATE
  QND_RENDERER_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}/renderer_cp")
