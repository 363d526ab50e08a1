# The export pairs and their bare twins on the simulator (pairs.h,
# bare_sequence.h), as a library of their own: the benchmarks time them, the
# cost counter counts them, and tests/twins checks them against the library,
# so the tests have them whether the benchmarks are built or not.
include_guard(GLOBAL)
add_library(quelvix_bench_pairs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/pairs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transfer_pairs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vendor_pairs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/discovery_pairs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handle_pairs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bare_sequence.cpp)
target_link_libraries(quelvix_bench_pairs PUBLIC quelvix_core quelvix_sim)
target_compile_options(quelvix_bench_pairs PRIVATE -Wall -Wextra)
