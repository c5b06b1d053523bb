# Warnings and sanitizers, carried by one INTERFACE target that every target of the project links.
add_library(vortelle_build_options INTERFACE)

target_compile_options(vortelle_build_options INTERFACE -Wall -Wextra -Wpedantic)
if(VORTELLE_WERROR)
    target_compile_options(vortelle_build_options INTERFACE -Werror)
endif()

if(VORTELLE_SANITIZE STREQUAL "address")
    set(_vortelle_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VORTELLE_SANITIZE STREQUAL "thread")
    set(_vortelle_sanitizers -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VORTELLE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VORTELLE_SANITIZE must be empty, 'address' or 'thread', not '${VORTELLE_SANITIZE}'")
endif()

# The fuzzers need every target instrumented for coverage and built with the sanitizers whose
# reports they turn into crashes; a sanitizer report must stop the run, not scroll past.
if(VORTELLE_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VORTELLE_BUILD_FUZZERS needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}: "
                            "configure with -DCMAKE_CXX_COMPILER=clang++, or use the 'fuzz' preset")
    endif()
    if(NOT VORTELLE_SANITIZE STREQUAL "" AND NOT VORTELLE_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "VORTELLE_BUILD_FUZZERS builds with AddressSanitizer; it cannot be combined "
                            "with VORTELLE_SANITIZE=${VORTELLE_SANITIZE}")
    endif()
    set(_vortelle_sanitizers -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
endif()
if(_vortelle_sanitizers)
    target_compile_options(vortelle_build_options INTERFACE ${_vortelle_sanitizers})
    target_link_options(vortelle_build_options INTERFACE ${_vortelle_sanitizers})
endif()
