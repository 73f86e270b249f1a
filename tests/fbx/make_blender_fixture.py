# Run by Blender (blender -b --factory-startup --python THIS -- OUT.fbx OUT.txt):
# builds an armature whose bones carry rolls and bend (so the exported joints
# carry rotations of their own), animates it with Bezier keys, exports it as
# binary FBX (Blender bakes one key per frame) and writes what an importer must
# find, one record a line:
#   bone NAME PARENT            (PARENT "-" below the armature)
#   span START STOP             (seconds)
#   pose TIME NAME tx ty tz qx qy qz qw
# the bone's transform relative to its parent (file units) at TIME seconds,
# for every key and for the times of a 21-frame sampling of the take.
import bpy, sys, json, math
from mathutils import Vector, Matrix, Euler

args = sys.argv[sys.argv.index("--") + 1:]
out_fbx, out_txt = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 20
scene.frame_start = 1
scene.frame_end = 21

arm_data = bpy.data.armatures.new("Armature")
arm = bpy.data.objects.new("Armature", arm_data)
scene.collection.objects.link(arm)
bpy.context.view_layer.objects.active = arm
bpy.ops.object.mode_set(mode='EDIT')
specs = [
    ("root", None, (0, 0, 0), (0, 0, 1.0), 0.0),
    ("spine", "root", (0, 0, 1.0), (0.1, 0.2, 2.0), 0.5),
    ("arm_left", "spine", (0.1, 0.2, 2.0), (1.0, 0.3, 2.2), 1.2),
    ("arm_right", "spine", (0.1, 0.2, 2.0), (-0.9, -0.1, 2.1), -0.7),
    ("hand_left", "arm_left", (1.0, 0.3, 2.2), (1.5, 0.9, 2.0), 0.3),
]
for name, parent, head, tail, roll in specs:
    b = arm_data.edit_bones.new(name)
    b.head, b.tail, b.roll = Vector(head), Vector(tail), roll
    if parent:
        b.parent = arm_data.edit_bones[parent]
        b.use_connect = False
bpy.ops.object.mode_set(mode='POSE')
for pb in arm.pose.bones:
    pb.rotation_mode = 'QUATERNION'
for f in range(1, 22):
    scene.frame_set(f)
    for i, pb in enumerate(arm.pose.bones):
        a = (f - 1) * 0.15 + i
        pb.rotation_quaternion = Euler((0.4 * math.sin(a), 0.3 * math.cos(a * 0.7), 0.2 * math.sin(a * 1.3)), 'XYZ').to_quaternion()
        pb.location = (0.05 * math.sin(a), 0.02 * i, 0.03 * math.cos(a)) if pb.name in ("root", "spine") else (0, 0, 0)
        pb.keyframe_insert("rotation_quaternion", frame=f)
        pb.keyframe_insert("location", frame=f)
bpy.ops.object.mode_set(mode='OBJECT')
for fc in arm.animation_data.action.fcurves:
    for k in fc.keyframe_points:
        k.interpolation = 'BEZIER'

bpy.ops.export_scene.fbx(filepath=out_fbx, use_selection=False, object_types={'ARMATURE'},
                         add_leaf_bones=False, bake_anim=True, bake_anim_use_all_actions=False,
                         bake_anim_use_nla_strips=False, bake_anim_simplify_factor=0.0,
                         bake_anim_force_startend_keying=True, primary_bone_axis='Y', secondary_bone_axis='X',
                         apply_unit_scale=True, global_scale=1.0)
print("wrote", out_fbx)

fps = scene.render.fps
lines = []
for pb in arm.pose.bones:
    lines.append("bone %s %s" % (pb.name, pb.parent.name if pb.parent else "-"))
start, stop = scene.frame_start / fps, scene.frame_end / fps
lines.append("span %.9f %.9f" % (start, stop))
times = [f / fps for f in range(scene.frame_start, scene.frame_end + 1)]
times += [start + k * (stop - start) / 21 for k in range(21)]
for t in times:
    frame = t * fps
    scene.frame_set(int(math.floor(frame + 1e-9)), subframe=frame - math.floor(frame + 1e-9))
    for pb in arm.pose.bones:
        m = pb.matrix if pb.parent is None else pb.parent.matrix.inverted() @ pb.matrix
        tr, q = m.to_translation(), m.to_quaternion()
        lines.append("pose %.9f %s %.7f %.7f %.7f %.7f %.7f %.7f %.7f" % (t, pb.name, tr.x, tr.y, tr.z, q.x, q.y, q.z, q.w))
with open(out_txt, "w") as f:
    f.write("\n".join(lines) + "\n")
