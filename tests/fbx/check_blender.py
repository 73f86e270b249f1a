# Run inside Blender (see check_readers.sh): imports each exported FBX file
# into an empty scene and compares meshes (counts, and where the skin leaves
# them at rest), weights, joints (parents and global bind positions in file
# units) and animation (a key on every frame at k / fps seconds, joints posed
# there where the animation puts them) with the file's ".expect".
import bpy, glob, math, os, sys
from mathutils import Matrix
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expect_file import read_expect, POSE_UNITS, ROT_DEGREES_BLENDER, rot_degrees

INCH = 0.0254  # Blender metres per file unit (the exports are in inches)

def check(path):
    e = read_expect(path + ".expect")
    bpy.ops.wm.read_factory_settings(use_empty=True)
    # No frame offset: a key at t seconds lands on frame t x fps.
    bpy.ops.import_scene.fbx(filepath=path, anim_offset=0.0)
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
    # At rest the skin must leave every vertex where the model put it.
    arms = [o for o in bpy.data.objects if o.type == 'ARMATURE']
    for arm in arms:
        arm.data.pose_position = 'REST'
    bpy.context.view_layer.update()
    dg = bpy.context.evaluated_depsgraph_get()
    for name, lo, hi in e["mesh_boxes"]:
        o = bpy.data.objects.get(name)
        if o is None or o.type != 'MESH':
            problems.append("mesh %s missing" % name)
            continue
        ev = o.evaluated_get(dg)
        pts = [ev.matrix_world @ v.co for v in ev.data.vertices]
        pts = [(p.x / INCH, p.z / INCH, -p.y / INCH) for p in pts]
        for k in range(3):
            got_lo, got_hi = min(p[k] for p in pts), max(p[k] for p in pts)
            tol = 1e-4 * max(1.0, abs(lo[k]), abs(hi[k]))
            if abs(got_lo - lo[k]) > tol or abs(got_hi - hi[k]) > tol:
                problems.append("mesh %s axis %d spans %g..%g, expected %g..%g" % (name, k, got_lo, got_hi, lo[k], hi[k]))
                break
    for arm in arms:
        arm.data.pose_position = 'POSE'
    if e["anim"]:
        frames, fps = e["anim"]
        # The file keeps the default time mode: Blender sets its own scene
        # rate and places each key at its time on that rate's frames.
        scene_fps = bpy.context.scene.render.fps / bpy.context.scene.render.fps_base
        to_scene = scene_fps / fps

        def go_to(frame):
            at = frame * to_scene
            bpy.context.scene.frame_set(int(math.floor(at)), subframe=at - math.floor(at))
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
                # Key k at k / fps seconds.
                bad = [k for k, p in enumerate(fc.keyframe_points) if abs(p.co[0] / to_scene - k) > 1e-3]
                if bad:
                    problems.append("%s key %d at %g s, expected %g s" %
                                    (fc.data_path, bad[0], fc.keyframe_points[bad[0]].co[0] / scene_fps, bad[0] / fps))
                    break
        if not keyed:
            problems.append("no bone is animated")
        # The joints stand where the animation puts them on its keys.
        for frame, name, pos in e["poses"]:
            go_to(frame)
            found = None
            for arm in arms:
                pb = arm.pose.bones.get(name)
                if pb is not None:
                    w = arm.matrix_world @ pb.head
                    found = (w.x / INCH, w.z / INCH, -w.y / INCH)
            if found is None:
                problems.append("joint %s missing at frame %d" % (name, frame))
                continue
            off = max(abs(a - b) for a, b in zip(found, pos))
            if off > POSE_UNITS:
                problems.append("joint %s at frame %d at (%.4f %.4f %.4f), expected (%.4f %.4f %.4f)" %
                                ((name, frame) + found + pos))
        # Blender's Z up back to the file's Y up.
        to_file = Matrix(((1, 0, 0), (0, 0, 1), (0, -1, 0)))
        for frame, name, q in e["rots"]:
            go_to(frame)
            found = None
            for arm in arms:
                pb = arm.pose.bones.get(name)
                if pb is not None:
                    m = to_file @ (arm.matrix_world @ pb.matrix).to_3x3().normalized()
                    g = m.to_quaternion()
                    found = (g.x, g.y, g.z, g.w)
            if found is None:
                continue
            deg = rot_degrees(found, q)
            if deg > ROT_DEGREES_BLENDER:
                problems.append("joint %s at frame %d turned %.4f degrees off" % (name, frame, deg))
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
