# The Debian JDK (openjdk-17-jdk-headless, see scripts/install-deps.sh): its JNI headers for the
# bridge, and java and javac for the bridge's Java test bed. Another JDK on the machine is not
# used unless QND_JAVA_HOME names it.
set(QND_JAVA_HOME "" CACHE PATH "JDK whose JNI headers and java/javac the build uses")
if(NOT QND_JAVA_HOME)
  file(GLOB _debian_jdks LIST_DIRECTORIES true /usr/lib/jvm/java-17-openjdk-*)
  foreach(_jdk ${_debian_jdks})
    if(EXISTS ${_jdk}/include/jni.h AND EXISTS ${_jdk}/bin/javac)
      set(QND_JAVA_HOME ${_jdk})
      break()
    endif()
  endforeach()
endif()
if(NOT QND_JAVA_HOME OR NOT EXISTS ${QND_JAVA_HOME}/include/jni.h)
  message(FATAL_ERROR "No JDK with JNI headers found (install openjdk-17-jdk-headless, or set "
                      "QND_JAVA_HOME)")
endif()
set(QND_JNI_INCLUDE_DIRS ${QND_JAVA_HOME}/include ${QND_JAVA_HOME}/include/linux)
set(QND_JAVA ${QND_JAVA_HOME}/bin/java)
set(QND_JAVAC ${QND_JAVA_HOME}/bin/javac)
