# The installed package, as an application meets it: an install into a
# prefix of the build's own, the consumer project (tests/consumer) and the
# test kit guide's example (examples/testkit) configured, built and run
# against it with find_package, and the package's version file.
set(_consumer_prefix ${CMAKE_BINARY_DIR}/consumer/prefix)
set(_consumer_build ${CMAKE_BINARY_DIR}/consumer/build)
set(_consumer_toolchain "")
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(_consumer_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
endif()
set(_consumer_script ${PROJECT_SOURCE_DIR}/tests/consumer/build_consumer.cmake)
# On Windows the package holds the build's toolchain file, which the test
# kit's example is built with, and each binary's debug information beside it.
set(_installed_toolchain "")
set(_expected "")
if(WIN32 AND QUELVIX_PACKAGE_TOOLCHAIN)
  set(_installed_toolchain ${_consumer_prefix}/lib/cmake/Quelvix/${QUELVIX_PACKAGE_TOOLCHAIN})
  set(_expected lib/cmake/Quelvix/${QUELVIX_PACKAGE_TOOLCHAIN})
endif()
if(WIN32)
  list(APPEND _expected bin/Quelvix.dll.debug bin/QuelvixTestkit.dll.debug bin/quelvix.exe.debug)
endif()
add_test(NAME package_install
         COMMAND ${CMAKE_COMMAND} -DSTEP=install -DTREE=${CMAKE_BINARY_DIR} -DPREFIX=${_consumer_prefix}
                 -DBUILD=${_consumer_build} -DPLATFORM=${QUELVIX_PACKAGE_PLATFORM} "-DEXPECT=${_expected}"
                 -P ${_consumer_script})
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
# A consumer for another target passes the package over: the other Windows
# architecture, and Linux against Windows, or Windows against Linux.
file(GLOB _consumer_toolchains ${PROJECT_SOURCE_DIR}/cmake/mingw-*.cmake)
string(REPLACE ";" "|" _consumer_toolchains "${_consumer_toolchains}")
add_test(NAME package_target_requests
         COMMAND ${CMAKE_COMMAND} -DSTEP=targets -DBUILD=${CMAKE_BINARY_DIR}/consumer/targets
                 -DPREFIX=${_consumer_prefix} -DTOOLCHAIN=${_consumer_toolchain}
                 -DTOOLCHAINS=${_consumer_toolchains} -DGENERATOR=${CMAKE_GENERATOR} -P ${_consumer_script})
set_tests_properties(package_target_requests PROPERTIES FIXTURES_REQUIRED quelvix_package)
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
                   -DBUILD=${_example_build} -DPREFIX=${_consumer_prefix} -DTOOLCHAIN=${_installed_toolchain}
                   -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -P ${_consumer_script})
  set_tests_properties(package_testkit_example_build PROPERTIES FIXTURES_REQUIRED quelvix_package
                       FIXTURES_SETUP quelvix_testkit_example)
  add_test(NAME package_testkit_example_run
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                   ${CMAKE_BINARY_DIR}/consumer/testkit-example.log ${_example_build}/scanner_tests.exe)
  set_tests_properties(package_testkit_example_run PROPERTIES FIXTURES_REQUIRED "quelvix_testkit_example;wine"
                       RESOURCE_LOCK wine TIMEOUT 120 PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 5 tests")
  add_test(NAME package_consumer_kit
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh run ${QUELVIX_WINE_PREFIX}
                   ${CMAKE_BINARY_DIR}/consumer/kit.log ${_consumer_build}/quelvix_consumer_kit.exe)
  set_tests_properties(package_consumer_kit PROPERTIES FIXTURES_REQUIRED "quelvix_consumer;wine"
                       RESOURCE_LOCK wine PASS_REGULAR_EXPRESSION "kit: 2 simulated devices, the printer sent \"ready\"")
  # What ships is stripped: the DLLs and the tool name their debug files
  # beside them, and the import libraries carry no debug information either.
  set(_shipped bin/Quelvix.dll bin/QuelvixTestkit.dll bin/quelvix.exe lib/libQuelvix.dll.a lib/Quelvix.lib
               lib/libQuelvixTestkit.dll.a lib/QuelvixTestkit.lib)
  list(TRANSFORM _shipped PREPEND ${_consumer_prefix}/)
  add_test(NAME package_binaries_stripped
           COMMAND ${CMAKE_COMMAND} -E env OBJDUMP=${CMAKE_OBJDUMP}
                   bash ${PROJECT_SOURCE_DIR}/tools/check-stripped.sh ${_shipped})
  set_tests_properties(package_binaries_stripped PROPERTIES FIXTURES_REQUIRED quelvix_package)
  # The kit with a compiler of MinGW-w64's win32 thread model, the posix
  # compiler's sibling (Debian's default; for i686 the package
  # g++-mingw-w64-i686 brings both): refused with the advice.
  string(REPLACE "-posix" "-win32" _win32_compiler "${CMAKE_CXX_COMPILER}")
  find_program(QUELVIX_WIN32_MODEL_CXX NAMES ${_win32_compiler} DOC "a MinGW-w64 C++ compiler of the win32 thread model")
  if(NOT QUELVIX_WIN32_MODEL_CXX OR QUELVIX_WIN32_MODEL_CXX STREQUAL CMAKE_CXX_COMPILER)
    message(STATUS "no win32-model sibling of ${CMAKE_CXX_COMPILER}: the test kit's thread-model check is not built")
  else()
    add_test(NAME package_testkit_thread_model
             COMMAND ${CMAKE_COMMAND} -DSTEP=thread-model -DBUILD=${CMAKE_BINARY_DIR}/consumer/thread-model
                   -DPREFIX=${_consumer_prefix} -DTOOLCHAIN=${_installed_toolchain}
                   -DCOMPILER=${QUELVIX_WIN32_MODEL_CXX} -DGENERATOR=${CMAKE_GENERATOR} -P ${_consumer_script})
    set_tests_properties(package_testkit_thread_model PROPERTIES FIXTURES_REQUIRED quelvix_package)
  endif()
  # The kit built without CMake, with the include directories and libraries
  # docs/testkit.md lists, and run under Wine: the C interface and the C++ kit.
  set(_by_hand ${CMAKE_BINARY_DIR}/consumer/by-hand)
  set(_p ${_consumer_prefix})
  add_test(NAME package_kit_by_hand
           COMMAND bash -c "set -e; mkdir -p \"$0\"; cd \"$0\"; cp \"$1\"/bin/*.dll .
\"$2\" -I\"$1\"/include \"$4\"/consumer_kit.c -L\"$1\"/lib -lQuelvixTestkit -lQuelvix -static -o kit.exe
\"$3\" -std=c++17 -I\"$1\"/include -I\"$1\"/include/quelvix -I\"$1\"/include/quelvix/testkit -I\"$1\"/include/quelvix/sim -I\"$1\"/include/quelvix/platform/windows \"$4\"/consumer_testkit.cpp -L\"$1\"/lib -lquelvix_testkit -lquelvix_sim -lQuelvix -static -o testkit.exe
bash \"$5\" run \"$6\" kit.log ./kit.exe
bash \"$5\" run \"$6\" testkit.log ./testkit.exe"
                   ${_by_hand} ${_p} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${PROJECT_SOURCE_DIR}/tests/consumer
                   ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh ${QUELVIX_WINE_PREFIX})
  set_tests_properties(package_kit_by_hand PROPERTIES FIXTURES_REQUIRED "quelvix_package;wine" RESOURCE_LOCK wine
                       TIMEOUT 120
                       PASS_REGULAR_EXPRESSION "kit: 2 simulated devices, the printer sent \"ready\".*test kit: 3 simulated devices")
  # The package as an MSVC program meets it (clang-cl and lld-link, the
  # MSVC toolchain's stand-ins): the C interface, not the C++ kit.
  find_program(QUELVIX_CLANG_CL NAMES clang-cl clang-cl-16 clang-cl-15 clang-cl-14)
  find_program(QUELVIX_LLD_LINK NAMES lld-link lld-link-16 lld-link-15 lld-link-14)
  if(NOT QUELVIX_CLANG_CL OR NOT QUELVIX_LLD_LINK)
    message(FATAL_ERROR "clang-cl and lld-link are needed for the package's MSVC check "
                        "(Debian packages 'clang' and 'lld'; tools/install-deps.sh installs them)")
  endif()
  add_test(NAME package_msvc_consumer
           COMMAND ${CMAKE_COMMAND} -DSTEP=msvc -DBUILD=${CMAKE_BINARY_DIR}/consumer/msvc -DPREFIX=${_consumer_prefix}
                   -DCLANG_CL=${QUELVIX_CLANG_CL} -DTARGET=${QUELVIX_MSVC_TARGET} -DLLD_LINK=${QUELVIX_LLD_LINK}
                   -DGENERATOR=${CMAKE_GENERATOR} -P ${_consumer_script})
  set_tests_properties(package_msvc_consumer PROPERTIES FIXTURES_REQUIRED quelvix_package)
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
  add_test(NAME package_consumer_kit COMMAND ${_consumer_build}/quelvix_consumer_kit)
  set_tests_properties(package_consumer_kit PROPERTIES FIXTURES_REQUIRED quelvix_consumer
                       PASS_REGULAR_EXPRESSION "kit: 2 simulated devices, the printer sent \"ready\"")
  # The C interface built without CMake, as docs/testkit.md says (with a
  # sanitizer build's runtime, which the library needs first).
  add_test(NAME package_kit_by_hand
           COMMAND bash -c "set -e; mkdir -p \"$0\"; \"$2\" \"\${@:4}\" -I\"$1\"/include \"$3\"/consumer_kit.c -L\"$1\"/lib -lquelvix -o \"$0\"/kit
LD_LIBRARY_PATH=\"$1\"/lib \"$0\"/kit"
                   ${CMAKE_BINARY_DIR}/consumer/by-hand ${_consumer_prefix} ${CMAKE_C_COMPILER}
                   ${PROJECT_SOURCE_DIR}/tests/consumer ${QUELVIX_PACKAGE_LINK_OPTIONS})
  set_tests_properties(package_kit_by_hand PROPERTIES FIXTURES_REQUIRED quelvix_package
                       PASS_REGULAR_EXPRESSION "kit: 2 simulated devices, the printer sent \"ready\"")
  add_test(NAME package_cli_installed COMMAND ${_consumer_prefix}/bin/quelvix --simulate 2 list)
  set_tests_properties(package_cli_installed PROPERTIES FIXTURES_REQUIRED quelvix_package
                       PASS_REGULAR_EXPRESSION "^0\t[^\n]*sn0001[^\n]*\n1\t[^\n]*sn0002[^\n]*\n$")
endif()
