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

# vortelle_add_module(<target> <file name> <loader> <definition> <sources…>): a module that ships
# with the program and is opened with dlopen when its first use comes (files/programmodule.h). It
# is built into the build tree's, and installed into the library folder's, vortelle/ (the build
# tree's place relative to the folders that hold the programs and tests is the installed one's
# relative to the programs' folder). Only its entry is seen from outside it, and the static
# libraries that it links stay inside it. The library `loader`, which opens it, gets its path
# relative to the program's folder as the string `definition`, and is built after it.
include(GNUInstallDirs)
function(vortelle_add_module target file loader definition)
    set(folder ${CMAKE_INSTALL_LIBDIR}/vortelle)
    add_library(${target} MODULE ${ARGN})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${file} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE vortelle_build_options)
    target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${folder})

    file(RELATIVE_PATH from_programs ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/vortelle/${file}.so)
    target_compile_definitions(${loader} PRIVATE ${definition}="${from_programs}")
    add_dependencies(${loader} ${target})
endfunction()
