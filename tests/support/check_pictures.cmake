# Draws the pictures again with draw_pictures and compares them with the committed ones.
#   cmake -DDRAW=<draw_pictures> -DOUT=<scratch folder> -DRESOURCES=<resources folder> -P check_pictures.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${DRAW}" "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "draw_pictures failed: ${result}")
endif()
foreach(name listener.bmp speakers.bmp vortelle.ico vortelle.png)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${RESOURCES}/${name}"
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "resources/${name} is not what draw_pictures draws now; "
                            "run draw_pictures in resources/ and commit the result")
    endif()
endforeach()
