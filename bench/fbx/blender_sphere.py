# Run by run_bench.sh inside Blender: a UV sphere of the given segments and
# rings, moved and turned over 250 frames, exported with the default
# settings (UVs, normals by polygon corner, a baked take).
import bpy, sys
out, segments, rings = sys.argv[sys.argv.index("--") + 1:][:3]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_uv_sphere_add(segments=int(segments), ring_count=int(rings))
o = bpy.context.active_object
scene = bpy.context.scene
scene.frame_start, scene.frame_end = 1, 250
for frame, place in ((1, (0, 0, 0)), (250, (1, 2, 3))):
    o.location = place
    o.rotation_euler = place
    o.keyframe_insert("location", frame=frame)
    o.keyframe_insert("rotation_euler", frame=frame)
bpy.ops.export_scene.fbx(filepath=out)
