#!/usr/bin/env bash
# Builds hlslc for the build machine from the vkd3d-shader sources bundled in
# Wine's source tree.
#   build.sh <wine source folder> <work folder> <output program>
set -euo pipefail
WINE_SRC="$1"; WORK="$2"; OUT="$3"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VK="$WINE_SRC/libs/vkd3d"
SH="$VK/libs/vkd3d-shader"
mkdir -p "$WORK/include/wine" "$WORK/obj" "$(dirname "$OUT")"

# The few Windows enumerations the compiler writes into shader reflection data.
MINGW_INC=/usr/share/mingw-w64/include
python3 "$HERE/win_enums.py" "$MINGW_INC/d3dcommon.h" "$WORK/include/d3dcommon.h"
python3 "$HERE/win_enums.py" "$MINGW_INC/d3dx9shader.h" "$WORK/include/d3dx9shader.h"
cp "$HERE/windows_stub.h" "$WORK/include/windows.h"
cp "$WINE_SRC/include/wine/list.h" "$WINE_SRC/include/wine/rbtree.h" "$WORK/include/wine/"

# The HLSL and preprocessor grammars.
for g in hlsl preproc; do
  bison -Wno-other -d \
    -o "$WORK/obj/$g.tab.c" "$SH/$g.y"
  flex -o "$WORK/obj/$g.yy.c" "$SH/$g.l"
done

CFLAGS=(-O2 -std=gnu99 -w -Werror=implicit-function-declaration -Werror=int-conversion -DLIBVKD3D_SHADER_SOURCE -DNONAMELESSUNION
        -I"$WORK/include" -I"$WORK/obj" -I"$VK" -I"$VK/include" -I"$VK/include/private" -I"$SH")
SOURCES=("$VK"/libs/vkd3d-common/{debug,error,memory,utf8}.c
         "$SH"/{checksum,d3d_asm,d3dbc,dxbc,dxil,fx,glsl,hlsl,hlsl_codegen,hlsl_constant_ops,ir,msl,spirv,tpf,vkd3d_shader_main}.c
         "$WORK"/obj/{hlsl,preproc}.{tab,yy}.c
         "$HERE/hlslc.c")
JOBS="${HLSLC_JOBS:-4}"
pids=(); objs=()
for s in "${SOURCES[@]}"; do
  o="$WORK/obj/$(basename "${s%.c}").o"
  objs+=("$o")
  gcc "${CFLAGS[@]}" -c "$s" -o "$o" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$JOBS" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p"; done
gcc -o "$OUT.tmp" "${objs[@]}" -lm -lpthread -ldl
mv "$OUT.tmp" "$OUT"
