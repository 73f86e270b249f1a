# Build-time resources of the 3D view: compiled shaders and generated images.
#
# Shaders
#   vandrake_compile_shader(<out_var> SOURCE <file.hlsl> PROFILE <vs_5_0|ps_5_0>
#                           ENTRY <entry point> [NAME <name>] [DEPENDS <files>...])
#     Compiles SOURCE (relative to the calling folder, or absolute) with hlslc
#     into ${VANDRAKE_SHADER_DIR}/<name>.cso (NAME defaults to the source's
#     name without extension) and sets <out_var> to that absolute path.
#     DEPENDS lists files the source #includes, so that editing them rebuilds
#     it. Also defines the target shader_<name>, which builds just this file.
#
#   vandrake_embed_rcdata(<target|NONE> <fragment.rc> <id> <file> [<id> <file>]...)
#     Writes ${VANDRAKE_SHADER_DIR}/<fragment.rc>, one line `<id> RCDATA "<file>"`
#     per pair (absolute paths), and the target rcdata_<fragment> that builds
#     all the files. With a <target>, the fragment joins its sources and the
#     target rebuilds its resources when a file changes (use the executable
#     that carries the resources: a static library would drop them). With
#     NONE, an .rc of ours can `#include "<fragment.rc>"` (the folder is on the
#     resource compiler's include path); the executable then needs
#     add_dependencies(<exe> rcdata_<fragment>) and, to follow changes,
#     set_source_files_properties(<its .rc> PROPERTIES OBJECT_DEPENDS <files>).
#     The files may be outputs of vandrake_compile_shader or VANDRAKE_ENV_*.
#
# Images (generated at build time by envgen, a host program of ours in
# cmake/tools/envgen, into ${VANDRAKE_ENV_DIR}):
#   VANDRAKE_ENV_SPECULAR    env_specular.dds: specular environment cube, DX10
#                            header, BC6H_UF16, full mip chain (resource 251)
#   VANDRAKE_ENV_IRRADIANCE  env_irradiance.dds: diffuse irradiance cube,
#                            BC6H_UF16, full mip chain (resource 252)
#   VANDRAKE_ENV_BRDF_LUT    brdf_lut.dds: split-sum BRDF table 256 x 256,
#                            legacy header, A32B32G32R32F (116) (resource 253)
#   VANDRAKE_ENV_SPECULAR_SIZE / VANDRAKE_ENV_IRRADIANCE_SIZE: face sizes,
#   2048 (12 levels, 33 MB in every executable that embeds it) and 512 (10
#   levels, 2 MB). The target vandrake_env_images makes the three.
#
#   Example (render/CMakeLists.txt):
#     vandrake_compile_shader(VS_MODEL SOURCE ${CMAKE_SOURCE_DIR}/resources/shaders/model_vs.hlsl
#                             PROFILE vs_5_0 ENTRY main NAME model_vs)
#     vandrake_embed_rcdata(vandrake view_resources.rc 104 ${VS_MODEL}
#                           251 ${VANDRAKE_ENV_SPECULAR} 252 ${VANDRAKE_ENV_IRRADIANCE}
#                           253 ${VANDRAKE_ENV_BRDF_LUT})
#
# The compiler (build/deps/bin/hlslc, built by scripts/setup from the HLSL
# compiler in Debian's Wine 10 sources) runs on the build machine. It accepts
# what Wine 8's run-time compiler does not: cbuffer arrays indexed per vertex,
# sqrt/exp/trigonometry, SampleLevel, [unroll], the ?: operator,
# SV_IsFrontFace. `hlslc --disassemble <file.cso>` prints the result.
# Matrices in cbuffers are packed column_major unless declared row_major,
# as HLSL defines (upload transposed matrices, or declare them row_major).
# Note: it copies a cbuffer array indexed at run time into a temporary array
# first (one move per element per invocation); a Buffer<float4> indexed with
# Load() compiles to a single fetch.

set(VANDRAKE_HLSLC "${VANDRAKE_DEPS_DIR}/bin/hlslc" CACHE FILEPATH "The build-time HLSL compiler (scripts/setup builds it)")
set(VANDRAKE_SHADER_DIR "${CMAKE_BINARY_DIR}/shaders")
file(MAKE_DIRECTORY "${VANDRAKE_SHADER_DIR}")
add_compile_options("$<$<COMPILE_LANGUAGE:RC>:-I${VANDRAKE_SHADER_DIR}>")

# The environment images, made by a host program built with the build
# machine's compiler.
set(VANDRAKE_ENV_SPECULAR_SIZE 2048)
set(VANDRAKE_ENV_IRRADIANCE_SIZE 512)
find_program(VANDRAKE_HOST_CXX NAMES g++ c++ clang++ NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANDRAKE_HOST_CXX)
  message(FATAL_ERROR "No C++ compiler for the build machine (g++) to build envgen with")
