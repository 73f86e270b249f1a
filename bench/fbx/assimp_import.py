# Run by run_bench.sh: times Assimp's import of an FBX file in this process
# (aiImportFile, no post-processing): the first import of the process and the
# best of three.
import ctypes, ctypes.util, sys, time
lib = ctypes.CDLL(ctypes.util.find_library("assimp"))
lib.aiImportFile.restype = ctypes.c_void_p
lib.aiImportFile.argtypes = [ctypes.c_char_p, ctypes.c_uint]
lib.aiReleaseImport.argtypes = [ctypes.c_void_p]
times = []
for _ in range(3):
    t = time.perf_counter()
    scene = lib.aiImportFile(sys.argv[1].encode(), 0)
    dt = time.perf_counter() - t
    if not scene:
        sys.exit("Assimp could not read " + sys.argv[1])
    lib.aiReleaseImport(scene)
    times.append(dt)
print("RESULT assimp_import_first %.6f" % times[0])
print("RESULT assimp_import %.6f" % min(times))
