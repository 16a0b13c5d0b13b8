# The sample video lives in the source tree's build/ folder.
target_compile_definitions(bench_${name} PRIVATE NATIVE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
