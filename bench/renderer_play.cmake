# Time to play a local WAV on gmediarender through the renderer control point and its content
# server, against the Node client upnp-mediarenderer-client playing the same file from nginx
# (installed by bench/renderer_cp/install-node-client.sh) in the same run (see
# bench/results/renderer_cp.md).
qnd_bench(renderer_play_bench
  ${CMAKE_CURRENT_LIST_DIR}/RendererBenchSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RendererPlayBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamingBenchSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/renderer_cp/MrcpRecorder.cpp
  ${PROJECT_SOURCE_DIR}/tests/renderer_cp/TcpTap.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NetNamespace.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TwoHosts.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TestTime.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Programs.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/UpnpPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakePeers.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GmediarenderPeer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ListedDevices.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MediaFiles.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/NginxPeer.cpp)
target_compile_definitions(renderer_play_bench PRIVATE
  QND_RENDERER_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}/renderer_cp")
