# Runs a generator from tools/ again and compares what it writes with the committed files.
#   cmake -DTOOL=<generator> -DOUT=<scratch folder> -DCOMMITTED=<folder of the committed files>
#         -DFILES=<name,name,...> [-DOUTPUT_FILE=<name>]
#         [-DSAME_SOUND=<name,name,...> -DSOUND_COMPARER=<same_sound>] -P check_generated.cmake
# The generator is given the scratch folder, or the file OUTPUT_FILE in it for one that writes a
# single file. FILES must match byte for byte; SAME_SOUND are audio files that an encoder wrote,
# whose bytes may differ from one processor to another: they must hold the same sound
# (tools/same_sound).
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
if(DEFINED OUTPUT_FILE)
    set(argument "${OUT}/${OUTPUT_FILE}")
else()
    set(argument "${OUT}")
endif()
get_filename_component(tool_name "${TOOL}" NAME_WE)
execute_process(COMMAND "${TOOL}" "${argument}" RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${tool_name} failed: ${result}")
endif()
string(REPLACE "," ";" names "${FILES}")
foreach(name IN LISTS names)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${COMMITTED}/${name}"
                    RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "${COMMITTED}/${name} is not what ${tool_name} writes now; "
                            "run ${tool_name} and commit the result")
    endif()
endforeach()
string(REPLACE "," ";" sounds "${SAME_SOUND}")
foreach(name IN LISTS sounds)
    execute_process(COMMAND "${SOUND_COMPARER}" "${COMMITTED}/${name}" "${OUT}/${name}"
                    RESULT_VARIABLE differ OUTPUT_VARIABLE figures ERROR_VARIABLE figures)
    string(STRIP "${figures}" figures)
    message(STATUS "${name}: ${figures}")
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "${COMMITTED}/${name} is not the sound that ${tool_name} writes now; "
                            "run ${tool_name} and commit the result")
    endif()
endforeach()
