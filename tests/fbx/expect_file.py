# Reads an ".expect" text written by the FBX tests (see fbx_reader_files_test.cpp).
def read_expect(path):
    e = {"bones": [], "skinned": False, "anim": None, "meshes": 0, "vertices": 0, "triangles": 0,
         "poses": [], "mesh_boxes": []}
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] in ("meshes", "vertices", "triangles"):
                e[w[0]] = int(w[1])
            elif w[0] == "skinned":
                e["skinned"] = w[1] == "1"
            elif w[0] == "bone":
                e["bones"].append((w[1], None if w[2] == "-" else w[2], tuple(float(x) for x in w[3:6])))
            elif w[0] == "anim":
                e["anim"] = (int(w[1]), float(w[2]))
            elif w[0] == "pose":
                e["poses"].append((int(w[1]), w[2], tuple(float(x) for x in w[3:6])))
            elif w[0] == "mesh":
                v = [float(x) for x in w[2:8]]
                e["mesh_boxes"].append((w[1], tuple(v[0:3]), tuple(v[3:6])))
    return e
