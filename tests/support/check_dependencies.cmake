# cmake -DSOURCE=<project folder> -P check_dependencies.cmake
#
# Fails when a folder includes a header of a folder that it may not use: the dependencies run one
# way, from app/ to the others, and the libraries' link lines hold the same order.
cmake_minimum_required(VERSION 3.25)

set(allowed_scene scene)
set(allowed_render render)
set(allowed_resources resources)
set(allowed_audio audio scene resources)
set(project_folders app scene render resources audio)

set(faults "")
foreach(folder scene render resources audio)
    file(GLOB sources ${SOURCE}/${folder}/*.h ${SOURCE}/${folder}/*.cpp)
    foreach(source ${sources})
        file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/.*" "\\1" used "${line}")
            if(used IN_LIST project_folders AND NOT used IN_LIST allowed_${folder})
                file(RELATIVE_PATH where ${SOURCE} ${source})
                list(APPEND faults "${where} uses ${used}/: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" message)
    message(FATAL_ERROR "dependencies that run the wrong way:\n${message}")
endif()
