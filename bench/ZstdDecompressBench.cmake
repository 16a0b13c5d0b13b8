target_link_libraries(bench_${name} PRIVATE ZLIB::ZLIB)
target_compile_definitions(bench_${name} PRIVATE BENCH_CORPUS_DIR="${CMAKE_SOURCE_DIR}/build/corpus")
