#!/usr/bin/env bash
# FBX export and import against Blender's exporter and Assimp's importer on the
# same files. Build first (scripts/test or cmake --build build), then:
#   bench/fbx/run_bench.sh            (VANDRAKE_BENCH_RUNS=N processes per import figure, 5 by default)
# Our figures come from bench_fbx.exe under Wine and from the same source built
# natively with clang (build/bench-native, made here from tests/fuzz with
# VANDRAKE_NATIVE_BENCH=ON). Blender and Assimp are Linux programs: they run
# here on the host, each timing only its own call in its own process (Blender:
# bpy.ops.export_scene.fbx, default settings, on the scene it read from our
# first export; Assimp: aiImportFile through its shared library), so neither
# program's start-up nor Blender's import is counted.
#
# Each import figure is the median over the processes of two numbers: the
# first import of a fresh process, and the best of three imports in one
# process. Each figure stands beside its anchor and its aim; an aim not met is
# followed by what keeps it from it, with the profile that shows it.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
here="$ROOT/bench/fbx"
runs="${VANDRAKE_BENCH_RUNS:-5}"
vd_find_wine || exit 1
exe="$BUILD/bench/fbx/bench_fbx.exe"
[ -f "$exe" ] || { echo "build first: $exe is missing"; exit 1; }
work="$(mktemp -d)"
trap 'vd_stop; rm -rf "$work"' EXIT
vd_display
vd_wine

echo "== our export under Wine (and the import's file)"
"$WINE64" "$exe" "Z:$work" | tee "$work/export.txt"

# The native build of the same code, optimised as the Windows build is.
native="$BUILD/bench-native/bench_fbx_native"
if command -v clang++ >/dev/null 2>&1; then
  echo "== building the native benchmark ($BUILD/bench-native)"
  mkdir -p "$BUILD/bench-native"
  if ! { CC=clang CXX=clang++ cmake -S "$ROOT/tests/fuzz" -B "$BUILD/bench-native" -DCMAKE_BUILD_TYPE=Release \
           -DVANDRAKE_NATIVE_BENCH=ON && cmake --build "$BUILD/bench-native" -j4 --target bench_fbx_native; } \
         > "$BUILD/bench-native/build.log" 2>&1; then
    tail -20 "$BUILD/bench-native/build.log"
    echo "the native build failed: no native figures"
    native=""
  fi
else
  echo "clang++ is not installed: no native figures"
  native=""
fi
assimp=""
if python3 -c 'import ctypes.util, sys; sys.exit(0 if ctypes.util.find_library("assimp") else 1)' 2>/dev/null; then
  assimp=1
else
  echo "Assimp (libassimp) is not installed: no import anchor"
fi

# The import, one fresh process at a time, the three programs taking turns so
# that the machine's other work weighs on each alike.
echo "== the import, $runs processes each"
for i in $(seq "$runs"); do
  "$WINE64" "$exe" "Z:$work" import 3 > "$work/wine.$i.txt"
  [ -n "$native" ] && "$native" "$work" import 3 > "$work/native.$i.txt"
  [ -n "$assimp" ] && python3 "$here/assimp_import.py" "$work/anim_1000.fbx" > "$work/assimp.$i.txt"
  grep -h '^import:' "$work/wine.$i.txt" | sed 's/^/  wine   /'
  [ -n "$native" ] && grep -h '^import:' "$work/native.$i.txt" | sed 's/^/  native /'
done
grep -h '^  parts:' "$work/wine.1.txt" | sed 's/^  /  wine   /'
[ -n "$native" ] && grep -h '^  parts:' "$work/native.1.txt" | sed 's/^  /  native /'

# Page faults of an import under Wine, counted from outside (Wine does not
# report them): a process with four imports against one with one.
if command -v perf >/dev/null 2>&1; then
  faults() { perf stat -x, -e page-faults -- "$WINE64" "$exe" "Z:$work" import "$1" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}'; }
  f1="$(faults 1)"; f4="$(faults 4)"
  if [ -n "$f1" ] && [ -n "$f4" ]; then echo "RESULT import_faults $(( (f4 - f1) / 3 ))" > "$work/wine.faults.txt"; fi
fi

