# cmake -DSOURCE=<project folder> -DLINKS=<file> -P check_dependencies.cmake
#
# Holds the folders to the one-way order and to their own link lines. LINKS is a file that
# tests/CMakeLists.txt writes from the libraries' link lines: links_<folder> lists the folders
# whose libraries the folder's library links, itself first. Fails when
# - a file includes a header of a folder that its library does not link: the link line hides a use;
# - a library links one that the order below does not allow it: the dependencies would run back;
# - a folder of the program holds sources but has no place in the order.
# app/ may link every folder, and nothing may use app/.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE OR NOT LINKS)
    message(FATAL_ERROR "usage: cmake -DSOURCE=<project folder> -DLINKS=<file> -P check_dependencies.cmake")
endif()
include(${LINKS})

# The order: each folder, and the folders it may use.
set(allowed_scene scene)
set(allowed_render render)
set(allowed_resources resources)
set(allowed_files files)
set(allowed_audio/common audio/common)
set(allowed_audio/device audio/device files)
set(allowed_audio/decode audio/decode audio/common files resources)
set(allowed_audio/mix audio/mix audio/common files scene)
set(allowed_lessons lessons audio/mix files scene)
set(allowed_audio/engine audio/engine audio/common audio/device audio/decode audio/mix)
set(allowed_audio/playback audio/playback audio/engine audio/decode audio/mix audio/common scene)
set(allowed_export export lessons audio/engine audio/decode audio/mix audio/common files scene)
set(checked scene render resources files audio/common audio/device audio/decode audio/mix lessons
            audio/engine audio/playback export)
set(project_folders ${checked} app)
set(allowed_app ${project_folders})

set(faults "")

# Every folder that holds sources has a place in the order.
file(GLOB_RECURSE all_sources RELATIVE ${SOURCE} ${SOURCE}/app/*.h ${SOURCE}/app/*.cpp ${SOURCE}/scene/*.h
     ${SOURCE}/scene/*.cpp ${SOURCE}/render/*.h ${SOURCE}/render/*.cpp ${SOURCE}/resources/*.h
     ${SOURCE}/resources/*.cpp ${SOURCE}/files/*.h ${SOURCE}/files/*.cpp ${SOURCE}/audio/*.h
     ${SOURCE}/audio/*.cpp ${SOURCE}/lessons/*.h ${SOURCE}/lessons/*.cpp ${SOURCE}/export/*.h
     ${SOURCE}/export/*.cpp)
foreach(source ${all_sources})
    get_filename_component(folder ${source} DIRECTORY)
    if(NOT folder IN_LIST project_folders)
        list(APPEND faults "${source} is in ${folder}/, which has no place in the one-way order")
    endif()
endforeach()

foreach(folder ${project_folders})
    if(NOT DEFINED links_${folder})
        list(APPEND faults "${folder}/ has no library in ${LINKS}")
        continue()
    endif()
    # The link line keeps to the order.
    foreach(used ${links_${folder}})
        if(NOT used IN_LIST allowed_${folder})
            list(APPEND faults "the library of ${folder}/ links that of ${used}/, against the one-way order")
        endif()
    endforeach()
    # The includes keep to the link line.
    file(GLOB sources ${SOURCE}/${folder}/*.h ${SOURCE}/${folder}/*.cpp)
    foreach(source ${sources})
        file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_/]+/[^/\"]+\"")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_/]+)/[^/\"]+\".*" "\\1" used "${line}")
            if(used IN_LIST project_folders AND NOT used IN_LIST links_${folder})
                file(RELATIVE_PATH where ${SOURCE} ${source})
                list(APPEND faults "${where} uses ${used}/, which its library does not link: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" message)
    message(FATAL_ERROR "dependencies that run the wrong way:\n${message}")
endif()
