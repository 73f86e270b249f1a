// Writes the generated seeds of the fuzz targets: small models, animations and
// archives of every layout the readers know, made by the tests' own builders.
//   fuzz_seeds OUT_DIR   -> OUT_DIR/<target>/<name>
#include <sys/stat.h>
#include <cstdio>
#include <string>
#include <vector>
#include "fbx/fbx_export_context.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/formats/format_builders.h"
#include "tests/pack/pack_builder.h"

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
  ctx.release();
  clearJointMap();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR\n");
    return 2;
  }
  s_strOut = argv[1];
  models();
  animations();
  archives();
  fbxScenes();
  return 0;
}
