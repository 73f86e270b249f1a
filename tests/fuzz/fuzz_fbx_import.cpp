// The FBX animation import on arbitrary bytes: the file's take length, the
// test-read of its meshes, and the conversion of its first take, over the
// take's length as the FBX to ANIM dialog sets it, into an animation against a
// reference skeleton made of the file's own node names (so that inputs reach
// the bone matching and the frame sampling), and, as the dialog does, the
// animation written and read back. The import
// reads from disk, so each input goes through files of this process.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "fbx/fbx_anim_import.h"
#include "formats/anim_file.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "platform/fbx/fbxsdk.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
void quiet(cstr_ref, cstr_ref) {}

std::string tempPath(const char* extension) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vandrake_fuzz_fbx_" + std::to_string(getpid()) + extension;
}

// Node names below the root, parents first, at most ANIM_MAX_BONES (a stack
// of our own: file hierarchies may be deep).
void collectNames(const FbxNode* root, std::vector<std::string>& names) {
  std::vector<const FbxNode*> stack{root};
  while (!stack.empty() && names.size() < ANIM_MAX_BONES) {
    const FbxNode* node = stack.back();
    stack.pop_back();
    for (int i = node->GetChildCount(); i-- > 0;) {
      const FbxNode* child = node->GetChild(i);
      if (child) stack.push_back(child);
    }
    if (node != root) names.push_back(node->GetName());
  }
}

std::vector<std::string> nodeNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "");
  FbxImporter* importer = FbxImporter::Create(manager, "");
  importer->InitializeFromMemory(std::string(reinterpret_cast<const char*>(data), size));
  if (importer->Import(scene) && scene->GetRootNode()) collectNames(scene->GetRootNode(), names);
  manager->Destroy();
  return names;
}

// One reader each for the import and the read-back.
using fuzz::reader;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setMessageHandler(&quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = tempPath(".fbx"), animPath = tempPath(".anim");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  f32 span[3] = {0, 0, 0};
  getFbxAnimTimeSpan(path, span);
  importFbxScene(path);

  anim_file& a = reader(0);
  a.m_vecFrames.clear();
  a.m_oBoneNameIndex.m_vecNames.clear();
  a.m_oBoneNameIndex.m_oNameMap.clear();
  for (const std::string& name : nodeNames(data, size)) {
    if (a.m_oBoneNameIndex.m_oNameMap.count(name)) continue;
    a.m_oBoneNameIndex.m_oNameMap[name] = static_cast<i32>(a.m_oBoneNameIndex.m_vecNames.size());
    a.m_oBoneNameIndex.m_vecNames.push_back(name);
  }
  // The header as the FBX to ANIM dialog fills it: the whole frames of
  // 0.05 s in the file's take (a length past any frame count gives none).
  const f64 fFrames = static_cast<f64>(span[2]) / 0.05;
  const i32 nFrames = fFrames >= 0.0 && fFrames < 2147483647.0 ? static_cast<i32>(fFrames) : 0;
  a.m_oHeader.m_fFrameRate = 20.0f;
  a.m_oHeader.m_fEndTime = static_cast<f32>(nFrames) * 0.05f;
  if (a.importFromFbx(path) && a.saveToDisk(7, animPath)) {
    anim_file& back = reader(1);
    // What the writer made of an accepted import must read back.
    if (!back.loadAnimation(animPath)) {
      std::fprintf(stderr, "the written animation does not read back: %s\n", getLastError().c_str());
      std::abort();
    }
    back.close();
    std::remove(animPath.c_str());
  }
  std::remove(path.c_str());
  return 0;
}
