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

# Every target of the project is C++20; a library says so itself, for whoever uses its headers.
target_compile_features(vortelle_build_options INTERFACE cxx_std_20)

# vortelle_add_library(<name> <sources…>): one folder's static library. Its headers are included
# as paths from the project's root ("audio/mix/spatialdsp.h"), so its include folder is the root:
# which library may include which holds through the link lines and the test
# dependencies_run_one_way (tests/support/check_dependencies.cmake), not the include path.
function(vortelle_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC vortelle_build_options)
endfunction()
