# Every function that zstd.h declares is defined in the library under its C
# name. The declared names come from the header preprocessed as C, the
# defined ones from the library's symbol table.
#
# cmake -DC_COMPILER=cc -DNM=nm -DINCLUDE_DIR=root -DLIBRARY=libzstd.a -P CLinkageCheck.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${C_COMPILER} -std=c11 -E -P -I${INCLUDE_DIR} -include zstd/zstd.h -x c /dev/null
  OUTPUT_VARIABLE header RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zstd/zstd.h does not preprocess as C")
endif()
# A name directly followed by "(" is a function; a function pointer type's
# name is followed by ")".
string(REGEX MATCHALL "ZSTD_[A-Za-z0-9_]*[ \t\r\n]*\\(" calls "${header}")
set(declared "")
foreach(call IN LISTS calls)
  string(REGEX REPLACE "[ \t\r\n]*\\($" "" name "${call}")
  list(APPEND declared ${name})
endforeach()
list(REMOVE_DUPLICATES declared)
list(LENGTH declared count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} functions found in zstd/zstd.h")
endif()

execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REGEX MATCHALL " T [A-Za-z0-9_]+" entries "${symbols}")
set(defined "")
foreach(entry IN LISTS entries)
  string(SUBSTRING "${entry}" 3 -1 name)
  list(APPEND defined ${name})
endforeach()

set(missing "")
foreach(name IN LISTS declared)
  if(NOT name IN_LIST defined)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "declared in zstd/zstd.h, not defined with C linkage: ${missing}")
endif()
message(STATUS "${count} functions of zstd/zstd.h defined with C linkage")
