# QUELVIX_SANITIZE=address|thread builds every host target with a sanitizer:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer, any error fatal
#   thread   ThreadSanitizer
# Included before the host targets are defined, so that all of them (core,
# simulator, tests, examples, benchmarks) are built and linked alike.
set(QUELVIX_SANITIZE "" CACHE STRING "Sanitizer for the host build: address, thread, or empty")
set_property(CACHE QUELVIX_SANITIZE PROPERTY STRINGS "" address thread)

if(QUELVIX_SANITIZE STREQUAL "address")
  set(_quelvix_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(QUELVIX_SANITIZE STREQUAL "thread")
  set(_quelvix_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT QUELVIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUELVIX_SANITIZE must be address, thread or empty, not '${QUELVIX_SANITIZE}'")
endif()

if(_quelvix_sanitize_flags)
  add_compile_options(${_quelvix_sanitize_flags})
  add_link_options(${_quelvix_sanitize_flags})
endif()
