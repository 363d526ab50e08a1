# Steps of the package test, run by ctest:
#   -DSTEP=install -DTREE=build-dir -DPREFIX=dir -DBUILD=dir -DPLATFORM=host|windows [-DEXPECT=a;b]
#       installs the build into a fresh PREFIX and checks the layout (and
#       the files EXPECT names, relative to PREFIX)
#   -DSTEP=thread-model -DBUILD=dir -DPREFIX=dir -DTOOLCHAIN=file -DCOMPILER=c++ -DGENERATOR=...
#       the test kit with COMPILER, of another thread model than posix:
#       find_package(Quelvix COMPONENTS testkit) fails and names the
#       compiler and toolchain to use, without the component Quelvix::Quelvix
#       is found and Quelvix::testkit left out, and quelvix_testkit.h
#       stops the compile with the same advice
#   -DSTEP=build -DSOURCE=this-dir -DBUILD=dir -DPREFIX=dir [-DTOOLCHAIN=file]
#       -DGENERATOR=... -DBUILD_TYPE=...
#       configures and builds the consumer project against PREFIX
#   -DSTEP=version -DBUILD=dir -DPREFIX=dir [-DTOOLCHAIN=file] -DGENERATOR=... -DVERSION=x.y.z
#       find_package(Quelvix <request>) against PREFIX: requests of the same
#       major version up to the installed one find it, newer ones do not
#   -DSTEP=msvc -DBUILD=dir -DPREFIX=dir -DCLANG_CL=clang-cl -DTARGET=triple -DLLD_LINK=lld-link
#               -DGENERATOR=...
#       projects configured as the MSVC toolchain configures them (clang-cl
#       and lld-link): the C++ kit (component testkit) is refused with the
#       C interface named, which is found as the component kit with
#       QuelvixTestkit.lib, and quelvix_testkit.h stops an MSVC compile
#       with the same advice
#   -DSTEP=targets -DBUILD=dir -DPREFIX=dir [-DTOOLCHAIN=file] -DTOOLCHAINS=a|b|...
#       -DGENERATOR=...
#       find_package(Quelvix) against PREFIX from a consumer of each target:
#       the native compiler and each of TOOLCHAINS; only the build's own
#       target (TOOLCHAIN, or the native one when it is empty) finds it
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${code}):\n${out}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}" "${BUILD}")
  run(${CMAKE_COMMAND} --install "${TREE}" --prefix "${PREFIX}")
  set(expected include/quelvix.h include/quelvix_kit.h lib/cmake/Quelvix/QuelvixConfig.cmake lib/cmake/Quelvix/QuelvixConfigVersion.cmake)
  if(PLATFORM STREQUAL "windows")
    list(APPEND expected bin/Quelvix.dll bin/quelvix.exe lib/libQuelvix.dll.a lib/Quelvix.lib
         bin/QuelvixTestkit.dll lib/libQuelvixTestkit.dll.a lib/QuelvixTestkit.lib)
  else()
    list(APPEND expected bin/quelvix lib/libquelvix.so lib/libquelvix_core.a lib/libquelvix_sim.a lib/libquelvix_platform.a
         include/quelvix/sim/sim.h include/quelvix/platform/host/quelvix_platform.h include/quelvix/platform/seam_checks.h
         include/quelvix/platform/win32_calls.h)
  endif()
  foreach(file IN LISTS expected EXPECT)
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "the installed tree lacks ${file}")
    endif()
  endforeach()
  message(STATUS "installed into ${PREFIX}")
