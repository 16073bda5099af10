# The bridge's Java test bed: the Java doubles of the host framework and the tests (loaded by a
# class loader of their own), the runner on the system class path, the test-only hook library,
# and one ctest test per group, run by run_java_suite.sh under `java -Xcheck:jni`.
set(_jni ${CMAKE_CURRENT_SOURCE_DIR}/jni)
set(_classes ${CMAKE_CURRENT_BINARY_DIR}/jni/classes)

# The peers of the live groups come from the harness's own sources, compiled in (not the
# qnd_test_support archive, which would bring a second copy of the system with it).
set(_peer_support)
foreach(_src PeerProcess UpnpPeer MinidlnaPeer GmediarenderPeer ScriptedSyncServer FakeUpnpDevice
             ScriptedGenaDevice TwoHosts TestTime MediaFiles Programs FakePeers ShortTimes)
  list(APPEND _peer_support ${CMAKE_CURRENT_SOURCE_DIR}/support/${_src}.cpp)
endforeach()
add_library(qnd_jni_test_hooks SHARED ${_jni}/hooks/JniTestHooks.cpp ${_jni}/hooks/JniPeerHooks.cpp
            ${_peer_support})
target_link_libraries(qnd_jni_test_hooks PRIVATE quendali qnd_build_flags)
target_include_directories(qnd_jni_test_hooks SYSTEM PRIVATE ${QND_JNI_INCLUDE_DIRS})

file(GLOB_RECURSE _app_sources CONFIGURE_DEPENDS ${_jni}/java/app/*.java)
file(GLOB_RECURSE _runner_sources CONFIGURE_DEPENDS ${_jni}/java/runner/*.java)
add_custom_command(
  OUTPUT ${_classes}/app.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_classes}/app ${_classes}/runner
  COMMAND ${QND_JAVAC} -encoding UTF-8 -Xlint:all -Werror -d ${_classes}/app ${_app_sources}
  COMMAND ${QND_JAVAC} -encoding UTF-8 -Xlint:all -Werror -d ${_classes}/runner ${_runner_sources}
  COMMAND ${CMAKE_COMMAND} -E touch ${_classes}/app.stamp
  DEPENDS ${_app_sources} ${_runner_sources}
  COMMENT "Compiling the Java test bed of the bridge")
add_custom_target(qnd_jni_java_classes ALL DEPENDS ${_classes}/app.stamp)

# The sanitizer runtime goes first into the JVM for a sanitized library.
set(_sanitizer_runtime "")
if(QND_SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
elseif(QND_SANITIZE MATCHES "thread")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE _sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

foreach(_group LoadTests WrapperTests ThreadTests RendererRecordTests ContentRecordTests
               ReflectionTests CallbackTests ServerNativeTests ServerLiveTests
               DeviceListNativeTests NativeHolderTests DeviceListLiveTests RendererLiveTests
               SyncLiveTests StopTests)
  add_test(NAME jni_java.${_group}
           COMMAND ${_jni}/run_java_suite.sh ${QND_JAVA} ${_classes}/runner ${_classes}/app
                   $<TARGET_FILE:quendali> $<TARGET_FILE:qnd_jni_test_hooks> ${_group}
                   "${_sanitizer_runtime}")
  set_tests_properties(jni_java.${_group} PROPERTIES LABELS jni TIMEOUT 300)
endforeach()
