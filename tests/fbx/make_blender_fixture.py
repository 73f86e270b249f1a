# Run by Blender (blender -b --factory-startup --python THIS -- OUT.fbx OUT.txt):
# builds an armature whose bones carry rolls and bend (so the exported joints
# carry rotations of their own) on an armature object that is moved, turned
# and scaled, animates it with Bezier keys on frames 1 to 21 at 20 fps,
# exports it as binary FBX with the exporter's default settings, and writes
# what an importer must find, one record a line:
#   bone NAME PARENT            (PARENT "-" below the armature)
#   span START STOP             (seconds, as the file holds the take)
#   pose K NAME tx ty tz qx qy qz qw
#   shown K NAME tx ty tz qx qy qz qw
# the bone's transform on the K-th keyed frame as the scene shows it, in
# metres and in the file's axes (Y up, -Z forward): for a bone with a parent
# relative to that parent, for the others in the scene. "pose" is what the
# script keyed, "shown" what Blender shows after reading the file back.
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

# The armature object has a transform of its own, which the bones inherit.
arm.location = (0.5, -0.3, 0.2)
arm.rotation_euler = (0.0, 0.0, 0.4)
arm.scale = (1.25, 1.25, 1.25)
bpy.context.view_layer.update()

# Default settings: what a user gets without tuning anything.
bpy.ops.export_scene.fbx(filepath=out_fbx)
print("wrote", out_fbx)

fps = scene.render.fps
# Blender writes frame F at (F - frame_start) / fps: the take runs from 0.
count = scene.frame_end - scene.frame_start + 1
lines = []
for pb in arm.pose.bones:
    lines.append("bone %s %s" % (pb.name, pb.parent.name if pb.parent else "-"))
lines.append("span %.9f %.9f" % (0.0, (count - 1) / fps))
# Blender's Z up, -Y forward to the file's Y up, -Z forward.
to_file = Matrix(((1, 0, 0, 0), (0, 0, 1, 0), (0, -1, 0, 0), (0, 0, 0, 1)))

def poses(kind, armature, first):
    for k in range(count):
        scene.frame_set(first + k)
        world = {pb.name: to_file @ armature.matrix_world @ pb.matrix for pb in armature.pose.bones}
        for pb in armature.pose.bones:
            if pb.name.endswith("_end"):
                continue
            m = world[pb.name]
            tr, q = m.to_translation(), m.to_3x3().normalized().to_quaternion()
            if pb.parent is not None:
                p = world[pb.parent.name]
                qp = p.to_3x3().normalized().to_quaternion()
                tr = qp.inverted() @ (tr - p.to_translation())
                q = qp.inverted() @ q
            lines.append("%s %d %s %.7f %.7f %.7f %.7f %.7f %.7f %.7f" % (kind, k, pb.name, tr.x, tr.y, tr.z, q.x, q.y, q.z, q.w))

# What the script keyed, and what Blender itself shows when it reads the
# file back (the exporter's own rounding lies between the two).
poses("pose", arm, scene.frame_start)
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.fbx(filepath=out_fbx)
scene = bpy.context.scene
back = [o for o in bpy.data.objects if o.type == 'ARMATURE'][0]
poses("shown", back, 1)
with open(out_txt, "w") as f:
    f.write("\n".join(lines) + "\n")
