# Helpers shared by every top folder: one static library per folder, one
# GoogleTest executable per test/ directory, the warnings on our code (as
# errors with NATIVE_WERROR).

set(NATIVE_WARNINGS -Wall -Wextra)
if(NATIVE_WERROR)
  list(APPEND NATIVE_WARNINGS -Werror)
endif()

# native_folder_library(NAME <target> DIR <dir> [DEPS <targets>...])
# Builds every .cpp under DIR, except test/, bench/, fuzz/ and programs/
# directories, into one static library whose include root is the project root.
function(native_folder_library)
  cmake_parse_arguments(ARG "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.c")
  list(FILTER sources EXCLUDE REGEX "/(test|bench|fuzz|programs)/")
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${ARG_NAME} PRIVATE ${NATIVE_WARNINGS})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
  native_folder_tests(DIR ${ARG_DIR} DEPS ${ARG_NAME})
endfunction()

# One test executable per test/ directory under DIR, named after its path
# (corval/io/test -> corval_io_test). Tests whose file name ends in
# SerialTest.cpp go to a separate executable labelled "serial": they use the
# fixed device port and must run one at a time.
function(native_folder_tests)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  list(FILTER all_tests INCLUDE REGEX "/test/[^/]+\\.cpp$")
  set(dirs "")
  foreach(t IN LISTS all_tests)
    get_filename_component(d ${t} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" exe ${rel})
    file(GLOB sources CONFIGURE_DEPENDS "${d}/*.cpp")
    set(serial ${sources})
    list(FILTER serial INCLUDE REGEX "SerialTest\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "SerialTest\\.cpp$")
    if(sources)
      native_test_executable(${exe} "unit" "${sources}" "${ARG_DEPS}")
    endif()
    if(serial)
      native_test_executable(${exe}_serial "serial" "${serial}" "${ARG_DEPS}")
    endif()
  endforeach()
endfunction()

function(native_test_executable exe label sources deps)
  add_executable(${exe} ${sources})
  target_compile_options(${exe} PRIVATE ${NATIVE_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${deps} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    NATIVE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NATIVE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label})
endfunction()

include(GoogleTest)
