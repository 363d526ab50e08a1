# The Windows build: Quelvix.dll for 32-bit x86 with MinGW-w64.
set(QUELVIX_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/windows)

add_library(Quelvix SHARED ${QUELVIX_CORE_SOURCES} api/dll_main.cpp api/Quelvix.def)
target_include_directories(Quelvix PRIVATE ${QUELVIX_PLATFORM_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(Quelvix PRIVATE QUELVIX_API=)
target_compile_options(Quelvix PRIVATE ${QUELVIX_CORE_FLAGS})
# Undecorated export names from the .def, and no MinGW runtime DLLs: the
# DLL imports from KERNEL32, SETUPAPI and msvcrt only.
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

if(BUILD_TESTING)
  add_test(NAME dll_export_table
           COMMAND ${CMAKE_COMMAND} -E env OBJDUMP=${CMAKE_OBJDUMP}
                   bash ${PROJECT_SOURCE_DIR}/tools/check-exports.sh $<TARGET_FILE:Quelvix>)
  include(cmake/windows-tests.cmake)
endif()

# Import libraries from the .def; the tool, header checks, install and package.
include(${PROJECT_SOURCE_DIR}/cmake/importlibs.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/install.cmake)

# The version resources read back under Wine (needs quelvix_cli from cli/).
if(BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/version ${CMAKE_BINARY_DIR}/tests/version)
endif()
