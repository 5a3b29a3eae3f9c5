# Compiles the compute shaders and embeds them in a target. Every shaders/<module>.comp becomes one SPIR-V module that
# FindShaderModule("<module>") returns; the *.glsl files beside them are includes.

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_LINK spirv-link REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)

function(embed_shaders target)
    set(kernels ${PROJECT_SOURCE_DIR}/src/engine/vulkan/kernels)
    set(generated ${PROJECT_BINARY_DIR}/shaders)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compile_shader_module.cmake)
    file(GLOB sources CONFIGURE_DEPENDS ${kernels}/shaders/*.comp)
    file(GLOB includes CONFIGURE_DEPENDS ${kernels}/shaders/*.glsl)

    foreach(source ${sources})
        get_filename_component(module ${source} NAME_WE)
        add_custom_command(
            OUTPUT ${generated}/${module}.words
            COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${generated}/${module}.words
                    -DGLSLANG_VALIDATOR=${GLSLANG_VALIDATOR} -DSPIRV_LINK=${SPIRV_LINK} -DSPIRV_VAL=${SPIRV_VAL}
                    -P ${script}
            DEPENDS ${source} ${includes} ${script}
            COMMENT "Compiling shader module ${module}"
            VERBATIM)
        list(APPEND word_files ${generated}/${module}.words)
        string(APPEND arrays "constexpr uint32_t ${module}_words[] = {\n#include \"${module}.words\"\n};\n")
        string(APPEND entries "    {\"${module}\", ${module}_words},\n")
    endforeach()

    file(CONFIGURE OUTPUT ${generated}/embedded_modules.inc
         CONTENT "${arrays}constexpr EmbeddedModule kEmbeddedModules[] = {\n${entries}};\n")
    set_source_files_properties(${kernels}/shader_modules.cpp TARGET_DIRECTORY ${target} PROPERTIES
        INCLUDE_DIRECTORIES ${generated}
        OBJECT_DEPENDS "${word_files}")
endfunction()