endif()
set(VANDRAKE_ENV_DIR "${CMAKE_BINARY_DIR}/resources")
set(VANDRAKE_ENV_SPECULAR "${VANDRAKE_ENV_DIR}/env_specular.dds")
set(VANDRAKE_ENV_IRRADIANCE "${VANDRAKE_ENV_DIR}/env_irradiance.dds")
set(VANDRAKE_ENV_BRDF_LUT "${VANDRAKE_ENV_DIR}/brdf_lut.dds")
set(VANDRAKE_ENV_IMAGES ${VANDRAKE_ENV_SPECULAR} ${VANDRAKE_ENV_IRRADIANCE} ${VANDRAKE_ENV_BRDF_LUT})
file(MAKE_DIRECTORY "${VANDRAKE_ENV_DIR}" "${CMAKE_BINARY_DIR}/host")
set(_envgen_src "${CMAKE_SOURCE_DIR}/cmake/tools/envgen")
set(_envgen "${CMAKE_BINARY_DIR}/host/envgen")
add_custom_command(OUTPUT "${_envgen}"
  COMMAND "${VANDRAKE_HOST_CXX}" -O2 -std=c++17 -pthread -o "${_envgen}" "${_envgen_src}/envgen.cpp"
  DEPENDS "${_envgen_src}/envgen.cpp" "${_envgen_src}/environment.h"
  COMMENT "Building envgen for the build machine"
  VERBATIM)
add_custom_command(OUTPUT ${VANDRAKE_ENV_IMAGES}
  COMMAND "${_envgen}" "${VANDRAKE_ENV_DIR}" ${VANDRAKE_ENV_SPECULAR_SIZE} ${VANDRAKE_ENV_IRRADIANCE_SIZE}
  DEPENDS "${_envgen}"
  COMMENT "Generating the environment cube maps and the BRDF table"
  VERBATIM)
add_custom_target(vandrake_env_images DEPENDS ${VANDRAKE_ENV_IMAGES})

function(vandrake_compile_shader out_var)
  cmake_parse_arguments(S "" "SOURCE;PROFILE;ENTRY;NAME" "DEPENDS" ${ARGN})
  if(NOT S_SOURCE OR NOT S_PROFILE OR NOT S_ENTRY)
    message(FATAL_ERROR "vandrake_compile_shader: SOURCE, PROFILE and ENTRY are required")
  endif()
  if(NOT S_PROFILE MATCHES "^(vs|ps|gs|hs|ds|cs)_[45]_[01]$")
    message(FATAL_ERROR "vandrake_compile_shader: unknown profile ${S_PROFILE}")
  endif()
  if(NOT EXISTS "${VANDRAKE_HLSLC}")
    message(FATAL_ERROR "The HLSL compiler ${VANDRAKE_HLSLC} is missing: scripts/setup builds it")
  endif()
  get_filename_component(src "${S_SOURCE}" ABSOLUTE)
  if(NOT S_NAME)
    get_filename_component(S_NAME "${src}" NAME_WE)
  endif()
  set(out "${VANDRAKE_SHADER_DIR}/${S_NAME}.cso")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${VANDRAKE_HLSLC}" ${S_PROFILE} ${S_ENTRY} "${src}" "${out}"
    DEPENDS "${src}" ${S_DEPENDS} "${VANDRAKE_HLSLC}"
    COMMENT "Compiling shader ${S_NAME} (${S_PROFILE}, ${S_ENTRY})"
    VERBATIM)
  add_custom_target(shader_${S_NAME} DEPENDS "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(vandrake_embed_rcdata target fragment)
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "vandrake_embed_rcdata: expects <id> <file> pairs")
  endif()
  set(text "// Generated by vandrake_embed_rcdata: binary resources, built at build time.\n")
  set(files)
  while(pairs)
    list(POP_FRONT pairs id file)
    string(APPEND text "${id} RCDATA \"${file}\"\n")
    list(APPEND files "${file}")
  endwhile()
  set(rc "${VANDRAKE_SHADER_DIR}/${fragment}")
  file(GENERATE OUTPUT "${rc}" CONTENT "${text}")
  get_filename_component(stem "${fragment}" NAME_WE)
  # The files come from custom commands, maybe of other folders: one target
  # builds them all before the resources are compiled.
  add_custom_target(rcdata_${stem} DEPENDS ${files})
  foreach(f ${files})
    get_filename_component(fstem "${f}" NAME_WE)
    if(TARGET shader_${fstem})
      add_dependencies(rcdata_${stem} shader_${fstem})
    endif()
  endforeach()
  foreach(f ${files})
    if(f IN_LIST VANDRAKE_ENV_IMAGES)
      add_dependencies(rcdata_${stem} vandrake_env_images)
      break()
    endif()
  endforeach()
  if(NOT target STREQUAL "NONE")
    set_source_files_properties("${rc}" PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${files}")
    target_sources(${target} PRIVATE "${rc}")
    add_dependencies(${target} rcdata_${stem})
  endif()
endfunction()
