# Checks each exported FBX file with "assimp info": mesh, face and animation
# counts and the joints in the node tree, against the file's ".expect".
import glob, os, re, subprocess, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expect_file import read_expect

failed = 0
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.fbx"))):
    name = os.path.basename(path)
    e = read_expect(path + ".expect")
    p = subprocess.run(["assimp", "info", path], capture_output=True, text=True)
    out = p.stdout
    problems = []
    if p.returncode != 0 or "Importing file ...                   OK" not in out:
        problems.append("import failed: " + (p.stderr.strip() or out[-300:]))
    else:
        def number(label):
            m = re.search(r"^%s:\s+(\d+)" % label, out, re.M)
            return int(m.group(1)) if m else -1
        if number("Meshes") != e["meshes"]:
            problems.append("meshes %d, expected %d" % (number("Meshes"), e["meshes"]))
        if number("Faces") != e["triangles"]:
            problems.append("faces %d, expected %d" % (number("Faces"), e["triangles"]))
        anims = 1 if e["anim"] else 0
        if number("Animations") != anims:
            problems.append("animations %d, expected %d" % (number("Animations"), anims))
        if e["skinned"] and number("Bones") <= 0:
            problems.append("no bones bound to the meshes")
        tree = out.split("Node hierarchy:")[-1]
        for bone, parent, _ in e["bones"]:
            if not re.search(r"[ ╴]%s\b" % re.escape(bone), tree):
                problems.append("joint %s missing from the node tree" % bone)
    if problems:
        failed += 1
        print("FAIL assimp %s: %s" % (name, "; ".join(problems)))
    else:
        print("PASS assimp %s" % name)
sys.exit(1 if failed else 0)
