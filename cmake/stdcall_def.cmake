# Rewrites the .def that GNU ld writes for a DLL linked with --kill-at
# ("    name = name@8 @2") into the form llvm-dlltool -k reads ("    name@8 @2"),
# so that the import library binds a caller's stdcall reference (_name@8)
# to the plain export name. Rows without an alias (x86-64) stay as they are.
#   cmake -DIN=linker.def -DOUT=import.def -P stdcall_def.cmake
file(STRINGS ${IN} rows)
set(text "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^( +)[A-Za-z_0-9]+ = ([A-Za-z_0-9@]+)" "\\1\\2" row "${row}")
  string(APPEND text "${row}\n")
endforeach()
file(WRITE ${OUT} "${text}")
