# Checks that api/library_state.h lists the whole state of the core: every
# variable that the core's library defines in static storage (nm's data and
# bss symbols, local ones included), and nothing else. The tests that put
# the library back to its load state, or compare its tables before and
# after a failure, are only as complete as that list.
#   cmake -DNM=nm -DLIBRARY=libquelvix_core.a -DLIST=api/library_state.h -P library_state_list.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${NM} ${LIBRARY} failed (${code})")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(defined "")
foreach(line IN LISTS symbols)
  # "0000000000000000 B quelvix::deviceCount": writable data, zeroed or not.
  if(line MATCHES "^[0-9a-fA-F]+ [bBdDgGsS] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    # The sanitizers' own marks beside each variable (__odr_asan.*) are none.
    if(NOT name MATCHES "^__(odr_asan|asan|tsan|ubsan|sancov)")
      list(APPEND defined "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES defined)
if(NOT defined)
  message(FATAL_ERROR "${LIBRARY} defines no variable: the symbols were not read")
endif()

# The rows X(quelvix::name) of the list (each line of the macro ends in a
# backslash, so the file is read whole).
file(READ ${LIST} text)
string(REGEX MATCHALL "X\\([A-Za-z_][A-Za-z0-9_]*::[^)]+\\)" rows "${text}")
set(listed "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^X\\((.+)\\)$" "\\1" name "${row}")
  list(APPEND listed "${name}")
endforeach()

set(problems "")
foreach(name IN LISTS defined)
  if(NOT name IN_LIST listed)
    string(APPEND problems "${name} is state of the core that ${LIST} does not list\n")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST defined)
    string(APPEND problems "${LIST} lists ${name}, which the core does not define\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH defined count)
message(STATUS "the ${count} variables of the core are listed")
