# Checks each exported FBX file with Assimp against the file's ".expect":
# "assimp info" for the mesh, vertex, face and animation counts, and the
# scene Assimp dumps ("assimp export ... -fassjson") for the joints with
# their parents and global bind positions, the skin (weights per vertex
# summing to 1, bone offsets that leave the mesh where the model put it) and
# the animation (keys on every frame at k / fps, joints posed where the
# animation puts them).
import glob, json, math, os, re, subprocess, sys, tempfile
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expect_file import read_expect, POSE_UNITS, ROT_DEGREES, rot_degrees, quat_of

HELPER = "$AssimpFbx$"  # Assimp's own nodes for pivots and pre-rotations


def mat(m):
    return [m[0:4], m[4:8], m[8:12], m[12:16]]  # row-major, column vectors


def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def ident():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def trs(t, q, s=(1, 1, 1)):
    w, x, y, z = q  # assjson keys hold quaternions as w, x, y, z
    r = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
         [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
         [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    return [[r[i][0] * s[0], r[i][1] * s[1], r[i][2] * s[2], t[i]] for i in range(3)] + [[0, 0, 0, 1]]


def walk(node, parent_global, parent_name, out, local_of):
    name = node["name"]
    g = mul(parent_global, local_of(node))
    real = HELPER not in name
    if real:
        out[name] = (parent_name, g)
    for c in node.get("children", []):
        walk(c, g, name if real else parent_name, out, local_of)


def key_at(keys, frame):
    for t, v in keys:
        if abs(t - frame) < 1e-6:
            return v
    return keys[-1][1] if keys else None


def near(a, b, scale, tol):
    return all(abs(x - y) <= tol * max(1.0, scale) for x, y in zip(a, b))


def check(path, e, tmp):
    problems = []
    p = subprocess.run(["assimp", "info", path], capture_output=True, text=True)
    out = p.stdout
    if p.returncode != 0 or "Importing file ...                   OK" not in out:
        return ["import failed: " + (p.stderr.strip() or out[-300:])]

    def number(label):
        m = re.search(r"^%s:\s+(\d+)" % label, out, re.M)
        return int(m.group(1)) if m else -1
    for label, key in (("Meshes", "meshes"), ("Faces", "triangles")):
        if number(label) != e[key]:
            problems.append("%s %d, expected %d" % (label.lower(), number(label), e[key]))
    if number("Animations") != (1 if e["anim"] else 0):
        problems.append("animations %d, expected %d" % (number("Animations"), 1 if e["anim"] else 0))

    dump = os.path.join(tmp, os.path.basename(path) + ".json")
    p = subprocess.run(["assimp", "export", path, dump, "-fassjson"], capture_output=True, text=True)
    if p.returncode != 0 or not os.path.exists(dump):
        return problems + ["assimp export failed: " + (p.stderr.strip() or p.stdout[-300:])]
    scene = json.load(open(dump))

    # Vertices: Assimp gives each triangle corner its own; the distinct
    # (position, normal, UV) corners are the mesh's vertices. ("assimp info"
    # counts after splitting for tangents, which is no property of the file.)
    vertices = 0
    for m in scene.get("meshes", []):
        v, n = m["vertices"], m.get("normals", [])
        uv = (m.get("texturecoords") or [[]])[0]
        k = len(uv) // max(1, len(v) // 3)
        vertices += len(set((tuple(v[3 * i:3 * i + 3]), tuple(n[3 * i:3 * i + 3]), tuple(uv[k * i:k * i + k]))
                            for i in range(len(v) // 3)))
    if vertices != e["vertices"]:
        problems.append("vertices %d, expected %d" % (vertices, e["vertices"]))

    # Joints: parents and global bind positions.
    nodes = {}
    walk(scene["rootnode"], ident(), None, nodes, lambda n: mat(n["transformation"]))
    worst = 0.0
    for name, parent, pos in e["bones"]:
        if name not in nodes:
            problems.append("joint %s missing from the node tree" % name)
            continue
        got_parent, g = nodes[name]
        if (got_parent if got_parent != "RootNode" else None) != parent:
            problems.append("joint %s has parent %s, expected %s" % (name, got_parent, parent))
        got = (g[0][3], g[1][3], g[2][3])
        off = max(abs(a - b) for a, b in zip(got, pos))
        worst = max(worst, off)
        if off > 2e-5 * max(1.0, max(abs(x) for x in pos)):
            problems.append("joint %s at (%.4f %.4f %.4f), expected (%.4f %.4f %.4f)" % ((name,) + got + pos))

    # Skin: weights per vertex, and bone offsets that undo the joints' bind
    # matrices (global joint x offset = the mesh's own matrix).
    for m in scene.get("meshes", []):
        if not e["skinned"]:
            break
        bones = m.get("bones", [])
        if not bones:
            problems.append("%s has no bones" % m["name"])
            continue
        total = [0.0] * (len(m["vertices"]) // 3)
        for b in bones:
            for v, w in b["weights"]:
                total[v] += w
            if b["name"] in nodes:
                g = mul(nodes[b["name"]][1], mat(b["offsetmatrix"]))
                if any(abs(g[r][c] - (1.0 if r == c else 0.0)) > (1e-4 if c < 3 else 1e-3)
                       for r in range(3) for c in range(4)):
                    problems.append("%s: bone %s's offset does not undo its bind matrix" % (m["name"], b["name"]))
                    break
        bad = [i for i, t in enumerate(total) if abs(t - 1.0) > 1e-4]
        if bad:
            problems.append("%s vertex %d weights sum to %g" % (m["name"], bad[0], total[bad[0]]))
    for name, lo, hi in e["mesh_boxes"]:
        if name not in nodes:
            problems.append("mesh %s missing" % name)
            continue
        g = nodes[name][1]
        ms = [m for m in scene.get("meshes", []) if m["name"].startswith(name)]
        pts = [v for m in ms for v in zip(*[iter(m["vertices"])] * 3)]
        pts = [tuple(g[r][0] * x + g[r][1] * y + g[r][2] * z + g[r][3] for r in range(3)) for x, y, z in pts]
        for k in range(3):
            if not pts or not near((min(q[k] for q in pts), max(q[k] for q in pts)), (lo[k], hi[k]),
                                   max(abs(lo[k]), abs(hi[k])), 1e-4):
                problems.append("mesh %s misplaced on axis %d" % (name, k))
                break

    # Animation: keys on every frame, joints posed by them.
    if e["anim"]:
        frames, fps = e["anim"]
        anims = scene.get("animations", [])
        if not anims:
            return problems + ["no animation"]
        a = anims[0]
        tps = a.get("tickspersecond") or 0
        channels = {c["name"]: c for c in a["channels"]}
        # Assimp adds keys of its own between two Euler keys more than 180
        # degrees apart; every frame must still have its key, and no key may
        # lie outside the frames.
        for c in a["channels"]:
            for kind in ("positionkeys", "rotationkeys"):
                times = [k[0] / tps * fps if tps else -1 for k in c[kind]]
                on = set(round(t) for t in times if abs(t - round(t)) < 1e-3)
                if on != set(range(frames)) or min(times) < -1e-3 or max(times) > frames - 1 + 1e-3:
                    problems.append("%s %s: %d keys on frames %s..%s, expected one on each of 0..%d" %
                                    (c["name"], kind, len(times), min(times), max(times), frames - 1))
                    break
        for frame in sorted(set(f for f, _, _ in e["poses"])):
            tick = frame * tps / fps if tps else frame

            def local_of(n):
                c = channels.get(n["name"])
                if not c:
                    return mat(n["transformation"])
                return trs(key_at(c["positionkeys"], tick), key_at(c["rotationkeys"], tick),
                           key_at(c["scalingkeys"], tick) or (1, 1, 1))
            posed = {}
            walk(scene["rootnode"], ident(), None, posed, local_of)
            for f, name, pos in e["poses"]:
                if f != frame or name not in posed:
                    continue
                g = posed[name][1]
                got = (g[0][3], g[1][3], g[2][3])
                if max(abs(a - b) for a, b in zip(got, pos)) > POSE_UNITS:
                    problems.append("joint %s at frame %d at (%.4f %.4f %.4f), expected (%.4f %.4f %.4f)" %
                                    ((name, frame) + got + pos))
            for f, name, q in e["rots"]:
                if f != frame or name not in posed:
                    continue
                deg = rot_degrees(quat_of(posed[name][1]), q)
                if deg > ROT_DEGREES:
                    problems.append("joint %s at frame %d turned %.4f degrees off" % (name, frame, deg))
    check.worst = worst
    return problems


failed = 0
with tempfile.TemporaryDirectory() as tmp:
    for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.fbx"))):
        try:
            problems = check(path, read_expect(path + ".expect"), tmp)
        except Exception as ex:
            problems = ["check raised %r" % ex]
        if problems:
            failed += 1
            print("FAIL assimp %s: %s" % (os.path.basename(path), "; ".join(problems[:8])))
        else:
            print("PASS assimp %s (joints within %.2g units)" % (os.path.basename(path), getattr(check, "worst", 0.0)))
sys.exit(1 if failed else 0)
