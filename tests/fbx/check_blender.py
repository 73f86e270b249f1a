# Run inside Blender (see check_readers.sh): imports each exported FBX file
# into an empty scene and compares meshes, weights, joints (parents and global
# bind positions in file units) and animation keys with the file's ".expect".
import bpy, glob, os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expect_file import read_expect

INCH = 0.0254  # Blender metres per file unit (the exports are in inches)

def check(path):
    e = read_expect(path + ".expect")
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.fbx(filepath=path)
    problems = []
    meshes = [o for o in bpy.data.objects if o.type == 'MESH']
    verts = sum(len(o.data.vertices) for o in meshes)
    tris = sum(len(o.data.polygons) for o in meshes)
    if (len(meshes), verts, tris) != (e["meshes"], e["vertices"], e["triangles"]):
        problems.append("meshes/vertices/triangles %d/%d/%d, expected %d/%d/%d" %
                        (len(meshes), verts, tris, e["meshes"], e["vertices"], e["triangles"]))
    for o in meshes:
        if any(len(p.vertices) != 3 for p in o.data.polygons):
            problems.append("%s has polygons that are not triangles" % o.name)
        if e["skinned"]:
            for v in o.data.vertices:
                total = sum(g.weight for g in v.groups)
                if abs(total - 1.0) > 1e-4:
                    problems.append("%s vertex %d weights sum to %g" % (o.name, v.index, total))
                    break
    bones = {}
    for arm in [o for o in bpy.data.objects if o.type == 'ARMATURE']:
        for b in arm.data.bones:
            w = arm.matrix_world @ b.head_local
            # Blender turns the file's Y-up into Z-up and inches into metres.
            bones[b.name] = (b.parent.name if b.parent else None, (w.x / INCH, w.z / INCH, -w.y / INCH), arm)
    worst = 0.0
    for name, parent, pos in e["bones"]:
        if name not in bones:
            problems.append("joint %s missing" % name)
            continue
        got_parent, got, _ = bones[name]
        if got_parent != parent:
            problems.append("joint %s has parent %s, expected %s" % (name, got_parent, parent))
        off = max(abs(a - b) for a, b in zip(got, pos))
        worst = max(worst, off)
        # Blender keeps single precision: a few units in the last place.
        if off > 2e-5 * max(1.0, max(abs(x) for x in pos)):
            problems.append("joint %s at (%.4f %.4f %.4f), expected (%.4f %.4f %.4f)" % ((name,) + got + pos))
    if e["anim"]:
        frames, fps = e["anim"]
        if abs(bpy.context.scene.render.fps / bpy.context.scene.render.fps_base - fps) > 1e-6:
            problems.append("scene rate %g, expected %g" % (bpy.context.scene.render.fps, fps))
        actions = list(bpy.data.actions)
        if not actions:
            problems.append("no animation")
        keyed = set()
        for a in actions:
            for fc in a.fcurves:
                if 'pose.bones["' not in fc.data_path:
                    continue
                keyed.add(fc.data_path.split('"')[1])
                n = len(fc.keyframe_points)
                if n != frames:
                    problems.append("%s[%d] has %d keys, expected %d" % (fc.data_path, fc.array_index, n, frames))
                    break
                first, last = fc.keyframe_points[0].co[0], fc.keyframe_points[-1].co[0]
                if abs((last - first) - (frames - 1)) > 1e-3:
                    problems.append("%s keys span %g frames, expected %d" % (fc.data_path, last - first, frames - 1))
                    break
        if not keyed:
            problems.append("no bone is animated")
    check.worst = worst
    return problems

failed = 0
for path in sorted(glob.glob(os.path.join(sys.argv[sys.argv.index("--") + 1], "*.fbx"))):
    try:
        problems = check(path)
    except Exception as ex:
        problems = ["import raised %r" % ex]
    if problems:
        failed += 1
        print("FAIL blender %s: %s" % (os.path.basename(path), "; ".join(problems[:8])))
    else:
        print("PASS blender %s (joints within %.2g units)" % (os.path.basename(path), getattr(check, "worst", 0.0)))
sys.stdout.flush()
if failed:
    raise SystemExit(3)
