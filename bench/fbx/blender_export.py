# Run by run_bench.sh inside Blender: reads our FBX file (the scene), then
# times Blender's own FBX export of it with the default settings.
import bpy, sys, time
src, out = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.fbx(filepath=src)
t = time.perf_counter()
bpy.ops.export_scene.fbx(filepath=out)
print("RESULT blender_export %.6f" % (time.perf_counter() - t))
