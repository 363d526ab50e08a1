# Import libraries for applications that link Quelvix.dll, made from
# api/Quelvix.def:
#   libQuelvix.dll.a   for MinGW (GNU ld)
#   Quelvix.lib        for MSVC (link.exe, lld-link)
# On x86 the .def lists the stdcall names with their argument bytes
# (Multi_Init@8) and the DLL exports them undecorated (--kill-at). --kill-at
# here does the same for the import: a caller's reference to _Multi_Init@8
# binds to the export named Multi_Init. On x64 names are plain on both
# sides. Both files are short-format import libraries, which GNU ld reads
# as well.
find_program(QUELVIX_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
             DOC "llvm-dlltool, which makes the import libraries")
if(NOT QUELVIX_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found (Debian package 'llvm'; tools/install-deps.sh installs it)")
endif()

set(QUELVIX_IMPORT_LIB_MINGW ${CMAKE_BINARY_DIR}/libQuelvix.dll.a)
set(QUELVIX_IMPORT_LIB_MSVC ${CMAKE_BINARY_DIR}/Quelvix.lib)
add_custom_command(
    OUTPUT ${QUELVIX_IMPORT_LIB_MINGW} ${QUELVIX_IMPORT_LIB_MSVC}
    COMMAND ${QUELVIX_DLLTOOL} -m ${QUELVIX_DLLTOOL_MACHINE} -d ${QUELVIX_DEF} -D Quelvix.dll -k -l ${QUELVIX_IMPORT_LIB_MINGW}
    COMMAND ${QUELVIX_DLLTOOL} -m ${QUELVIX_DLLTOOL_MACHINE} -d ${QUELVIX_DEF} -D Quelvix.dll -k -l ${QUELVIX_IMPORT_LIB_MSVC}
    DEPENDS ${QUELVIX_DEF}
    COMMENT "Import libraries libQuelvix.dll.a and Quelvix.lib from Quelvix.def")
add_custom_target(quelvix_import_libs ALL DEPENDS ${QUELVIX_IMPORT_LIB_MINGW} ${QUELVIX_IMPORT_LIB_MSVC})

# The linker's own import library of the DLL would have the same name; it
# goes aside, so that the one next to the DLL is the one made from the .def.
set_target_properties(Quelvix PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linker-implib)

# What applications link: Quelvix.dll through the import library made here.
add_library(quelvix_import SHARED IMPORTED GLOBAL)
set_target_properties(quelvix_import PROPERTIES
    IMPORTED_LOCATION $<TARGET_FILE:Quelvix>
    IMPORTED_IMPLIB ${QUELVIX_IMPORT_LIB_MINGW}
    INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/include)
add_dependencies(quelvix_import quelvix_import_libs Quelvix)