# The memory a fresh process takes to read a file, beside the aim (24 MB + 8
# times the file's size): files of what costs the reader most to hold (those
# it refuses, objects and kept records as small as the format allows, must
# be refused within the aim too), and a sphere as Blender exports it (a mesh
# with UVs, normals by corner, a take).
echo "== memory to read a file, one fresh process each"
mem_files="zero_mesh sphere keys_backwards curvenodes_2m template_600k arrays_one_model mesh_arrays_after_others
  models_27_bytes models_27_bytes_then_a_mesh bare_curve_nodes definitions_records settings_records"
if command -v blender >/dev/null 2>&1 &&
   blender -b --factory-startup --python "$here/blender_sphere.py" -- "$work/blender_sphere.fbx" 512 256 \
     >/dev/null 2>&1 && [ -f "$work/blender_sphere.fbx" ]; then
  mem_files="$mem_files blender_sphere"
fi
for f in $mem_files; do
  "$WINE64" "$exe" "Z:$work" memory "Z:$work/$f.fbx" | tee -a "$work/memory.txt"
done

if command -v blender >/dev/null 2>&1; then
  echo "== Blender's exporter on the scene of our first export"
  blender -b --factory-startup --python "$here/blender_export.py" -- "$work/model__anim0.fbx" "$work/blender.fbx" \
    2>&1 | grep '^RESULT' > "$work/blender.txt"
else
  echo "Blender is not installed: no export anchor"
fi

# Native profiles of the export and the import, for the summary to show when
# an aim is not met: the export's by library (deflate is zlib's share) and by
# function.
if [ -n "$native" ] && command -v perf >/dev/null 2>&1; then
  mkdir -p "$work/native-export"
  "$native" "$work/native-export/" > "$work/native-export.txt" 2>&1
  perf record -q -o "$work/perf-export.data" -- "$native" "$work/native-export/" > /dev/null 2>&1 && {
    perf report -i "$work/perf-export.data" --no-children --stdio -g none --sort dso --percent-limit 1 2>/dev/null |
      grep '%' | head -6
    perf report -i "$work/perf-export.data" --no-children --stdio -g none --percent-limit 2 2>/dev/null |
      grep '%' | head -12
  } > "$work/profile-export.txt"
fi
if [ -n "$native" ] && command -v perf >/dev/null 2>&1; then
  perf record -q -o "$work/perf.data" -- "$native" "$work" import 20 > /dev/null 2>&1 &&
    perf report -i "$work/perf.data" --no-children --stdio -g none --percent-limit 1.5 2>/dev/null |
    grep '%' | head -16 > "$work/profile.txt"
fi

python3 - "$work" "$runs" <<'PY'
import glob, os, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])

def results(path):
    out = {}
    for f in glob.glob(os.path.join(work, path)):
        for line in open(f):
            p = line.split()
            if len(p) == 3 and p[0] == "RESULT":
                out.setdefault(p[1], []).append(float(p[2]))
    return out

def med(r, key):
    v = r.get(key)
    return statistics.median(v) if v else None

export, blender = results("export.txt"), results("blender.txt")
wine, native, assimp = results("wine.[0-9]*.txt"), results("native.[0-9]*.txt"), results("assimp.[0-9]*.txt")
wine_faults = results("wine.faults.txt")
profile = open(os.path.join(work, "profile.txt")).read() if os.path.exists(os.path.join(work, "profile.txt")) else ""

print()
print("== Summary (medians of %d processes for each import figure)" % runs)
ours_export = med(export, "export_per_file")
b = med(blender, "blender_export")
print("FBX export, a model of 50,176 vertices with its 100-bone skeleton and an animation of 100 frames (ten files):")
plain = med(export, "plain_write_per_file")
print("  ours under Wine        %8.3f s a file, fastest of ten" % ours_export)
print("  plain write of the same bytes %8.4f s (anchor)" % plain)
w = ours_export / plain if plain else 0
print("  ours: %.1f times the plain write; aim 10 times or less: %s" % (w, "met" if w and w <= 10 else "NOT MET"))
nat = results("native-export.txt")
if nat:
    nw = med(nat, "export_per_file") / med(nat, "plain_write_per_file")
    print("  ours built natively    %8.3f s a file (plain write %.4f s): %.1f times the plain write"
          % (med(nat, "export_per_file"), med(nat, "plain_write_per_file"), nw))
