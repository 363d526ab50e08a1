# quelvix_msvc_program(NAME name SOURCE file ENTRY symbol
#                      KERNEL32 function bytes ... LIBS lib ... DEPENDS file-or-target ...)
#
# A Windows test program built as the MSVC toolchain builds one: clang makes
# an object for the MSVC ABI from SOURCE (freestanding, no C runtime), and
# lld-link (MSVC's command line and import-library format) links it with
# LIBS and a KERNEL32 import library, made by llvm-dlltool, of the listed
# functions (name and argument bytes). The program starts at ENTRY, and the
# test NAME runs it under Wine.
find_program(QUELVIX_CLANG_HOST NAMES clang clang-16 clang-15 clang-14)
find_program(QUELVIX_LLD_LINK NAMES lld-link lld-link-16 lld-link-15 lld-link-14)
if(NOT QUELVIX_CLANG_HOST OR NOT QUELVIX_LLD_LINK)
  message(FATAL_ERROR "clang and lld-link are needed for the MSVC-style link checks "
                      "(Debian packages 'clang' and 'lld'; tools/install-deps.sh installs them)")
endif()

function(quelvix_msvc_program)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SOURCE;ENTRY" "KERNEL32;LIBS;DEPENDS")
  set(dir ${CMAKE_BINARY_DIR}/${arg_NAME}-link)
  set(exe ${CMAKE_BINARY_DIR}/${arg_NAME}.exe)
  set(exports "")
  list(LENGTH arg_KERNEL32 n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET arg_KERNEL32 ${i} function)
    list(GET arg_KERNEL32 ${j} bytes)
    quelvix_def_name(row ${function} ${bytes})
    string(APPEND exports "    ${row}\n")
  endforeach()
  file(WRITE ${dir}/kernel32.def "LIBRARY \"KERNEL32.dll\"\nEXPORTS\n${exports}")
  add_custom_command(
      OUTPUT ${exe}
      COMMAND ${QUELVIX_DLLTOOL} -m ${QUELVIX_DLLTOOL_MACHINE} -d ${dir}/kernel32.def -D KERNEL32.dll -k
              -l ${dir}/kernel32.lib
      COMMAND ${QUELVIX_CLANG_HOST} --target=${QUELVIX_MSVC_TARGET} -ffreestanding -O2 -Wall -Wextra -Werror
              -I${PROJECT_SOURCE_DIR}/include -c ${arg_SOURCE} -o ${dir}/program.obj
      COMMAND ${QUELVIX_LLD_LINK} /nologo /nodefaultlib /machine:${QUELVIX_LLD_MACHINE} /entry:${arg_ENTRY}
              /subsystem:console /out:${exe} ${dir}/program.obj ${arg_LIBS} ${dir}/kernel32.lib
      DEPENDS ${arg_SOURCE} ${arg_DEPENDS}
      COMMENT "Linking ${arg_NAME}.exe with lld-link")
  add_custom_target(${arg_NAME} ALL DEPENDS ${exe})
  add_test(NAME ${arg_NAME}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                   ${CMAKE_BINARY_DIR}/${arg_NAME}.log ${exe})
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 120)
endfunction()
