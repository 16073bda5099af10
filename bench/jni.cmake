# The bridge from Java: device-list calls, callbacks into Java and a 1,000-item browse as Java
# objects, each beside the same work without the bridge (see bench/results/jni.md). A JVM runs
# it: bench/jni/run_jni_bench.sh with the paths the build writes into jni_bench.sh.
if(NOT TARGET qnd_jni)
  return()
endif()
set(_bench_jni ${CMAKE_CURRENT_LIST_DIR}/jni)
set(_bench_classes ${CMAKE_CURRENT_BINARY_DIR}/jni/classes)
set(_support ${PROJECT_SOURCE_DIR}/tests/support)

add_library(qnd_jni_bench_hooks SHARED ${_bench_jni}/JniBenchHooks.cpp
            ${_support}/TwoHosts.cpp ${_support}/TestTime.cpp ${_support}/PeerProcess.cpp
            ${_support}/Programs.cpp
            ${_support}/UpnpPeer.cpp ${_support}/MinidlnaPeer.cpp ${_support}/MediaFiles.cpp
            ${_support}/FakeUpnpDevice.cpp ${_support}/ScriptedDescription.cpp
            ${_support}/ShortTimes.cpp)
target_link_libraries(qnd_jni_bench_hooks PRIVATE quendali qnd_build_flags)
target_include_directories(qnd_jni_bench_hooks SYSTEM PRIVATE ${QND_JNI_INCLUDE_DIRS})

# The Java doubles of the host framework (and the call recorder they report to) from the test
# bed, with the benchmark's own classes.
file(GLOB_RECURSE _bench_app_sources CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/tests/jni/java/app/com/*.java
     ${PROJECT_SOURCE_DIR}/tests/jni/java/app/android/*.java ${_bench_jni}/java/app/*.java)
list(APPEND _bench_app_sources ${PROJECT_SOURCE_DIR}/tests/jni/java/app/qndtest/bed/Calls.java)
file(GLOB_RECURSE _bench_runner_sources CONFIGURE_DEPENDS ${_bench_jni}/java/runner/*.java)
add_custom_command(
  OUTPUT ${_bench_classes}/bench.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_bench_classes}/app ${_bench_classes}/runner
  COMMAND ${QND_JAVAC} -encoding UTF-8 -Xlint:all -Werror -d ${_bench_classes}/app ${_bench_app_sources}
  COMMAND ${QND_JAVAC} -encoding UTF-8 -Xlint:all -Werror -d ${_bench_classes}/runner ${_bench_runner_sources}
  COMMAND ${CMAKE_COMMAND} -E touch ${_bench_classes}/bench.stamp
  DEPENDS ${_bench_app_sources} ${_bench_runner_sources}
  COMMENT "Compiling the bridge's benchmark")
add_custom_target(qnd_jni_bench_classes ALL DEPENDS ${_bench_classes}/bench.stamp)

# build/normal/bench/jni_bench.sh [rounds]
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/jni_bench.sh CONTENT
"#!/bin/sh
exec ${_bench_jni}/run_jni_bench.sh ${QND_JAVA} ${_bench_classes}/runner ${_bench_classes}/app $<TARGET_FILE:quendali> $<TARGET_FILE:qnd_jni_bench_hooks> \"$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
