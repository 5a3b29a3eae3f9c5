# Turns the GLSL file SOURCE into a validated SPIR-V module and writes its words to OUTPUT as a C initialiser list.
#
# GLSL knows one entry point per compilation, so the file is compiled once for each of its entry points, with that
# name defined as a macro, and the results are linked. The entry points are the PascalCase names that the file tests
# with #ifdef or defined().

file(READ ${SOURCE} text)
string(REGEX MATCHALL "(#ifdef +|defined\\()[A-Z][a-z][A-Za-z0-9]*" entry_points "${text}")
list(TRANSFORM entry_points REPLACE "#ifdef +|defined\\(" "")
list(REMOVE_DUPLICATES entry_points)
if(NOT entry_points)
    message(FATAL_ERROR "${SOURCE} names no entry point")
endif()

cmake_path(REMOVE_EXTENSION OUTPUT LAST_ONLY OUTPUT_VARIABLE stem)
foreach(entry_point ${entry_points})
    set(part ${stem}.${entry_point}.spv)
    execute_process(
        COMMAND ${GLSLANG_VALIDATOR} --quiet -V --target-env vulkan1.0 -S comp -D${entry_point} -e ${entry_point}
                --source-entrypoint main -o ${part} ${SOURCE}
        COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND parts ${part})
endforeach()
execute_process(COMMAND ${SPIRV_LINK} --target-env vulkan1.0 -o ${stem}.spv ${parts} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${SPIRV_VAL} --target-env vulkan1.0 ${stem}.spv COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${parts})

# The tools write words in the byte order of the machine that runs them; the magic number tells which that is.
file(READ ${stem}.spv bytes HEX)
if(bytes MATCHES "^03022307")
    string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1,\n" words ${bytes})
else()
    string(REGEX REPLACE "(........)" "0x\\1,\n" words ${bytes})
endif()
file(WRITE ${OUTPUT} "${words}")
