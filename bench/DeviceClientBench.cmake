# The gRPC comparison is built only when Debian's libgrpc++-dev is there
# (pkg-config grpc++); the rest of the benchmark needs nothing extra.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GRPCPP QUIET IMPORTED_TARGET grpc++)
endif()
if(GRPCPP_FOUND)
  target_link_libraries(bench_${name} PRIVATE PkgConfig::GRPCPP)
  target_compile_definitions(bench_${name} PRIVATE NATIVE_BENCH_GRPC=1)
endif()
