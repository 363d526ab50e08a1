# Import libraries for applications that link Quelvix.dll, made from
# api/Quelvix.def:
#   libQuelvix.dll.a   for MinGW (GNU ld)
#   Quelvix.lib        for MSVC (link.exe, lld-link)
# The .def lists the stdcall names with their argument bytes (Multi_Init@8)
# and the DLL exports them undecorated (--kill-at). --kill-at here does the
# same for the import: a caller's reference to _Multi_Init@8 binds to the
# export named Multi_Init. Both files are short-format import libraries,
# which GNU ld reads as well.
find_program(QUELVIX_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
             DOC "llvm-dlltool, which makes the import libraries")
if(NOT QUELVIX_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found (Debian package 'llvm'; tools/install-deps.sh installs it)")
endif()

set(QUELVIX_IMPORT_LIB_MINGW ${CMAKE_BINARY_DIR}/libQuelvix.dll.a)
set(QUELVIX_IMPORT_LIB_MSVC ${CMAKE_BINARY_DIR}/Quelvix.lib)
set(_quelvix_def ${PROJECT_SOURCE_DIR}/api/Quelvix.def)
add_custom_command(
    OUTPUT ${QUELVIX_IMPORT_LIB_MINGW} ${QUELVIX_IMPORT_LIB_MSVC}
    COMMAND ${QUELVIX_DLLTOOL} -m i386 -d ${_quelvix_def} -D Quelvix.dll -k -l ${QUELVIX_IMPORT_LIB_MINGW}
    COMMAND ${QUELVIX_DLLTOOL} -m i386 -d ${_quelvix_def} -D Quelvix.dll -k -l ${QUELVIX_IMPORT_LIB_MSVC}
    DEPENDS ${_quelvix_def}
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

if(BUILD_TESTING)
  # A small program linked against each import library, run under Wine with
  # no device present: the calls must reach the DLL's exports and return
  # with the stack as it was (the program would crash otherwise).
  foreach(_form mingw msvc)
    set(_program import_link_${_form})
    add_executable(${_program} ${PROJECT_SOURCE_DIR}/tests/header/import_link.c)
    target_include_directories(${_program} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    string(TOUPPER ${_form} _FORM)
    target_link_libraries(${_program} PRIVATE ${QUELVIX_IMPORT_LIB_${_FORM}})
    target_link_options(${_program} PRIVATE -static)
    set_target_properties(${_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_dependencies(${_program} quelvix_import_libs Quelvix)
    add_test(NAME ${_program}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                     ${CMAKE_BINARY_DIR}/${_program}.log $<TARGET_FILE:${_program}>)
    set_tests_properties(${_program} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 120
                         PASS_REGULAR_EXPRESSION "import binding and stdcall: ok")
    # The reference really is the decorated stdcall name.
    add_test(NAME ${_program}_imports_by_plain_name
             COMMAND bash -c "${CMAKE_OBJDUMP} -p \"$0\" | grep -A12 'DLL Name: Quelvix.dll' | grep -q ' Multi_Init$' && ! ${CMAKE_OBJDUMP} -p \"$0\" | grep -q 'Multi_Init@'"
                     $<TARGET_FILE:${_program}>)
  endforeach()

  # Quelvix.lib as the MSVC toolchain uses it: an object for the MSVC ABI,
  # linked by lld-link (MSVC's command line and import-library format), with
  # a KERNEL32 import library made the same way for ExitProcess.
  find_program(QUELVIX_CLANG_HOST NAMES clang clang-16 clang-15 clang-14)
  find_program(QUELVIX_LLD_LINK NAMES lld-link lld-link-16 lld-link-15 lld-link-14)
  if(NOT QUELVIX_CLANG_HOST OR NOT QUELVIX_LLD_LINK)
    message(FATAL_ERROR "clang and lld-link are needed to check Quelvix.lib with an MSVC-style link "
                        "(Debian packages 'clang' and 'lld'; tools/install-deps.sh installs them)")
  endif()
  set(_msvc_dir ${CMAKE_BINARY_DIR}/msvc-link)
  file(WRITE ${_msvc_dir}/kernel32.def "LIBRARY \"KERNEL32.dll\"\nEXPORTS\n    ExitProcess@4\n")
  set(_msvc_source ${PROJECT_SOURCE_DIR}/tests/header/msvc_link.c)
  set(_msvc_exe ${CMAKE_BINARY_DIR}/import_link_msvc_toolchain.exe)
  add_custom_command(
      OUTPUT ${_msvc_exe}
      COMMAND ${QUELVIX_DLLTOOL} -m i386 -d ${_msvc_dir}/kernel32.def -D KERNEL32.dll -k -l ${_msvc_dir}/kernel32.lib
      COMMAND ${QUELVIX_CLANG_HOST} --target=i686-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror
              -I${PROJECT_SOURCE_DIR}/include -c ${_msvc_source} -o ${_msvc_dir}/msvc_link.obj
      COMMAND ${QUELVIX_LLD_LINK} /nologo /nodefaultlib /entry:QuelvixMsvcStart /subsystem:console
              /out:${_msvc_exe} ${_msvc_dir}/msvc_link.obj ${QUELVIX_IMPORT_LIB_MSVC} ${_msvc_dir}/kernel32.lib
      DEPENDS ${_msvc_source} ${PROJECT_SOURCE_DIR}/include/quelvix.h ${QUELVIX_IMPORT_LIB_MSVC}
      COMMENT "Linking a program against Quelvix.lib with lld-link")
  add_custom_target(import_link_msvc_toolchain ALL DEPENDS ${_msvc_exe})
  add_test(NAME import_link_msvc_toolchain
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                   ${CMAKE_BINARY_DIR}/import_link_msvc_toolchain.log ${_msvc_exe})
  set_tests_properties(import_link_msvc_toolchain PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 120)
endif()
