# A Windows build: Quelvix.dll with MinGW-w64, its import libraries, and the
# test kit that puts the simulator behind it. The same code makes both
# builds, for 32-bit x86 (preset windows) and for x86-64 (preset
# windows-x64); the toolchain file chooses, and what follows from the
# choice is set here, once.
#
#   QUELVIX_WINDOWS_ARCH   x86 or x64: names the build's folders and packages
#   QUELVIX_DEF            the module definition the DLL and import libraries
#                          are made from: api/Quelvix.def on x86; on x64 the
#                          same rows with plain names, since x86-64 has no
#                          stdcall decoration
#   QUELVIX_DLLTOOL_MACHINE, QUELVIX_MSVC_TARGET, QUELVIX_LLD_MACHINE
#                          llvm-dlltool's machine, clang's MSVC target and
#                          lld-link's /machine for the import-library checks
#   QUELVIX_WINE_ARCH      the Wine prefix the tests run in (win32, win64)
#   QUELVIX_PLATFORM_SOURCES  the seam's code for the architecture: how a
#                          vendor block's 32-bit `buffer` field names data
#   quelvix_def_name(VAR NAME BYTES)  a stdcall function's row name in a
#                          .def: NAME@BYTES on x86, NAME on x64
set(QUELVIX_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/windows)
include_directories(${QUELVIX_PLATFORM_DIR})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUELVIX_WINDOWS_ARCH x64)
  set(QUELVIX_DLLTOOL_MACHINE i386:x86-64)
  set(QUELVIX_MSVC_TARGET x86_64-pc-windows-msvc)
  set(QUELVIX_LLD_MACHINE x64)
  set(QUELVIX_WINE_ARCH win64)
  set(QUELVIX_DEF ${CMAKE_BINARY_DIR}/Quelvix.def)
  file(READ ${PROJECT_SOURCE_DIR}/api/Quelvix.def _quelvix_def_text)
  string(REGEX REPLACE "@[0-9]+([ \t]+@)" "\\1" _quelvix_def_text "${_quelvix_def_text}")
  file(CONFIGURE OUTPUT ${QUELVIX_DEF} CONTENT "${_quelvix_def_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/Quelvix.def)
else()
  set(QUELVIX_WINDOWS_ARCH x86)
  set(QUELVIX_DLLTOOL_MACHINE i386)
  set(QUELVIX_MSVC_TARGET i686-pc-windows-msvc)
  set(QUELVIX_LLD_MACHINE x86)
  set(QUELVIX_WINE_ARCH win32)
  set(QUELVIX_DEF ${PROJECT_SOURCE_DIR}/api/Quelvix.def)
endif()
set(QUELVIX_PLATFORM_SOURCES ${QUELVIX_PLATFORM_DIR}/${QUELVIX_WINDOWS_ARCH}/vendor_data.cpp
    ${QUELVIX_PLATFORM_DIR}/run_join.cpp)
function(quelvix_def_name var name bytes)
  if(QUELVIX_WINDOWS_ARCH STREQUAL "x86")
    set(${var} ${name}@${bytes} PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()

# What ships is stripped: each DLL and program carries no debug information
# and no symbols, and names (in a .gnu_debuglink section) the file beside it
# that holds them, <name>.debug, where debuggers look for it. The tests run
# the stripped binaries, as they ship; cmake/install.cmake installs the
# debug files beside them.
function(quelvix_ship_stripped target)
  target_compile_options(${target} PRIVATE -g)
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
              $<TARGET_FILE_NAME:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Debug information of $<TARGET_FILE_NAME:${target}> into $<TARGET_FILE_NAME:${target}>.debug"
      VERBATIM)
endfunction()

add_library(Quelvix SHARED ${QUELVIX_CORE_SOURCES} ${QUELVIX_PLATFORM_SOURCES} api/dll_main.cpp ${QUELVIX_DEF})
target_compile_definitions(Quelvix PRIVATE QUELVIX_API=)
target_compile_options(Quelvix PRIVATE ${QUELVIX_CORE_FLAGS})
# Undecorated export names from the .def (on x86 --kill-at drops the
# argument bytes), and no MinGW runtime DLLs: the DLL imports from KERNEL32,
# SETUPAPI and msvcrt only.
target_link_options(Quelvix PRIVATE -static -Wl,--kill-at -Wl,--enable-stdcall-fixup)
target_link_libraries(Quelvix PRIVATE setupapi)
set_target_properties(Quelvix PROPERTIES
    PREFIX ""
    OUTPUT_NAME Quelvix
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The version resource (FileVersion, ProductName, ...) adds no import.
enable_language(RC)
quelvix_version_resource(Quelvix "Quelvix USB device library" VFT_DLL)
quelvix_ship_stripped(Quelvix)

# Import libraries from the .def.
include(${PROJECT_SOURCE_DIR}/cmake/importlibs.cmake)

# The simulator, built for Windows: it reports errors through the real
# last-error value and passes calls on handles it did not make to the system.
add_library(quelvix_sim STATIC ${QUELVIX_SIM_SOURCES} sim/windows/last_error.cpp sim/windows/fork.cpp)
target_compile_options(quelvix_sim PRIVATE -Wall -Wextra -Wno-missing-field-initializers)

# The test kit: attaches the simulator to a loaded Quelvix.dll, and the
# recorder, which puts its wrappers into the same import table.
# It holds a process's join of a `quelvix run` too, which QuelvixTestkit.dll
# offers Quelvix.dll as qvkit_run_join.
add_library(quelvix_testkit STATIC testkit/quelvix_testkit.cpp testkit/import_table.cpp ${QUELVIX_RECORDING_SOURCES}
            testkit/recording_install.cpp ${QUELVIX_RUN_SOURCES} testkit/run_attach_windows.cpp)
target_link_libraries(quelvix_testkit PUBLIC quelvix_sim)
target_compile_options(quelvix_testkit PRIVATE -Wall -Wextra)

# QuelvixTestkit.dll: the kit's C interface (include/quelvix_kit.h) with
# the simulator and the attach above, for applications in any language.
# Exports undecorated (what GetProcAddress, ctypes and P/Invoke look up),
# and no MinGW runtime DLL: it imports from the system's DLLs only.
add_library(QuelvixTestkit SHARED ${QUELVIX_KIT_SOURCES} testkit/kit_attach.cpp)
target_link_libraries(QuelvixTestkit PRIVATE quelvix_testkit)
target_compile_definitions(QuelvixTestkit PRIVATE "QVKIT_API=__declspec(dllexport)")
target_compile_options(QuelvixTestkit PRIVATE -Wall -Wextra)
quelvix_ship_stripped(QuelvixTestkit)
set(_kit_def ${CMAKE_BINARY_DIR}/linker-implib/QuelvixTestkit.def)
target_link_options(QuelvixTestkit PRIVATE -static -Wl,--kill-at -Wl,--output-def,${_kit_def})
set_target_properties(QuelvixTestkit PROPERTIES
    PREFIX ""
    OUTPUT_NAME QuelvixTestkit
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linker-implib)
# Its import libraries, libQuelvixTestkit.dll.a (MinGW) and QuelvixTestkit.lib
# (MSVC), from the exports the linker wrote out, as for Quelvix.dll: a
# caller's stdcall reference binds to the plain name.
set(QUELVIX_KIT_IMPORT_LIBS ${CMAKE_BINARY_DIR}/libQuelvixTestkit.dll.a ${CMAKE_BINARY_DIR}/QuelvixTestkit.lib)
add_custom_command(TARGET QuelvixTestkit POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIN=${_kit_def} -DOUT=${_kit_def}.import -P ${PROJECT_SOURCE_DIR}/cmake/stdcall_def.cmake
    COMMAND ${QUELVIX_DLLTOOL} -m ${QUELVIX_DLLTOOL_MACHINE} -d ${_kit_def}.import -D QuelvixTestkit.dll -k
            -l ${CMAKE_BINARY_DIR}/libQuelvixTestkit.dll.a
    COMMAND ${QUELVIX_DLLTOOL} -m ${QUELVIX_DLLTOOL_MACHINE} -d ${_kit_def}.import -D QuelvixTestkit.dll -k
            -l ${CMAKE_BINARY_DIR}/QuelvixTestkit.lib
    BYPRODUCTS ${QUELVIX_KIT_IMPORT_LIBS}
    COMMENT "Import libraries of QuelvixTestkit.dll")
quelvix_version_resource(QuelvixTestkit "Quelvix test kit: simulated devices behind Quelvix.dll" VFT_DLL)

# The tests run Windows programs under Wine, with a prefix of this build's
# own that tests/windows prepares once per test run.
set(QUELVIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(QUELVIX_WINE ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh)
