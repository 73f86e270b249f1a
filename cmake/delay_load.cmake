# Delay-loaded DLLs. A program links them as usual (-ld3d11...), but a DLL
# named here is loaded by the first call into it instead of when the program
# starts: the system then neither maps nor initialises it (nor what it pulls
# in) before the first window, which does not need it.
#
#   vandrake_delay_load(TARGET dll...)     e.g. vandrake_delay_load(vandrake d3d11.dll opengl32.dll)
#
# For each DLL an import library in delay-import mode is made with dlltool
# from the exports of the toolchain's own import library, under the same
# name in a folder the target searches first. The runtime's
# __delayLoadHelper2 (libmingwex) loads the DLL on the first call.
function(vandrake_delay_load target)
  set(dir ${CMAKE_BINARY_DIR}/delay_load/${target})
  file(MAKE_DIRECTORY ${dir})
  set(libs "")
  foreach(dll ${ARGN})
    string(TOLOWER ${dll} dll)
    get_filename_component(name ${dll} NAME_WE)
    find_library(VANDRAKE_IMPORT_LIB_${name} NAMES lib${name}.a)
    if(NOT VANDRAKE_IMPORT_LIB_${name})
      message(FATAL_ERROR "vandrake_delay_load: no import library lib${name}.a for ${dll}")
    endif()
    # The exports: the code symbols the toolchain's import library defines.
    execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${VANDRAKE_IMPORT_LIB_${name}}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\r\n]+" lines "${symbols}")
    list(REMOVE_DUPLICATES lines)
    set(def "LIBRARY \"${dll}\"\nEXPORTS\n")
    foreach(line ${lines})
      string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" symbol "${line}")
      string(APPEND def "${symbol}\n")
    endforeach()
    if(NOT rc EQUAL 0 OR NOT lines)
      message(FATAL_ERROR "vandrake_delay_load: cannot read the exports of ${VANDRAKE_IMPORT_LIB_${name}}")
    endif()
    file(WRITE ${dir}/${name}.def.new "${def}")
    configure_file(${dir}/${name}.def.new ${dir}/${name}.def COPYONLY)
    add_custom_command(OUTPUT ${dir}/lib${name}.a
                       COMMAND ${CMAKE_DLLTOOL} -d ${dir}/${name}.def -y ${dir}/lib${name}.a
                       DEPENDS ${dir}/${name}.def
                       COMMENT "Delay-import library for ${dll}"
                       VERBATIM)
    list(APPEND libs ${dir}/lib${name}.a)
  endforeach()
  add_custom_target(${target}_delay_load DEPENDS ${libs})
  add_dependencies(${target} ${target}_delay_load)
  target_link_directories(${target} BEFORE PRIVATE ${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libs})
endfunction()
