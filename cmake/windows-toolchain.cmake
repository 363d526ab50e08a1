# What both MinGW-w64 toolchain files (mingw-i686.cmake, mingw-x86_64.cmake)
# share: Debian's cross compilers of the posix thread model (so that test
# programs can use the C++ thread library) for the target triple
# QUELVIX_MINGW_TRIPLE, which the including file sets.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUELVIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELVIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELVIX_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QUELVIX_MINGW_TRIPLE}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${QUELVIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
