# HTTPParser against the Debian libhttp-parser on the same messages.
qnd_bench(http_parser_bench ${CMAKE_CURRENT_SOURCE_DIR}/http_parser_bench.cpp)
target_link_libraries(http_parser_bench PRIVATE http_parser)
