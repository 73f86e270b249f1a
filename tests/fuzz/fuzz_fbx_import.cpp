// The FBX animation import on arbitrary bytes: the file's take length, the
// test-read of its meshes, and the conversion of its first take into an
// animation against a reference skeleton made of the file's own node names
// (so that inputs reach the bone matching and the frame sampling). The import
// reads from disk, so each input goes through one file of this process.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "fbx/fbx_anim_import.h"
#include "formats/anim_file.h"
#include "foundation/message_box.h"
#include "platform/fbx/fbxsdk.h"

namespace {
void quiet(cstr_ref, cstr_ref) {}

const std::string& inputPath() {
  static const std::string s_strPath = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vandrake_fuzz_fbx_" + std::to_string(getpid()) + ".fbx";
  }();
  return s_strPath;
}

// Node names below the root, parents first, at most ANIM_MAX_BONES.
void collectNames(const FbxNode* node, std::vector<std::string>& names) {
  for (int i = 0; i < node->GetChildCount() && names.size() < ANIM_MAX_BONES; ++i) {
    const FbxNode* child = node->GetChild(i);
    if (!child) continue;
    names.push_back(child->GetName());
    collectNames(child, names);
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

// One reader for the whole run (its fixed bone table is large).
anim_file& reader() {
  static anim_file* s_poReader = new anim_file;
  s_poReader->close();
  s_poReader->reset();
  return *s_poReader;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setMessageHandler(&quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = inputPath();
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  f32 span[3] = {0, 0, 0};
  getFbxAnimTimeSpan(path, span);
  importFbxScene(path);

  anim_file& a = reader();
  a.m_vecFrames.clear();
  a.m_oBoneNameIndex.m_vecNames.clear();
  a.m_oBoneNameIndex.m_oNameMap.clear();
  for (const std::string& name : nodeNames(data, size)) {
    if (a.m_oBoneNameIndex.m_oNameMap.count(name)) continue;
    a.m_oBoneNameIndex.m_oNameMap[name] = static_cast<i32>(a.m_oBoneNameIndex.m_vecNames.size());
    a.m_oBoneNameIndex.m_vecNames.push_back(name);
  }
  // The frame count comes from the reference header: a short take.
  a.m_oHeader.m_fFrameRate = 20.0f;
  a.m_oHeader.m_fEndTime = 0.25f;
  a.importFromFbx(path);
  std::remove(path.c_str());
  return 0;
}
