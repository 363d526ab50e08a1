# What `cmake --install` lays out for an application developer, with a
# CMake package, so that
#   find_package(Quelvix)  +  target_link_libraries(app PRIVATE Quelvix::Quelvix)
# links Quelvix.dll through its import library on Windows, and the core with
# the simulator on Linux. Included from the top CMakeLists.txt once the
# library and the tool are defined; tests/consumer checks the result.
#
# Installed tree, one per build (the README installs the Windows builds
# into build/dist/windows-x86 and build/dist/windows-x64, the Linux one into
# build/dist/host):
#   bin/        Quelvix.dll, QuelvixTestkit.dll and quelvix.exe, stripped, each
#               with its debug information in <name>.debug, and
#               quelvix-check-recording.exe (Windows); quelvix and
#               quelvix-check-recording (Linux)
#   lib/        libQuelvix.dll.a, Quelvix.lib, libQuelvixTestkit.dll.a,
#               QuelvixTestkit.lib (Windows);
#               libquelvix_core.a, libquelvix_sim.a, libquelvix_platform.a and
#               libquelvix.so (Linux)
#   include/    quelvix.h, quelvix_kit.h (the kit's C interface); quelvix/ the
#               simulator's and the test kit's C++ headers
#   lib/cmake/Quelvix/   the package; on Windows with the toolchain file of the build
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUELVIX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quelvix)
set(_quelvix_headers include/quelvix)

install(FILES ${PROJECT_SOURCE_DIR}/include/quelvix.h ${PROJECT_SOURCE_DIR}/include/quelvix_kit.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quelvix_cli quelvix_check_recording RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The simulator's public header with the platform headers it needs, laid out
# under include/quelvix/ as in the source tree, whose top they include from.
function(quelvix_install_sim_headers platform)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/sim.h ${PROJECT_SOURCE_DIR}/sim/win32_functions.h
          DESTINATION ${_quelvix_headers}/sim)
  install(FILES ${PROJECT_SOURCE_DIR}/recording/events.h ${PROJECT_SOURCE_DIR}/recording/format.h
          ${PROJECT_SOURCE_DIR}/recording/recorder.h DESTINATION ${_quelvix_headers}/recording)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/seam_checks.h ${PROJECT_SOURCE_DIR}/platform/win32_calls.h
          DESTINATION ${_quelvix_headers}/platform)
  file(GLOB _platform_headers ${PROJECT_SOURCE_DIR}/platform/${platform}/*.h)
  install(FILES ${_platform_headers} DESTINATION ${_quelvix_headers}/platform/${platform})
endfunction()

if(WIN32)
  set(QUELVIX_PACKAGE_PLATFORM windows)
  install(TARGETS Quelvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QUELVIX_IMPORT_LIB_MINGW} ${QUELVIX_IMPORT_LIB_MSVC} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The test kit, with the simulator's library and headers.
  file(GLOB _testkit_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testkit/*.h)
  install(FILES ${_testkit_headers} DESTINATION ${_quelvix_headers}/testkit)
  install(TARGETS quelvix_testkit quelvix_sim ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # QuelvixTestkit.dll, the kit's C interface, with its import libraries.
  install(TARGETS QuelvixTestkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QUELVIX_KIT_IMPORT_LIBS} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The debug information that quelvix_ship_stripped split off each binary.
  install(FILES $<TARGET_FILE:Quelvix>.debug $<TARGET_FILE:QuelvixTestkit>.debug $<TARGET_FILE:quelvix_cli>.debug
          DESTINATION ${CMAKE_INSTALL_BINDIR})
  quelvix_install_sim_headers(windows)
  # The toolchain file of this build, beside the package: an application
  # builds with the same compiler (and the posix thread model the test kit
  # needs) by naming it. With it goes the part that the project's toolchain
  # files share, which they include from beside themselves.
  if(CMAKE_TOOLCHAIN_FILE)
    get_filename_component(_quelvix_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    install(FILES ${_quelvix_toolchain} ${PROJECT_SOURCE_DIR}/cmake/windows-toolchain.cmake
            DESTINATION ${QUELVIX_PACKAGE_DIR})
    get_filename_component(QUELVIX_PACKAGE_TOOLCHAIN ${_quelvix_toolchain} NAME)
  endif()
  get_filename_component(QUELVIX_PACKAGE_CXX ${CMAKE_CXX_COMPILER} NAME)
else()
  set(QUELVIX_PACKAGE_PLATFORM host)
  install(TARGETS quelvix_core quelvix_sim quelvix_platform ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # libquelvix.so: the ten functions on the simulator and the kit's C interface.
  install(TARGETS quelvix_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  quelvix_install_sim_headers(host)
endif()

# Link options the installed libraries need in a consumer (a sanitizer build's).
set(QUELVIX_PACKAGE_LINK_OPTIONS "${_quelvix_sanitize_flags}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/QuelvixConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/QuelvixConfig.cmake @ONLY)
# The package is for the build's own system and word size: a consumer
# finds the Windows x86 package only when it builds 32-bit Windows code, the
# x64 one only for 64-bit Windows code, and the Linux one only on Linux. So
# with several installed trees in CMAKE_PREFIX_PATH, find_package(Quelvix)
# takes the one that matches the consumer's target and passes over the
# rest, naming each with its version, word size and system.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuelvixWordSizeVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
file(READ ${CMAKE_BINARY_DIR}/package/QuelvixWordSizeVersion.cmake _quelvix_version_check)
string(APPEND _quelvix_version_check [[
# The system the package is for (the check above has taken the word size).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "@CMAKE_SYSTEM_NAME@")
  set(PACKAGE_VERSION "${PACKAGE_VERSION} (@CMAKE_SYSTEM_NAME@)")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
]])
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/QuelvixConfigVersion.cmake CONTENT "${_quelvix_version_check}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/QuelvixConfig.cmake
              ${CMAKE_BINARY_DIR}/package/QuelvixConfigVersion.cmake
        DESTINATION ${QUELVIX_PACKAGE_DIR})
