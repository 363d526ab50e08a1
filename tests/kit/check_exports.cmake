# Checks what a library exports against the headers: exactly the functions
# declared in quelvix.h and quelvix_kit.h (those of the kit's Windows part
# aside on Linux), no more and no fewer.
#   cmake -DLIBRARY=libquelvix.so -DNM=nm -DKIT_HEADER=... -DLIBRARY_HEADER=... -P check_exports.cmake
function(declared header out)
  file(READ ${header} text)
  # Drop the Windows part of the kit's header: it is not in libquelvix.so.
  string(REGEX REPLACE "#if defined\\(_WIN32\\)\n\n#define QVKIT_SCOPE.*#endif" "" text "${text}")
  string(REGEX MATCHALL "(QVKIT|QUELVIX)_CALL [A-Za-z_0-9]+\\(" calls "${text}")
  set(names)
  foreach(call ${calls})
    string(REGEX REPLACE ".*_CALL ([A-Za-z_0-9]+)\\(" "\\1" name "${call}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

declared(${LIBRARY_HEADER} expected)
declared(${KIT_HEADER} kit)
list(APPEND expected ${kit})
list(SORT expected)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" rows "${dump}")
set(exported)
foreach(row ${rows})
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] ([^@\n]+).*" "\\1" name "${row}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "${LIBRARY}: exports not declared: ${extra}; declared, not exported: ${missing}")
endif()
list(LENGTH expected n)
message(STATUS "${LIBRARY} exports the ${n} functions of the headers and nothing else")
