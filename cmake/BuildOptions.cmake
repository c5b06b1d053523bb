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
if(_vortelle_sanitizers)
    target_compile_options(vortelle_build_options INTERFACE ${_vortelle_sanitizers})
    target_link_options(vortelle_build_options INTERFACE ${_vortelle_sanitizers})
endif()
