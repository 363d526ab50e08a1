# The Windows test runner: the shipped Quelvix.dll loaded into a 32-bit test
# program and run under Wine. Included from windows.cmake when testing.

# GoogleTest for the Windows target, from the distribution's sources.
set(QUELVIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
if(NOT EXISTS ${QUELVIX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QUELVIX_GTEST_SOURCE_DIR} "
                      "(Debian package 'googletest'; tools/install-deps.sh installs it)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${QUELVIX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The simulator, built for Windows: it reports errors through the real
# last-error value and passes calls on handles it did not make to the system.
add_library(quelvix_sim STATIC ${QUELVIX_SIM_SOURCES} sim/windows/last_error.cpp)
target_include_directories(quelvix_sim PUBLIC ${QUELVIX_PLATFORM_DIR} ${PROJECT_SOURCE_DIR}/sim)
target_compile_options(quelvix_sim PRIVATE -Wall -Wextra -Wno-missing-field-initializers)

# The test kit: attaches the simulator to a loaded Quelvix.dll.
add_library(quelvix_testkit STATIC testkit/quelvix_testkit.cpp)
target_include_directories(quelvix_testkit PUBLIC ${PROJECT_SOURCE_DIR}/testkit ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(quelvix_testkit PUBLIC quelvix_sim)
target_compile_options(quelvix_testkit PRIVATE -Wall -Wextra)

# The runner: loads Quelvix.dll with LoadLibraryA (it is not linked against
# it) and lives next to it. Linked statically: it needs no MinGW DLL either.
file(GLOB QUELVIX_SCENARIO_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scenarios/*.cpp)
file(GLOB QUELVIX_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*.cpp)
add_executable(windows_tests ${QUELVIX_WINDOWS_TEST_SOURCES} ${QUELVIX_SCENARIO_SOURCES})
target_include_directories(windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(windows_tests PRIVATE quelvix_testkit gtest)
target_link_options(windows_tests PRIVATE -static)
target_compile_options(windows_tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers -Wno-dangling-else)
set_target_properties(windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(windows_tests Quelvix)

# Under Wine, with a prefix of this build's own, made once per test run.
set(QUELVIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(QUELVIX_WINE ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh)
add_test(NAME wine_prefix COMMAND bash ${QUELVIX_WINE} prepare ${QUELVIX_WINE_PREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine RESOURCE_LOCK wine TIMEOUT 180)
add_test(NAME windows_tests
         COMMAND bash ${QUELVIX_WINE} run ${QUELVIX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/windows_tests.log
                 $<TARGET_FILE:windows_tests>)
set_tests_properties(windows_tests PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 300)
add_test(NAME wine_stop COMMAND bash ${QUELVIX_WINE} stop ${QUELVIX_WINE_PREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine RESOURCE_LOCK wine)
