# XML: parse to a DOM and free it, side by side with pugixml and libxml2 (benchmark-only
# dependencies, Debian libpugixml-dev and libxml2-dev).
pkg_check_modules(QND_BENCH_LIBXML2 QUIET libxml-2.0)
pkg_check_modules(QND_BENCH_PUGIXML QUIET pugixml)
if(NOT QND_BENCH_LIBXML2_FOUND OR NOT QND_BENCH_PUGIXML_FOUND)
  message(STATUS "pugixml or libxml2 not found: xml_bench is not built")
  return()
endif()
qnd_bench(xml_bench ${CMAKE_CURRENT_SOURCE_DIR}/XmlBench.cpp)
target_include_directories(xml_bench SYSTEM PRIVATE ${QND_BENCH_LIBXML2_INCLUDE_DIRS}
  ${QND_BENCH_PUGIXML_INCLUDE_DIRS})
target_link_libraries(xml_bench PRIVATE ${QND_BENCH_LIBXML2_LINK_LIBRARIES}
  ${QND_BENCH_PUGIXML_LINK_LIBRARIES})
target_compile_definitions(xml_bench PRIVATE
  QND_XML_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/utils/data/xml")
