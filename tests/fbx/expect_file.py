import math

# Reads an ".expect" text written by the FBX tests (see fbx_reader_files_test.cpp).
def read_expect(path):
    e = {"bones": [], "skinned": False, "anim": None, "meshes": 0, "vertices": 0, "triangles": 0,
         "poses": [], "rots": [], "mesh_boxes": []}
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
            elif w[0] == "rot":
                e["rots"].append((int(w[1]), w[2], tuple(float(x) for x in w[3:7])))
            elif w[0] == "mesh":
                v = [float(x) for x in w[2:8]]
                e["mesh_boxes"].append((w[1], tuple(v[0:3]), tuple(v[3:6])))
    return e


# Posed joints: positions within a thousandth of a file unit (inch).
POSE_UNITS = 1e-3
# Rotations within a hundredth of a degree. Blender rebuilds every bone's
# rest orientation from a head, a tail and a roll in single precision, which
# turns bones by up to 0.015 degrees on its own: it gets twice the margin.
ROT_DEGREES = 0.01
ROT_DEGREES_BLENDER = 0.02


def rot_degrees(q, r):
    """Angle in degrees between two rotations given as quaternions (x, y, z, w)."""
    nq = math.sqrt(sum(a * a for a in q))
    nr = math.sqrt(sum(a * a for a in r))
    dot = abs(sum(a * b for a, b in zip(q, r))) / (nq * nr)
    return 2.0 * math.degrees(math.acos(min(1.0, dot)))


def quat_of(m):
    """Quaternion (x, y, z, w) of the rotation in a 3x3 matrix m[row][col] (columns normalised)."""
    cols = [[m[r][c] for r in range(3)] for c in range(3)]
    cols = [[v / math.sqrt(sum(x * x for x in col)) for v in col] for col in cols]
    a = [[cols[c][r] for c in range(3)] for r in range(3)]
    tr = a[0][0] + a[1][1] + a[2][2]
    if tr > 0:
        s = math.sqrt(tr + 1.0) * 2
        return ((a[2][1] - a[1][2]) / s, (a[0][2] - a[2][0]) / s, (a[1][0] - a[0][1]) / s, 0.25 * s)
    if a[0][0] > a[1][1] and a[0][0] > a[2][2]:
        s = math.sqrt(1.0 + a[0][0] - a[1][1] - a[2][2]) * 2
        return (0.25 * s, (a[0][1] + a[1][0]) / s, (a[0][2] + a[2][0]) / s, (a[2][1] - a[1][2]) / s)
    if a[1][1] > a[2][2]:
        s = math.sqrt(1.0 + a[1][1] - a[0][0] - a[2][2]) * 2
        return ((a[0][1] + a[1][0]) / s, 0.25 * s, (a[1][2] + a[2][1]) / s, (a[0][2] - a[2][0]) / s)
    s = math.sqrt(1.0 + a[2][2] - a[0][0] - a[1][1]) * 2
    return ((a[0][2] + a[2][0]) / s, (a[1][2] + a[2][1]) / s, 0.25 * s, (a[1][0] - a[0][1]) / s)
