# The Windows build: Quelvix.dll for 32-bit x86 with MinGW-w64, its import
# libraries, and the test kit that puts the simulator behind it.
set(QUELVIX_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/windows)
include_directories(${QUELVIX_PLATFORM_DIR})

add_library(Quelvix SHARED ${QUELVIX_CORE_SOURCES} api/dll_main.cpp api/Quelvix.def)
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

# Import libraries from the .def.
include(${PROJECT_SOURCE_DIR}/cmake/importlibs.cmake)

# The simulator, built for Windows: it reports errors through the real
# last-error value and passes calls on handles it did not make to the system.
add_library(quelvix_sim STATIC ${QUELVIX_SIM_SOURCES} sim/windows/last_error.cpp)
target_compile_options(quelvix_sim PRIVATE -Wall -Wextra -Wno-missing-field-initializers)

# The test kit: attaches the simulator to a loaded Quelvix.dll.
add_library(quelvix_testkit STATIC testkit/quelvix_testkit.cpp)
target_link_libraries(quelvix_testkit PUBLIC quelvix_sim)
target_compile_options(quelvix_testkit PRIVATE -Wall -Wextra)

# The tests run Windows programs under Wine, with a prefix of this build's
# own that tests/windows prepares once per test run.
set(QUELVIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(QUELVIX_WINE ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh)
