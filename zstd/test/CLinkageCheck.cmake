# Every function that zstd.h declares is defined in the library under its C
# name. The declared names come from the header preprocessed as C, the
# defined ones from the library's symbol table.
#
# cmake -DC_COMPILER=cc -DNM=nm -DINCLUDE_DIR=root -DLIBRARY=libzstd.a -P CLinkageCheck.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${C_COMPILER} -std=c11 -E -P -I${INCLUDE_DIR} -include zstd/zstd.h -x c /dev/null
  OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
# A name directly followed by "(" is a function; a function pointer type's
# name is followed by ")".
string(REGEX MATCHALL "ZSTD_[A-Za-z0-9_]*[ \t\r\n]*\\(" declared "${header}")
list(TRANSFORM declared REPLACE "[ \t\r\n]*\\($" "")
list(REMOVE_DUPLICATES declared)
list(LENGTH declared count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} functions found in zstd/zstd.h")
endif()

execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " T [A-Za-z0-9_]+" defined "${symbols}")
list(TRANSFORM defined REPLACE "^ T " "")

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
