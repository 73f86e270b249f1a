// Writes the generated seeds of the fuzz targets: small models, animations and
// archives of every layout the readers know, made by the tests' own builders.
//   fuzz_seeds OUT_DIR REAL_FILES_DIR   -> OUT_DIR/<target>/<name>
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "fbx/fbx_export_context.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/fbx/fbx_cost_files.h"
#include "tests/formats/format_builders.h"
#include "tests/pack/pack_builder.h"
#include "tests/platform/dds/dds_builder.h"

namespace {
std::string s_strOut;

void put(const std::string& target, const std::string& name, const void* p, size_t n) {
  const std::string dir = s_strOut + "/" + target;
  mkdir(s_strOut.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (n) std::fwrite(p, 1, n, f);
  std::fclose(f);
}
void put(const std::string& target, const std::string& name, const std::vector<u8>& b) {
  put(target, name, b.data(), b.size());
}

void models() {
  using namespace vtest;
  // Every layout version, with the vertex formats the decoders read.
  for (u32 version : {5u, 6u, 7u, 8u}) {
    rmv2_model_desc m;
    m.version = version;
    m.lods.push_back({makeGroup(0, 32, 6, "head"), makeGroup(3, 28, 5, "body"), makeGroup(4, 36, 4, "cape")});
    m.lods.push_back({makeGroup(5, 20, 4, "grass"), makeGroup(1, 20, 4, "coll"), makeGroup(2, 24, 3, "raw")});
    put("rmv2", "v" + std::to_string(version) + ".rigid_model_v2", buildModel(m));
  }
  // Bytes between the group header and the vertices, as real models hold.
  rmv2_model_desc m;
  rmv2_group_desc g = makeGroup(4, 32, 5);
  g.extra = 24;
  g.alpha = 0x40800000;
  m.lods.push_back({g});
  put("rmv2", "extra.rigid_model_v2", buildModel(m));
}

void animations() {
  using namespace vtest;
  for (u32 version : {5u, 7u}) put("anim", "v" + std::to_string(version) + ".anim", buildAnim(makeAnim(version)));
  // A skeleton: every bone has its own tracks.
  anim_desc s = makeAnim(7);
  s.transMap = {0, 1, 2};
  s.transTracks = 3;
  s.frameTrans = {{0, 0, 0, 1, 1, 1, 2, 2, 2}};
  s.frameRot = {{0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767}};
  put("anim", "skeleton.anim", buildAnim(s));
}

// A skeleton and an animation for the skeleton playback (u32 skeleton
// length, skeleton, animation): the generated ones, the real animation on a
// skeleton made of its own first frame, and one that claims a million frames
// without a track.
void skeletonPoses(const std::string& real) {
  using namespace vtest;
  auto joined = [](const std::vector<u8>& skeleton, const std::vector<u8>& anim) {
    byte_writer w;
    w.put<u32>(static_cast<u32>(skeleton.size()));
    w.bytes(skeleton.data(), skeleton.size());
    w.bytes(anim.data(), anim.size());
    return w.b;
  };
  anim_desc s = makeAnim(7);
  s.transMap = {0, 1, 2};
  s.transTracks = 3;
  s.frameTrans = {{0, 0, 0, 1, 1, 1, 2, 2, 2}};
  s.frameRot = {{0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767}};
  put("skeleton_pose", "generated.bin", joined(buildAnim(s), buildAnim(makeAnim(7))));
  put("skeleton_pose", "version5.bin", joined(buildAnim(s), buildAnim(makeAnim(5))));
  std::vector<u8> realAnim;
  if (FILE* f = std::fopen((real + "/test_decode_anim_v7.anim").c_str(), "rb")) {
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) realAnim.insert(realAnim.end(), buf, buf + n);
    std::fclose(f);
  }
  if (!realAnim.empty()) put("skeleton_pose", "real.bin", joined(realAnim, realAnim));
  anim_desc hostile = makeAnim(7);
  hostile.bones.clear();
  for (int i = 0; i < 256; ++i) hostile.bones.emplace_back("b" + std::to_string(i), i - 1);
  hostile.transMap.assign(256, 0xFFFFFFFFu);
  hostile.rotMap.assign(256, 0xFFFFFFFFu);
  hostile.transTracks = hostile.rotTracks = 0;
  hostile.frameTrans.clear();
  hostile.frameRot.clear();
  std::vector<u8> h = buildAnim(hostile);
  const u32 nFrames = 1000000;
  std::memcpy(&h[h.size() - 4], &nFrames, 4);
  put("skeleton_pose", "no_tracks_million_frames.bin", joined(buildAnim(s), h));
}

void archives() {
  using namespace packtest;
  for (const char* magic : {"PFH0", "PFH2", "PFH3", "PFH4", "PFH5"}) {
    for (u32 flags : {3u, 0x43u}) {
      archive a = simple(magic, flags);
      a.refs = {"base.pack", "patch.pack"};
      const std::string b = build(a);
      put("pack", std::string(magic) + "_" + std::to_string(flags) + ".pack", b.data(), b.size());
    }
  }
}
// Skinned meshes, a joint tree and a take, as our exporter writes them, in
// the 32-bit and the 64-bit record layouts, with raw and deflated arrays.
void fbxScenes() {
  auto skel = fbxtest::makeChain(4);
  auto anim = fbxtest::makeAnimation(
      20.0f, 6, {1, 2, 3}, {0},
      [](u32 f, u32 r) { return DirectX::XMFLOAT3(10.0f * f, 5.0f * r, -3.0f * f); },
      [](u32 f, u32) { return DirectX::XMFLOAT3(0.1f * f, 0.0f, -0.1f); });
  auto model = fbxtest::makeModel({fbxtest::grid("body", 2, 1.0f, 0.0f, [](f32 x, f32 y) {
    return std::vector<std::pair<i32, f32>>{{x < 0.5f ? 1 : 2, 0.75f}, {3, 0.25f}};
  })});
  fbx_export_context ctx;
  if (!ctx.createScene() || !ctx.addModel(model.get(), skel.get(), anim.get())) {
    std::fprintf(stderr, "fuzz_seeds: the FBX scene could not be built\n");
    std::exit(1);
  }
  struct variant {
    const char* name;
    std::uint32_t version;
    size_t compressFrom;
  };
  for (const variant& v : {variant{"scene_7400.fbx", 7400, 0}, variant{"scene_7500.fbx", 7500, 0},
                           variant{"scene_7400_deflated.fbx", 7400, 4}}) {
    fbx_record root;
    FbxExporter::buildRecords(ctx.m_poScene, root, v.version);
    const std::string bytes = fbxWriteBinary(root, v.version, v.compressFrom);
    put("fbx_reader", v.name, bytes.data(), bytes.size());
    put("fbx_import", v.name, bytes.data(), bytes.size());
  }

  // Files whose counts claim far more than their bytes hold: a deflated
  // array of 1.1 MB that claims 1 GiB of doubles, and a list of a million
  // values that claims two. Read, each may cost only what its bytes hold.
  fbx_record root;
  FbxExporter::buildRecords(ctx.m_poScene, root, 7400);
  std::vector<double> noise(140000);
  std::uint64_t x = 88172645463325252ull;
  for (double& d : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    d = static_cast<double>(x >> 11) / 9007199254740992.0;
  }
  root.add("Noise", fbx_value::arrayF64(noise));
  root.add("Flags", fbx_value::raw(std::string(2000000 - 5, 'x')));
  const std::string bytes = fbxWriteBinary(root, 7400, 100000);
  // Where the values of the first record of that name start (7400 layout:
  // end offset, value count and list length, 4 bytes each, then the name's
  // length byte and the name).
  auto valueOf = [&](const std::string& name) {
    return bytes.find(static_cast<char>(name.size()) + name) + 1 + name.size();
  };
  auto put32 = [](std::string& b, size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  std::string arrayClaim = bytes;
  put32(arrayClaim, valueOf("Noise") + 1, 1u << 27);
  std::string valueClaim = bytes;
  const size_t flags = valueOf("Flags");
  for (size_t i = 0; i < 2000000; i += 2) valueClaim.replace(flags + i, 2, "C\x01");
  put32(valueClaim, flags - 1 - 5 - 12 + 4, 2000000);
  for (const char* target : {"fbx_reader", "fbx_import"}) {
    put(target, "claims_1gib_array.fbx", arrayClaim.data(), arrayClaim.size());
    put(target, "claims_twice_its_values.fbx", valueClaim.data(), valueClaim.size());
  }

  // A file of 250 KB: a chain of 256 joints and a take of 65 minutes, in
  // which the first joint slides. The import's frames come from the take's
  // length: it may cost only what a real animation costs.
  {
    FbxManager* m = FbxManager::Create();
    FbxScene* s = FbxScene::Create(m, "");
    FbxNode* parent = s->GetRootNode();
    for (int i = 0; i < 256; ++i) {
      FbxNode* n = FbxNode::Create(s, ("j" + std::to_string(i)).c_str());
      n->SetNodeAttribute(FbxSkeleton::Create(s, ""));
      n->LclTranslation.Set(FbxDouble3(0, 1, 0));
      parent->AddChild(n);
      parent = n;
    }
    FbxTime start, stop;
    start.SetSecondDouble(0.0);
    stop.SetSecondDouble(3900.0);
    FbxAnimStack* stack = FbxAnimStack::Create(s, "Take");
    stack->SetLocalTimeSpan(FbxTimeSpan(start, stop));
    FbxAnimLayer* layer = FbxAnimLayer::Create(s, "Layer");
    stack->AddMember(layer);
    FbxAnimCurve* tx = s->GetRootNode()->FindChild("j0")->LclTranslation.GetCurve(layer, "X", true);
    tx->KeySetValue(tx->KeyAdd(start), 0.0f);
    tx->KeySetValue(tx->KeyAdd(stop), 100.0f);
    fbx_record take;
    FbxExporter::buildRecords(s, take, 7400);
    const std::string b = fbxWriteBinary(take, 7400, 0);
    put("fbx_import", "take_of_65_minutes.fbx", b.data(), b.size());
    m->Destroy();
  }

  // The files that cost the reader most for their size (the import's cost
  // files, a few hundred KB each): the time it takes and what it holds must
  // grow with them, not faster, and those it refuses it refuses early.
  const struct {
    const char* name;
    std::string bytes;
  } costs[] = {
      {"cost_template_and_models.fbx", fbxcost::templateAndModels(500, 500)},
      {"cost_curve_node_properties.fbx", fbxcost::curveNodeProperties(4, 300)},
      {"cost_layers_of_one_take.fbx", fbxcost::layersOfOneTake(2000)},
      {"cost_arrays_below_one_model.fbx", fbxcost::arraysBelowOneModel(8000)},
      {"cost_mesh_arrays_after_others.fbx", fbxcost::meshArraysAfterOthers(2000, 1000)},
      {"cost_models_of_27_bytes.fbx", fbxcost::bareObjects("Model", 20000)},
      {"cost_bare_curve_nodes.fbx", fbxcost::bareObjects("AnimationCurveNode", 10000)},
      {"cost_definitions_records.fbx", fbxcost::keptRecords(10000, false)},
      {"cost_settings_records.fbx", fbxcost::keptRecords(10000, true)},
      {"cost_zero_mesh.fbx", fbxcost::zeroMesh(20000, 10000)},
      {"cost_sphere.fbx", fbxcost::sphereMesh(64, 32)},
      {"cost_keys_backwards.fbx", fbxcost::curveKeys(50000, true)},
  };
  for (const auto& c : costs)
    for (const char* target : {"fbx_reader", "fbx_import"}) put(target, c.name, c.bytes.data(), c.bytes.size());
  ctx.release();
  clearJointMap();
}
void ddsImages() {
  using namespace vtest;
  // Each header kind: block and float formats, mip chains, both cube forms.
  dds_desc dxt1;
  dxt1.width = dxt1.height = 16;
  dxt1.mipLevels = 5;
  dxt1.fourCC = makeFourCC("DXT1");
  dxt1.dataBytes = chainBytes(16, 16, 5, 8);
  put("dds", "dxt1_mips.dds", buildDds(dxt1));
  dds_desc lut;
  lut.width = lut.height = 4;
  lut.fourCC = 116;
  lut.dataBytes = 4 * 4 * 16;
  put("dds", "a32b32g32r32f.dds", buildDds(lut));
  dds_desc cube;
  cube.width = cube.height = 4;
  cube.mipLevels = 3;
  cube.pfFlags = 0x41;
  cube.bitCount = 32;
  cube.masks[0] = 0xFF0000;
  cube.masks[1] = 0xFF00;
  cube.masks[2] = 0xFF;
  cube.masks[3] = 0xFF000000;
  cube.caps2 = 0x200 | 0xFC00;
  cube.dataBytes = 6 * chainBytes(4, 4, 3, 0, 4);
  put("dds", "bgra_cube.dds", buildDds(cube));
  dds_desc bc6h;
  bc6h.dx10 = true;
  bc6h.dxgiFormat = 95;
  bc6h.width = bc6h.height = 8;
  bc6h.mipLevels = 4;
  bc6h.miscFlag = 4;
  bc6h.dataBytes = 6 * chainBytes(8, 8, 4, 16);
  put("dds", "bc6h_cube.dds", buildDds(bc6h));
}

// The export's input: u32 model length, u32 skeleton length, the model, the
// skeleton and the animation. The real model with the real animation as its
// skeleton and its take, and a generated model on the generated skeleton.
std::vector<u8> readAll(const std::string& path) {
  std::vector<u8> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  u8 buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

void exportInputs(const std::string& real) {
  using namespace vtest;
  auto joined = [](const std::vector<u8>& model, const std::vector<u8>& skeleton, const std::vector<u8>& anim) {
    byte_writer w;
    w.put<u32>(static_cast<u32>(model.size()));
    w.put<u32>(static_cast<u32>(skeleton.size()));
    w.bytes(model.data(), model.size());
    w.bytes(skeleton.data(), skeleton.size());
    w.bytes(anim.data(), anim.size());
    return w.b;
  };
  const std::vector<u8> realModel = readAll(real + "/test_decode_rigidmodel_v7.rigid_model_v2");
  const std::vector<u8> realAnim = readAll(real + "/test_decode_anim_v7.anim");
  if (!realModel.empty() && !realAnim.empty()) put("export", "real.bin", joined(realModel, realAnim, realAnim));

  // Weighted vertices on the three bones of the generated skeleton.
  rmv2_model_desc m;
  rmv2_group_desc g = makeGroup(4, 32, 6);
  g.vertexBytes.clear();
  for (u32 i = 0; i < 6; ++i) {
    vertex_values v;
    v.x = 0.25f * i;
    v.y = 0.5f * (i % 2);
    v.bones[0] = static_cast<u8>(i % 3);
    v.bones[1] = static_cast<u8>((i + 1) % 3);
    v.weights[0] = 192;
    v.weights[1] = 63;
    appendVertex(g.vertexBytes, 4, 32, v);
  }
  m.lods.push_back({g});
  anim_desc s = makeAnim(7);
  s.transMap = {0, 1, 2};
  s.transTracks = 3;
  s.frameTrans = {{0, 0, 0, 1, 1, 1, 2, 2, 2}};
  s.frameRot = {{0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767}};
  put("export", "generated.bin", joined(buildModel(m), buildAnim(s), buildAnim(makeAnim(7))));
}

// TGA images of every kind the reader takes: true colour of each depth in
// both origins, grey, colour-mapped and run-length encoded.
void targaImages() {
  auto tga = [](u8 type, u16 w, u16 h, u8 depth, u8 descriptor, std::vector<u8> rest, u8 mapType = 0,
                u16 mapLength = 0, u8 mapDepth = 0) {
    std::vector<u8> b = {3, mapType, type, 0, 0, u8(mapLength), u8(mapLength >> 8), mapDepth, 0, 0, 0, 0,
                         u8(w), u8(w >> 8), u8(h), u8(h >> 8), depth, descriptor, 'i', 'd', '!'};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  auto ramp = [](size_t n) {
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = u8(i * 13 + 7);
    return v;
  };
  put("tga", "true32_bottom.tga", tga(2, 3, 2, 32, 8, ramp(24)));
  put("tga", "true32_top_right.tga", tga(2, 3, 2, 32, 0x38, ramp(24)));
  put("tga", "true24.tga", tga(2, 3, 2, 24, 0, ramp(18)));
  put("tga", "true16.tga", tga(2, 3, 2, 16, 1, ramp(12)));
  put("tga", "grey8.tga", tga(3, 3, 2, 8, 0, ramp(6)));
  put("tga", "grey16.tga", tga(3, 3, 2, 16, 8, ramp(12)));
  std::vector<u8> mapped = ramp(12);
  for (u8 i : {0, 1, 2, 3, 1, 0}) mapped.push_back(i);
  put("tga", "mapped.tga", tga(1, 3, 2, 8, 0, mapped, 1, 4, 24));
  put("tga", "rle24.tga", tga(10, 3, 2, 24, 0, {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  put("tga", "rle_grey.tga", tga(11, 3, 2, 8, 0x20, {0x85, 9}));
  std::vector<u8> rleMapped = ramp(8);
  for (u8 i : {0x81, 1, 0x03, 0, 1, 0, 1}) rleMapped.push_back(i);
  put("tga", "rle_mapped.tga", tga(9, 3, 2, 8, 0, rleMapped, 1, 2, 32));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR REAL_FILES_DIR\n");
    return 2;
  }
  s_strOut = argv[1];
  models();
  animations();
  archives();
  fbxScenes();
  ddsImages();
  exportInputs(argv[2]);
  skeletonPoses(argv[2]);
  targaImages();
  return 0;
}