if w > 10:
    print("  what keeps it from the aim: the ten lines of the export run split each file into building the scene"
          " and saving it; saving deflates every array of 256 elements or more (zlib's fastest level, on the"
          " threads kept from file to file); the first file of a process also pages in the memory later files"
          " reuse and starts the threads. Native profile of the export (perf, share of samples over every"
          " thread):")
    for l in open(os.path.join(work, "profile-export.txt")).read().splitlines() \
            if os.path.exists(os.path.join(work, "profile-export.txt")) else []:
        print("    " + " ".join(l.split()))
if b:
    r = b / ours_export
    print("  Blender's exporter     %8.3f s (anchor)" % b)
    print("  ours: %.1f times faster than Blender; aim 30 times: %s" % (r, "met" if r >= 30 else "NOT MET"))
    if r < 30:
        print("  what keeps it from the aim: the figure above splits each file into building the scene and saving it;"
              " see the ten lines of the export run")

a_first, a_best = med(assimp, "assimp_import_first"), med(assimp, "assimp_import")
print()
print("FBX animation import, 100 bones x 1,000 frames (5.15 MB), the same file:")
print("                                   first in a process   best of 3 in a process")
if a_best:
    print("  Assimp, native (anchor)           %8.4f s           %8.4f s" % (a_first, a_best))
unmet = []
for name, r, aim, label in (("ours under Wine", wine, 1.0, "faster than Assimp native"),
                            ("ours built natively", native, 2.0, "2 times faster than Assimp native")):
    first, best = med(r, "import_first"), med(r, "import")
    if best is None:
        print("  %-32s  (no figures)" % name)
        continue
    line = "  %-32s  %8.4f s           %8.4f s" % (name, first, best)
    if a_best:
        ratio_best, ratio_first = a_best / best, a_first / first
        met = ratio_best >= aim and ratio_first >= aim
        line += "   %.2f x / %.2f x Assimp's speed; aim %s: %s" % (ratio_first, ratio_best, label,
                                                                 "met" if met else "NOT MET")
        if not met:
            unmet.append((name, r, aim, first, best))
    print(line)
print("  plain read of the same bytes: under Wine %.4f s, natively %.4f s"
      % (med(wine, "plain_read") or 0, med(native, "plain_read") or 0))
for name, r in (("under Wine", wine), ("natively", native)):
    scene, best = med(r, "import_scene"), med(r, "import")
    if scene and best:
        f = med(wine_faults if r is wine else r, "import_faults")
        print("  profile %-10s reading the file into a scene %.4f s, sampling the frames and choosing the tracks %.4f s%s"
              % (name, scene, best - scene,
                 "; %d page faults an import (%.1f MB touched afresh)" % (f, f * 4096 / 1e6) if f else ""))
if os.path.exists(os.path.join(work, "memory.txt")):
    print()
    print("FBX import memory, a fresh process for each file (under Wine):")
    for l in open(os.path.join(work, "memory.txt")).read().splitlines():
        print("  " + l)
for name, r, aim, first, best in unmet:
    target = a_best / aim
    print()
    print("  what keeps %s from the aim: the best import takes %.4f s where the aim allows %.4f s (first in a process:"
          " %.4f s, allowed %.4f s)." % (name, best, target, first, a_first / aim))
    size = med(r, "import_bytes")
    if r is wine:
        plain, f = med(wine, "plain_read"), med(wine_faults, "import_faults")
        scene = med(wine, "import_scene") or 0
        print("  Under Wine reading the file into a scene takes %.4f s and the sampling %.4f s (natively %.4f s and"
              " %.4f s); reading the file's bytes alone into memory takes %.4f s here against %.4f s natively."
              % (scene, best - scene, med(native, "import_scene") or 0,
                 (med(native, "import") or 0) - (med(native, "import_scene") or 0), plain or 0,
                 med(native, "plain_read") or 0))
        if f:
            print("  Page faults here: %d an import (%.1f MB touched afresh), the mean of a process's three."
                  % (f, f * 4096 / 1e6))
    else:
        print("  Natively the sampling of 100,000 bone-frames takes %.4f s: each bone's transform is worked out with"
              " every ancestor's as the import always has (sine and cosine of each angle, matrix products, the"
              " rotation taken back out of the matrix), so that the .anim files stay the same to the byte; reading"
              " the file into a scene takes %.4f s (inflating the curves' arrays among it)."
              % (best - (med(r, "import_scene") or 0), med(r, "import_scene") or 0))
    if profile:
        print("  native profile of the import (perf, share of samples):")
        for l in profile.splitlines():
            print("    " + " ".join(l.split()))
PY