elseif(STEP STREQUAL "build")
  set(toolchain "")
  if(TOOLCHAIN)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  endif()
  run(${CMAKE_COMMAND} -S "${SOURCE}" -B "${BUILD}" -G "${GENERATOR}" ${toolchain}
      "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
  run(${CMAKE_COMMAND} --build "${BUILD}")
  message(STATUS "the consumer builds against ${PREFIX}")
elseif(STEP STREQUAL "version")
  string(REPLACE "." ";" parts "${VERSION}")
  list(GET parts 0 major)
  list(GET parts 1 minor)
  math(EXPR next_minor "${minor} + 1")
  math(EXPR next_major "${major} + 1")
  set(toolchain "")
  if(TOOLCHAIN)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
  endif()
  # request, and whether the installed package must satisfy it
  set(cases "${major}.${minor}=found" "${VERSION}=found" "${major}.${next_minor}=refused"
            "${next_major}.0=refused")
  foreach(case IN LISTS cases)
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 request)
    list(GET case 1 expected)
    set(dir "${BUILD}/version-${request}")
    file(REMOVE_RECURSE "${dir}")
    file(WRITE "${dir}/CMakeLists.txt"
         "cmake_minimum_required(VERSION 3.25)\nproject(QuelvixVersionRequest LANGUAGES C)\n"
         "find_package(Quelvix ${request} REQUIRED)\nmessage(STATUS \"Quelvix \${Quelvix_VERSION} found\")\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${dir}" -B "${dir}/build" -G "${GENERATOR}" ${toolchain}
                            "-DCMAKE_PREFIX_PATH=${PREFIX}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(expected STREQUAL "found" AND NOT (code EQUAL 0 AND out MATCHES "Quelvix ${VERSION} found"))
      message(FATAL_ERROR "find_package(Quelvix ${request}) did not find version ${VERSION}:\n${out}")
    elseif(expected STREQUAL "refused" AND (code EQUAL 0 OR NOT out MATCHES "version: ${VERSION}"))
      message(FATAL_ERROR "find_package(Quelvix ${request}) was not refused by version ${VERSION}:\n${out}")
    endif()
    message(STATUS "find_package(Quelvix ${request}): ${expected}")
  endforeach()
elseif(STEP STREQUAL "thread-model")
  file(REMOVE_RECURSE "${BUILD}")
  file(WRITE "${BUILD}/toolchain.cmake" "include(\"${TOOLCHAIN}\")\nset(CMAKE_CXX_COMPILER ${COMPILER})\n")
  string(REPLACE "+" "\\+" compiler "${COMPILER}")
  set(advice "needs MinGW-w64's posix thread model, and ${compiler} has the win32 one: build with [^ ]*-posix, for instance with -DCMAKE_TOOLCHAIN_FILE=${PREFIX}/lib/cmake/Quelvix/[a-z0-9_-]+\\.cmake; or use the kit's C interface, which works with this compiler too: quelvix_kit.h with QuelvixTestkit.dll, target Quelvix::kit")
  foreach(components "testkit" "")
    set(dir "${BUILD}/components-${components}")
    set(request "")
    if(components)
      set(request " COMPONENTS ${components}")
    endif()
    file(WRITE "${dir}/CMakeLists.txt"
         "cmake_minimum_required(VERSION 3.25)\nproject(QuelvixThreadModel LANGUAGES C CXX)\n"
         "find_package(Quelvix 1.0 REQUIRED${request})\n"
         "if(TARGET Quelvix::Quelvix AND NOT TARGET Quelvix::testkit)\n  message(STATUS \"DLL only\")\nendif()\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${dir}" -B "${dir}/build" -G "${GENERATOR}"
                            "-DCMAKE_TOOLCHAIN_FILE=${BUILD}/toolchain.cmake" "-DCMAKE_PREFIX_PATH=${PREFIX}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(components AND (code EQUAL 0 OR NOT out MATCHES "${advice}"))
      message(FATAL_ERROR "find_package(Quelvix COMPONENTS testkit) with ${COMPILER} did not fail with the advice:\n${out}")
    elseif(NOT components AND NOT (code EQUAL 0 AND out MATCHES "${advice}" AND out MATCHES "DLL only"))
      message(FATAL_ERROR "find_package(Quelvix) with ${COMPILER} did not find the DLL alone, with the advice:\n${out}")
    endif()
  endforeach()
  file(WRITE "${BUILD}/kit.cpp" "#include \"quelvix_testkit.h\"\nint main() { return 0; }\n")
  execute_process(COMMAND ${COMPILER} -fsyntax-only -I${PREFIX}/include -I${PREFIX}/include/quelvix
                          -I${PREFIX}/include/quelvix/testkit -I${PREFIX}/include/quelvix/platform/windows "${BUILD}/kit.cpp"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(code EQUAL 0 OR NOT out MATCHES "the Quelvix test kit needs MinGW-w64's posix thread model: build with .*or use its C interface, quelvix_kit.h with QuelvixTestkit.dll, which works with this compiler too")
    message(FATAL_ERROR "quelvix_testkit.h compiled with ${COMPILER} without the advice:\n${out}")
  endif()
  message(STATUS "${COMPILER}: the kit is refused with the advice")
elseif(STEP STREQUAL "msvc")
  file(REMOVE_RECURSE "${BUILD}")
  # No MSVC libraries here: programs link without the C runtime, enough for
  # CMake to learn the compiler's word size.
  file(WRITE "${BUILD}/toolchain.cmake"
       "set(CMAKE_SYSTEM_NAME Windows)\n"
       "set(CMAKE_C_COMPILER \"${CLANG_CL}\")\nset(CMAKE_CXX_COMPILER \"${CLANG_CL}\")\n"
       "set(CMAKE_C_COMPILER_TARGET ${TARGET})\nset(CMAKE_CXX_COMPILER_TARGET ${TARGET})\n"
       "set(CMAKE_LINKER \"${LLD_LINK}\")\n"
       "set(CMAKE_C_COMPILER_WORKS TRUE)\nset(CMAKE_CXX_COMPILER_WORKS TRUE)\n"
       "set(CMAKE_EXE_LINKER_FLAGS_INIT \"/nodefaultlib /entry:main /subsystem:console\")\n")
  set(advice "the Quelvix C\\+\\+ test kit \\(Quelvix::testkit\\) is built with MinGW-w64 and links only into MinGW-w64 programs, not into MSVC ones; its C interface works with any compiler: quelvix_kit.h with QuelvixTestkit.dll, target Quelvix::kit")
  foreach(components "testkit" "kit" "")
    set(dir "${BUILD}/components-${components}")
    set(request "")
    if(components)
      set(request " COMPONENTS ${components}")
    endif()
    file(WRITE "${dir}/CMakeLists.txt"
         "cmake_minimum_required(VERSION 3.25)\nproject(QuelvixMsvc LANGUAGES C CXX)\n"
         "find_package(Quelvix 1.0 REQUIRED${request})\n"
         "if(TARGET Quelvix::testkit)\n  message(STATUS \"the C++ kit\")\nendif()\n"
         "if(TARGET Quelvix::kit)\n  get_target_property(implib Quelvix::kit IMPORTED_IMPLIB)\n"
         "  message(STATUS \"the C interface: \${implib}\")\nendif()\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${dir}" -B "${dir}/build" -G "${GENERATOR}"
                            "-DCMAKE_TOOLCHAIN_FILE=${BUILD}/toolchain.cmake" "-DCMAKE_PREFIX_PATH=${PREFIX}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "[ \n]+" " " flat "${out}")
    set(found_kit FALSE)
    if(flat MATCHES "the C interface: [^ ]*/lib/QuelvixTestkit\\.lib")
      set(found_kit TRUE)
    endif()
    if(components STREQUAL "testkit" AND (code EQUAL 0 OR NOT flat MATCHES "${advice}"))
      message(FATAL_ERROR "find_package(Quelvix COMPONENTS testkit) under MSVC was not refused with the advice:\n${out}")
    elseif(NOT components STREQUAL "testkit" AND NOT (code EQUAL 0 AND found_kit AND NOT flat MATCHES "the C\\+\\+ kit"))
      message(FATAL_ERROR "find_package(Quelvix${request}) under MSVC did not give the C interface alone:\n${out}")
    endif()
  endforeach()
  file(WRITE "${BUILD}/kit.cpp" "#include \"quelvix_testkit.h\"\nint main() { return 0; }\n")
  # The source after --: clang-cl takes a /path for an option.
  execute_process(COMMAND ${CLANG_CL} --target=${TARGET} /Zs -I${PREFIX}/include -I${PREFIX}/include/quelvix
                          -I${PREFIX}/include/quelvix/testkit -- "${BUILD}/kit.cpp"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(code EQUAL 0 OR NOT out MATCHES "with MSVC, use its C interface, quelvix_kit.h, with QuelvixTestkit.lib")
    message(FATAL_ERROR "quelvix_testkit.h compiled with clang-cl without the advice:\n${out}")
  endif()
  message(STATUS "MSVC: the C++ kit refused, the C interface found")
elseif(STEP STREQUAL "targets")
  string(REPLACE "|" ";" toolchains "${TOOLCHAINS}")
  foreach(consumer "" ${toolchains})
    set(toolchain "")
    set(name native)
    if(consumer)
      set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${consumer}")
      get_filename_component(name "${consumer}" NAME_WE)
    endif()
    set(dir "${BUILD}/target-${name}")
    file(REMOVE_RECURSE "${dir}")
    file(WRITE "${dir}/CMakeLists.txt"
         "cmake_minimum_required(VERSION 3.25)\nproject(QuelvixTargetRequest LANGUAGES C)\n"
         "find_package(Quelvix REQUIRED)\nmessage(STATUS \"Quelvix found for \${CMAKE_SYSTEM_NAME}\")\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${dir}" -B "${dir}/build" -G "${GENERATOR}" ${toolchain}
                            "-DCMAKE_PREFIX_PATH=${PREFIX}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if("${consumer}" STREQUAL "${TOOLCHAIN}")
      if(NOT code EQUAL 0)
        message(FATAL_ERROR "a consumer of the package's own target (${name}) did not find it:\n${out}")
      endif()
      message(STATUS "${name}: found")
    else()
      if(code EQUAL 0 OR NOT out MATCHES "version: [0-9.]+ \\(")
        message(FATAL_ERROR "a ${name} consumer was not refused, with the package's word size or system:\n${out}")
      endif()
      string(REGEX MATCH "version: [^\n]*" refusal "${out}")
      message(STATUS "${name}: refused, ${refusal}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "STEP must be install, build, version, thread-model, msvc or targets")
endif()
