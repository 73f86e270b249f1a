// The batch export's path over files from outside: a model, a skeleton and an
// animation parsed from arbitrary bytes and, when all three read, built into
// an FBX scene (meshes, skin, joint tree, take) and turned into file records.
// Input: u32 model length, u32 skeleton length, the model, the skeleton, and
// the animation (the rest).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "fbx/fbx_export_context.h"
#include "fbx/joint_node.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
// One of each for the whole run (their fixed tables are large).
rmv2_file& model() {
  static rmv2_file* s_poModel = new rmv2_file;
  s_poModel->m_strStatusLog.clear();
  return *s_poModel;
}
using fuzz::copyOf;
using fuzz::openBytes;
using fuzz::reader;
}  // namespace

// The export prints its progress to standard output (the user never sees it).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0xFFFFFFFFu) return 0;
  u32 nModel, nSkeleton;
  std::memcpy(&nModel, data, 4);
  std::memcpy(&nSkeleton, data + 4, 4);
  const size_t left = size - 8;
  if (nModel > left || nSkeleton > left - nModel) return 0;
  const uint8_t* pModel = data + 8;
  const uint8_t* pSkeleton = pModel + nModel;
  const uint8_t* pAnim = pSkeleton + nSkeleton;
  const size_t nAnim = left - nModel - nSkeleton;

  rmv2_file& m = model();
  if (!m.parseFileFromMemory(copyOf(pModel, nModel), nModel, "fuzz.rigid_model_v2")) return 0;
  anim_file& skeleton = reader(0);
  openBytes(skeleton, pSkeleton, nSkeleton);
  if (!skeleton.loadSkeleton("")) return 0;
  anim_file& anim = reader(1);
  openBytes(anim, pAnim, nAnim);
  const bool bAnim = anim.loadAnimation("");
  anim.close();

  fbx_export_context ctx;
  if (ctx.createScene() && ctx.addModel(&m, &skeleton, bAnim ? &anim : nullptr)) {
    fbx_record root;
    FbxExporter::buildRecords(ctx.m_poScene, root, 7400);
  }
  ctx.release();
  clearJointMap();
  return 0;
}
