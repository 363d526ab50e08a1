# Checks what a library exports against the headers: exactly the functions
# they declare, no more and no fewer.
#   libquelvix.so (nm -D): those of quelvix.h and quelvix_kit.h, the kit's
#     Windows part aside;
#   QuelvixTestkit.dll (objdump -p): those of quelvix_kit.h, under their
#     plain names, and imports from the system's DLLs only.
#   cmake -DLIBRARY=... (-DNM=nm -DLIBRARY_HEADER=quelvix.h | -DOBJDUMP=objdump)
#         -DKIT_HEADER=quelvix_kit.h -P check_exports.cmake
# The names in `text`: each match of `find`, with `replace` making a name of it.
function(names_in text find replace out)
  string(REGEX MATCHALL "${find}" matches "${text}")
  set(names)
  foreach(match ${matches})
    string(REGEX REPLACE "${replace}" "\\1" name "${match}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The functions a header declares (on Linux, the kit's Windows part aside).
function(declared header windows out)
  file(READ ${header} text)
  if(NOT windows)
    string(REGEX REPLACE "#if defined\\(_WIN32\\)\n\n#define QVKIT_SCOPE.*#endif" "" text "${text}")
  endif()
  names_in("${text}" "(QVKIT|QUELVIX)_CALL [A-Za-z_0-9]+\\(" ".*_CALL ([A-Za-z_0-9]+)\\(" names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

if(OBJDUMP)
  declared(${KIT_HEADER} TRUE expected)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([^\n]+\n)+" table "${dump}")
  names_in("${table}" "\\[ *[0-9]+\\] [^\n]+" "^.*\\] (.+)" exported)
  names_in("${dump}" "DLL Name: [^\n]+" "DLL Name: (.+)" imports)
  foreach(import ${imports})
    string(TOLOWER "${import}" import)
    if(NOT import MATCHES "^(kernel32|msvcrt)\\.dll$")
      message(FATAL_ERROR "${LIBRARY} imports from a DLL that is not the system's: ${import}")
    endif()
  endforeach()
else()
  declared(${LIBRARY_HEADER} FALSE expected)
  declared(${KIT_HEADER} FALSE kit)
  list(APPEND expected ${kit})
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  names_in("${dump}" "[0-9a-f]+ [A-Za-z] [^\n]+" "^[0-9a-f]+ [A-Za-z] ([^@\n]+).*" exported)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the exports of ${LIBRARY}")
endif()
list(SORT expected)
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
