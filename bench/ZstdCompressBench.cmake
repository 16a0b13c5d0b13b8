# The peers of the comparison: zlib, LZ4, xz and Brotli from Debian's
# packages (scripts/setup.sh installs them).
find_path(LZ4_INCLUDE_DIR lz4hc.h)
find_library(LZ4_LIBRARY lz4)
find_path(LZMA_INCLUDE_DIR lzma.h)
find_library(LZMA_LIBRARY lzma)
find_path(BROTLI_INCLUDE_DIR brotli/encode.h)
find_library(BROTLI_ENC_LIBRARY brotlienc)
find_library(BROTLI_DEC_LIBRARY brotlidec)
foreach(var LZ4_INCLUDE_DIR LZ4_LIBRARY LZMA_INCLUDE_DIR LZMA_LIBRARY BROTLI_INCLUDE_DIR
            BROTLI_ENC_LIBRARY BROTLI_DEC_LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "bench_ZstdCompressBench: ${var} not found (run scripts/setup.sh)")
  endif()
endforeach()
target_include_directories(bench_${name} SYSTEM PRIVATE ${LZ4_INCLUDE_DIR} ${LZMA_INCLUDE_DIR}
                                                        ${BROTLI_INCLUDE_DIR})
target_link_libraries(bench_${name} PRIVATE ZLIB::ZLIB ${LZ4_LIBRARY} ${LZMA_LIBRARY}
                                            ${BROTLI_ENC_LIBRARY} ${BROTLI_DEC_LIBRARY})
target_compile_definitions(bench_${name} PRIVATE BENCH_CORPUS_DIR="${CMAKE_SOURCE_DIR}/build/corpus")
