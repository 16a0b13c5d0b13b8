# libprotobuf as the reference parser; only this benchmark uses it. The C++
# of the .proto is generated at build time into a library of its own, built
# without our warning flags since the code is protoc's.
native_find_package(Protobuf)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/TraceParseBenchProto)
protobuf_generate(LANGUAGE cpp
  PROTOS ${CMAKE_CURRENT_SOURCE_DIR}/TraceParseBench.proto
  PROTOC_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/TraceParseBenchProto
  OUT_VAR trace_parse_bench_proto_sources)
add_library(bench_${name}_proto STATIC ${trace_parse_bench_proto_sources})
target_include_directories(bench_${name}_proto PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/TraceParseBenchProto)
target_link_libraries(bench_${name}_proto PUBLIC protobuf::libprotobuf)
target_link_libraries(bench_${name} PRIVATE bench_${name}_proto)
