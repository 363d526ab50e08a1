# What an application developer gets: the quelvix tool, the checks of the
# public header, and `cmake --install` with a CMake package, so that
#   find_package(Quelvix)  +  target_link_libraries(app PRIVATE Quelvix::Quelvix)
# links Quelvix.dll through its import library on Windows, and the core with
# the simulator on Linux. Included at the end of host.cmake and windows.cmake.
#
# Installed tree:
#   bin/        Quelvix.dll and quelvix.exe (Windows); quelvix (Linux)
#   lib/        libQuelvix.dll.a, Quelvix.lib (Windows);
#               libquelvix_core.a, libquelvix_sim.a, libquelvix_platform.a (Linux)
#   include/    quelvix.h; quelvix/ the simulator's and the test kit's headers
#   lib/cmake/Quelvix/   the package
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_subdirectory(${PROJECT_SOURCE_DIR}/cli ${CMAKE_BINARY_DIR}/cli)
if(BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/header ${CMAKE_BINARY_DIR}/tests/header)
endif()

set(QUELVIX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quelvix)
set(_quelvix_headers include/quelvix)

install(FILES ${PROJECT_SOURCE_DIR}/include/quelvix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quelvix_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The simulator's public header with the platform headers it needs, laid out
# as in the source tree (platform.h includes ../seam_checks.h and
# ../win32_calls.h).
function(quelvix_install_sim_headers platform)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/sim.h DESTINATION ${_quelvix_headers}/sim)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/seam_checks.h ${PROJECT_SOURCE_DIR}/platform/win32_calls.h
          DESTINATION ${_quelvix_headers}/platform)
  file(GLOB _platform_headers ${PROJECT_SOURCE_DIR}/platform/${platform}/*.h)
  install(FILES ${_platform_headers} DESTINATION ${_quelvix_headers}/platform/${platform})
endfunction()

if(WIN32)
  set(QUELVIX_PACKAGE_PLATFORM windows)
  install(TARGETS Quelvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QUELVIX_IMPORT_LIB_MINGW} ${QUELVIX_IMPORT_LIB_MSVC} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The test kit's headers (and, when the test kit is built, its library
  # with the simulator's): the kit's targets are defined by the test build,
  # so this part runs once the whole project is configured.
  file(GLOB _testkit_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testkit/*.h)
  if(_testkit_headers)
    install(FILES ${_testkit_headers} DESTINATION ${_quelvix_headers}/testkit)
  endif()
  function(quelvix_install_testkit)
    if(TARGET quelvix_testkit AND TARGET quelvix_sim)
      install(TARGETS quelvix_testkit quelvix_sim ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
      quelvix_install_sim_headers(windows)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quelvix_install_testkit)
else()
  set(QUELVIX_PACKAGE_PLATFORM host)
  install(TARGETS quelvix_core quelvix_sim quelvix_platform ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  quelvix_install_sim_headers(host)
endif()

# Link options the installed libraries need in a consumer (a sanitizer build's).
set(QUELVIX_PACKAGE_LINK_OPTIONS "${_quelvix_sanitize_flags}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/QuelvixConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/QuelvixConfig.cmake @ONLY)
# The package is for the build's own word size: 32-bit on Windows, 64-bit on Linux.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuelvixConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QuelvixConfig.cmake
              ${CMAKE_BINARY_DIR}/package/QuelvixConfigVersion.cmake
        DESTINATION ${QUELVIX_PACKAGE_DIR})

if(BUILD_TESTING)
  # Install into a prefix of the build's own, then configure, build and run
  # the consumer project (tests/consumer) against it with find_package.
  set(_consumer_prefix ${CMAKE_BINARY_DIR}/consumer/prefix)
  set(_consumer_build ${CMAKE_BINARY_DIR}/consumer/build)
  set(_consumer_toolchain "")
  if(CMAKE_TOOLCHAIN_FILE)
    get_filename_component(_consumer_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  endif()
  set(_consumer_script ${PROJECT_SOURCE_DIR}/tests/consumer/build_consumer.cmake)
  add_test(NAME package_install
           COMMAND ${CMAKE_COMMAND} -DSTEP=install -DTREE=${CMAKE_BINARY_DIR} -DPREFIX=${_consumer_prefix}
                   -DBUILD=${_consumer_build} -DPLATFORM=${QUELVIX_PACKAGE_PLATFORM} -P ${_consumer_script})
  add_test(NAME package_consumer_build
           COMMAND ${CMAKE_COMMAND} -DSTEP=build -DSOURCE=${PROJECT_SOURCE_DIR}/tests/consumer
                   -DBUILD=${_consumer_build} -DPREFIX=${_consumer_prefix} -DTOOLCHAIN=${_consumer_toolchain}
                   -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -P ${_consumer_script})
  # The package's version file: find_package(Quelvix 1.0) finds the
  # installed version, a newer request fails.
  add_test(NAME package_version_requests
           COMMAND ${CMAKE_COMMAND} -DSTEP=version -DBUILD=${CMAKE_BINARY_DIR}/consumer/version
                   -DPREFIX=${_consumer_prefix} -DTOOLCHAIN=${_consumer_toolchain} -DGENERATOR=${CMAKE_GENERATOR}
                   -DVERSION=${PROJECT_VERSION} -P ${_consumer_script})
  set_tests_properties(package_install PROPERTIES FIXTURES_SETUP quelvix_package)
  set_tests_properties(package_version_requests PROPERTIES FIXTURES_REQUIRED quelvix_package)
  set_tests_properties(package_consumer_build PROPERTIES FIXTURES_REQUIRED quelvix_package
                       FIXTURES_SETUP quelvix_consumer)
  if(WIN32)
    # The consumer's exe runs under Wine next to the installed DLL, which
    # its build copied beside it; no device is present there.
    add_test(NAME package_consumer_run
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                     ${CMAKE_BINARY_DIR}/consumer/run.log ${_consumer_build}/quelvix_consumer.exe)
    set_tests_properties(package_consumer_run PROPERTIES FIXTURES_REQUIRED "quelvix_consumer;wine"
                         RESOURCE_LOCK wine PASS_REGULAR_EXPRESSION "no device present: ok")
    if(TARGET quelvix_testkit)
      add_test(NAME package_consumer_testkit
               COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                       ${CMAKE_BINARY_DIR}/consumer/testkit.log ${_consumer_build}/quelvix_consumer_testkit.exe)
      set_tests_properties(package_consumer_testkit PROPERTIES FIXTURES_REQUIRED "quelvix_consumer;wine"
                           RESOURCE_LOCK wine PASS_REGULAR_EXPRESSION "test kit: 3 simulated devices")
      # The test kit guide's example (examples/testkit, quoted in
      # docs/testkit.md): built against the installed package as an
      # application would build it, with GoogleTest from its sources, and
      # run under Wine; all its tests run in one process.
      set(_example_build ${CMAKE_BINARY_DIR}/consumer/testkit-example)
      add_test(NAME package_testkit_example_build
               COMMAND ${CMAKE_COMMAND} -DSTEP=build -DSOURCE=${PROJECT_SOURCE_DIR}/examples/testkit
                       -DBUILD=${_example_build} -DPREFIX=${_consumer_prefix} -DTOOLCHAIN=${_consumer_toolchain}
                       -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -P ${_consumer_script})
      set_tests_properties(package_testkit_example_build PROPERTIES FIXTURES_REQUIRED quelvix_package
                           FIXTURES_SETUP quelvix_testkit_example)
      add_test(NAME package_testkit_example_run
               COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                       ${CMAKE_BINARY_DIR}/consumer/testkit-example.log ${_example_build}/scanner_tests.exe)
      set_tests_properties(package_testkit_example_run PROPERTIES FIXTURES_REQUIRED "quelvix_testkit_example;wine"
                           RESOURCE_LOCK wine TIMEOUT 120 PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 5 tests")
    endif()
    add_test(NAME package_cli_runs_next_to_dll
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                     ${CMAKE_BINARY_DIR}/consumer/cli.log ${_consumer_prefix}/bin/quelvix.exe list)
    # No device under Wine: exit code 3 with its message.
    set_tests_properties(package_cli_runs_next_to_dll PROPERTIES FIXTURES_REQUIRED "quelvix_package;wine"
                         RESOURCE_LOCK wine
                         PASS_REGULAR_EXPRESSION "no device of the interface class.*exited with 3")
  else()
    add_test(NAME package_consumer_run COMMAND ${_consumer_build}/quelvix_consumer)
    set_tests_properties(package_consumer_run PROPERTIES FIXTURES_REQUIRED quelvix_consumer
                         PASS_REGULAR_EXPRESSION "3 simulated devices: ids 0 1 2")
    add_test(NAME package_cli_installed COMMAND ${_consumer_prefix}/bin/quelvix --simulate 2 list)
    set_tests_properties(package_cli_installed PROPERTIES FIXTURES_REQUIRED quelvix_package
                         PASS_REGULAR_EXPRESSION "^0\n1\n$")
  endif()
endif()
