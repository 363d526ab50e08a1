# Steps of the package test, run by ctest:
#   -DSTEP=install -DTREE=build-dir -DPREFIX=dir -DBUILD=dir -DPLATFORM=host|windows
#       installs the build into a fresh PREFIX and checks the layout
#   -DSTEP=build -DSOURCE=this-dir -DBUILD=dir -DPREFIX=dir [-DTOOLCHAIN=file]
#       -DGENERATOR=... -DBUILD_TYPE=...
#       configures and builds the consumer project against PREFIX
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
  set(expected include/quelvix.h lib/cmake/Quelvix/QuelvixConfig.cmake lib/cmake/Quelvix/QuelvixConfigVersion.cmake)
  if(PLATFORM STREQUAL "windows")
    list(APPEND expected bin/Quelvix.dll bin/quelvix.exe lib/libQuelvix.dll.a lib/Quelvix.lib)
  else()
    list(APPEND expected bin/quelvix lib/libquelvix_core.a lib/libquelvix_sim.a lib/libquelvix_platform.a
         include/quelvix/sim/sim.h include/quelvix/platform/host/platform.h include/quelvix/platform/seam_checks.h)
  endif()
  foreach(file IN LISTS expected)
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
else()
  message(FATAL_ERROR "STEP must be install or build")
endif()
