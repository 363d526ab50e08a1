# The host build: the core for Linux against the simulator.
set(QUELVIX_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/platform/host)
include_directories(${QUELVIX_PLATFORM_DIR})
include(${PROJECT_SOURCE_DIR}/cmake/sanitizers.cmake)

# The builds that run the tests fill every uninitialised local with a
# pattern, so that a read of one shows as a wrong value instead of passing
# on whatever the stack happened to hold (zero, most often).
if(BUILD_TESTING)
  add_compile_options(-ftrivial-auto-var-init=pattern)
endif()

# What the host platform adds beyond the Win32 functions: the address book.
add_library(quelvix_platform STATIC platform/host/address_book.cpp)

add_library(quelvix_core STATIC ${QUELVIX_CORE_SOURCES})
target_compile_options(quelvix_core PRIVATE ${QUELVIX_CORE_FLAGS})

find_package(Threads REQUIRED)
# The simulator, with its host part (it is the platform, and it survives
# fork()), and the recorder in front of it when a recording runs.
# A process's join of a `quelvix run` comes with them: on Linux the
# library calls the kit's join directly.
set(_quelvix_host_sim_sources ${QUELVIX_SIM_SOURCES} sim/host/bindings.cpp sim/host/fork.cpp
    ${QUELVIX_RECORDING_SOURCES} recording/host_install.cpp ${QUELVIX_RUN_SOURCES} testkit/run_attach_host.cpp
    platform/host/run_join.cpp)
add_library(quelvix_sim STATIC ${_quelvix_host_sim_sources})
target_link_libraries(quelvix_sim PUBLIC quelvix_platform Threads::Threads)
target_compile_options(quelvix_sim PRIVATE -Wall -Wextra -Wno-missing-field-initializers)

# The core calls the Win32 functions that the simulator defines.
target_link_libraries(quelvix_core PUBLIC quelvix_sim)

# libquelvix.so: the library on the simulator, with the test kit's C
# interface, for applications and bindings on Linux. The same sources built
# once more, position-independent; the version script exports the ten
# functions and the kit's, and keeps the simulated Win32 names inside.
add_library(quelvix_shared_core OBJECT ${QUELVIX_CORE_SOURCES})
target_compile_options(quelvix_shared_core PRIVATE ${QUELVIX_CORE_FLAGS})
add_library(quelvix_shared SHARED $<TARGET_OBJECTS:quelvix_shared_core> ${_quelvix_host_sim_sources}
            platform/host/address_book.cpp ${QUELVIX_KIT_SOURCES})
set_target_properties(quelvix_shared_core quelvix_shared PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(quelvix_shared PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
target_link_libraries(quelvix_shared PRIVATE Threads::Threads)
set(_quelvix_map ${PROJECT_SOURCE_DIR}/api/libquelvix.map)
target_link_options(quelvix_shared PRIVATE -Wl,--version-script=${_quelvix_map})
if(NOT QUELVIX_SANITIZE)
  # Every symbol resolved inside (a sanitizer's runtime comes with the program).
  target_link_options(quelvix_shared PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(quelvix_shared PROPERTIES
    OUTPUT_NAME quelvix
    LINK_DEPENDS ${_quelvix_map}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
