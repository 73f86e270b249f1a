// Our FBX reader on arbitrary bytes: the binary container (records, values,
// compressed arrays) and the scene built from it, then a walk over what the
// scene hands out (node tree, meshes, first take evaluated at a few times).
#include <cstdint>
#include <string>
#include "platform/fbx/fbxsdk.h"

namespace {
volatile double s_fSink = 0;

void walk(FbxNode* node, FbxTime time) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    FbxNode* child = node->GetChild(i);
    if (!child) continue;
    const FbxAMatrix local = child->EvaluateLocalTransform(time);
    s_fSink = s_fSink + local.GetT()[0];
    if (FbxMesh* mesh = child->GetMesh()) {
      const FbxVector4* p = mesh->GetControlPoints();
      for (int k = 0; p && k < mesh->GetControlPointsCount(); ++k) s_fSink = s_fSink + p[k][0];
      for (int poly = 0; poly < mesh->GetPolygonCount(); ++poly)
        for (int c = 0; c < mesh->GetPolygonSize(poly); ++c) s_fSink = s_fSink + mesh->GetPolygonVertex(poly, c);
    }
    walk(child, time);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "");
  FbxImporter* importer = FbxImporter::Create(manager, "");
  importer->InitializeFromMemory(std::string(reinterpret_cast<const char*>(data), size));
  if (importer->Import(scene) && scene->GetRootNode()) {
    FbxTimeSpan span;
    if (FbxAnimStack* stack = scene->GetSrcObject<FbxAnimStack>(0)) span = stack->GetLocalTimeSpan();
    walk(scene->GetRootNode(), FBXSDK_TIME_INFINITE);
    walk(scene->GetRootNode(), span.GetStart());
    walk(scene->GetRootNode(), span.GetStop());
  }
  manager->Destroy();
  return 0;
}
