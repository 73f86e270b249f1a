#include "fbx/fbx_anim_import.h"

#include <cmath>
#include <cstdio>

#include "foundation/message_box.h"
#include "formats/anim_file.h"
#include "foundation/log_file.h"
#include "fbx/import_log_box.h"
#include "platform/fbx/fbxsdk.h"

namespace {

// Frames an import may make, and frame-bone samples in all: beyond them the
// header's frame rate or end time is not a real animation's.
constexpr f64 kMaxFrames = 1000000.0;
constexpr f64 kMaxSamples = 50000000.0;
// How far below a whole number a frame count still counts as that number.
constexpr f64 kFrameSnap = 1e-3;

std::string s_strImportLog;

// An opened FBX file: its manager (freed with the holder) and scene.
class fbx_file_reader {
public:
  fbx_file_reader() = default;
  ~fbx_file_reader() {
    if (m_poManager) m_poManager->Destroy();
  }
  fbx_file_reader(const fbx_file_reader&) = delete;
  fbx_file_reader& operator=(const fbx_file_reader&) = delete;

  // Manager, import settings, scene and importer; then the import itself.
  bool open(cstr_ref path) {
    m_poManager = FbxManager::Create();
    if (!m_poManager) return false;
    FbxIOSettings* ios = FbxIOSettings::Create(m_poManager, IOSROOT);
    static const char* kKeys[] = {"Import|AdvOptGrp|FileFormat|Fbx|Material", "Import|AdvOptGrp|FileFormat|Fbx|Texture",
                                  "Import|AdvOptGrp|FileFormat|Fbx|Shape",    "Import|AdvOptGrp|FileFormat|Fbx|Gobo",
                                  "Import|AdvOptGrp|FileFormat|Fbx|Animation",
                                  "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings"};
    for (const char* k : kKeys) ios->SetBoolProp(k, true);
    m_poScene = FbxScene::Create(m_poManager, "");
    FbxImporter* poImporter = FbxImporter::Create(m_poManager, "");
    if (!m_poScene || !poImporter) return false;
    if (!poImporter->Initialize(path.c_str(), -1, ios) || !poImporter->Import(m_poScene)) {
      m_strError = poImporter->GetStatus().GetErrorString();
      return false;
    }
    return true;
  }

  FbxManager* m_poManager = nullptr;
  FbxScene* m_poScene = nullptr;
  std::string m_strError;
};

// The import's progress text: to the log box when there is one, and kept.
class import_log {
public:
  explicit import_log(edit_box* poBox) : m_poBox(poBox) { s_strImportLog.clear(); }
  void line(cstr_ref text) {
    s_strImportLog += text + "\r\n";
    if (m_poBox) appendImportLogLine(m_poBox, text);
  }
  void noBreak(cstr_ref text) {
    s_strImportLog += text;
    if (m_poBox) appendImportLogText(m_poBox, text);
  }

private:
  edit_box* m_poBox;
};

}  // namespace

const std::string& getFbxImportLog() { return s_strImportLog; }

bool getFbxAnimTimeSpan(cstr_ref path, f32 out[3]) {
  fbx_file_reader oFile;
  if (!oFile.open(path)) return false;
  FbxAnimStack* poStack = oFile.m_poScene->GetSrcObject<FbxAnimStack>(0);
  if (!poStack) return false;
  const FbxTimeSpan span = poStack->GetLocalTimeSpan();
  const double start = span.GetStart().GetSecondDouble(), stop = span.GetStop().GetSecondDouble();
  out[0] = static_cast<f32>(start);
  out[1] = static_cast<f32>(stop);
  out[2] = static_cast<f32>(std::fabs(stop - start));
  return true;
}

bool importFbxScene(cstr_ref path) {
  fbx_file_reader oFile;
  if (!oFile.open(path)) {
    setLastError("importFbxScene():: " + (oFile.m_strError.empty() ? std::string("cannot read ") : oFile.m_strError + ": ") + path);
    showErrorMessage("Error loading FBX fil file: " + path, "Error!");
    return false;
  }
  // A look at the meshes of the top level; nothing of it is kept.
  FbxNode* poRoot = oFile.m_poScene->GetRootNode();
  std::vector<f32> vecPoints;
  for (int i = 0; poRoot && i < poRoot->GetChildCount(); ++i) {
    FbxNode* poNode = poRoot->GetChild(i);
    // A node with no attribute (a group, or a kind this layer does not read)
    // has nothing to look at.
    FbxNodeAttribute* poAttribute = poNode->GetNodeAttribute();
    if (!poAttribute || poAttribute->GetAttributeType() != FbxNodeAttribute::eMesh) continue;
    FbxMesh* poMesh = static_cast<FbxMesh*>(poAttribute);
    const int n = poMesh->GetControlPointsCount();
    const FbxVector4* p = poMesh->GetControlPoints();
    vecPoints.clear();
    for (int k = 0; p && k < n; ++k)
      for (int c = 0; c < 4; ++c) vecPoints.push_back(static_cast<f32>(p[k][c]));
  }
  return true;
}

bool anim_file::importFromFbx(cstr_ref path) {
  import_log log(m_poLogBox);
  auto clearImport = [this] {
    m_vecBoneLinks.clear();
    m_vecTranslationTrackMap.clear();
    m_vecRotationTrackMap.clear();
    m_vecFrames.clear();
  };
  // Every failure leaves nothing to write: no links, maps or frames.
  auto fail = [&](cstr_ref why) {
    clearImport();
    setLastError("anim_file::importFromFbx():: " + why);
    return false;
  };
  clearImport();
  log.line("Reading .FBX file: " + path);
  log.noBreak("Importimg Scene... ");
  fbx_file_reader oFile;
  if (!oFile.open(path)) {
    log.noBreak("Failure");
    return fail((oFile.m_strError.empty() ? std::string("cannot read ") : oFile.m_strError + ": ") + path);
  }
  log.noBreak("Sucess!");
  log.line("");
  log.line("Performing unit/scale calculation...");
  FbxScene* poScene = oFile.m_poScene;
  m_fUnitFactor = poScene->GetGlobalSettings().GetSystemUnit().GetConversionFactorFrom(FbxSystemUnit::m);

  const int nStacks = poScene->GetSrcObjectCount<FbxAnimStack>();
  if (nStacks < 1) return fail("the file has no animation take: " + path);
  log.line(std::to_string(nStacks) + " number of animation stacks/takes...\r\n");
  FbxAnimStack* poStack = poScene->GetSrcObject<FbxAnimStack>(0);
  if (!poStack) return fail("the file has no animation take: " + path);
  log.line("FBBX Animation Take 0: \"" + std::string(poStack->GetName()) + "\"\r\n");
  FbxAnimLayer* poLayer = poStack->GetSrcObject<FbxAnimLayer>(0);
  if (!poLayer) return fail("the file's first take has no animation layer: " + path);

  // A reference that could not be read gives no bones: nothing to convert.
  const std::vector<std::string> vecNames = m_oBoneNameIndex.m_vecNames;
  if (vecNames.empty()) return fail("no reference bones (the reference .anim was not read)");
  if (vecNames.size() > ANIM_MAX_BONES)
    return fail("the reference skeleton has " + std::to_string(vecNames.size()) + " bones, more than " +
                std::to_string(ANIM_MAX_BONES));

  log.noBreak("Converting FBX bone hierachy (tree) to linear data");
  FbxNode* poRoot = poScene->GetRootNode();
  std::vector<FbxNode*> vecNodes;
  for (const std::string& name : vecNames) {
    FbxNode* poNode = poRoot ? poRoot->FindChild(name.c_str(), true, false) : nullptr;
    if (!poNode) {
      log.line("");
      log.line("EROOR: .ANMIM. Bone '" + name + "' does not match any bones in FBX file: " + path);
      log.line("ERROR: Skeletons do not match, have you selected right files");
      log.line("Failure");
      return fail("bone '" + name + "' is not in " + path);
    }
    if (!poNode->GetParent()) {
      log.line("ERROR: bone : " + std::string(poNode->GetName()) + " has no parent");
      log.line("Failure");
      return fail("bone '" + name + "' has no parent in " + path);
    }
    m_vecBoneLinks.push_back(
        {name, m_oBoneNameIndex.getIndex(name), m_oBoneNameIndex.getIndex(poNode->GetParent()->GetName())});
    vecNodes.push_back(poNode);
  }
  log.noBreak("Sucess!");

  const FbxTimeSpan span = poStack->GetLocalTimeSpan();
  const double start = span.GetStart().GetSecondDouble();
  const double duration = std::fabs(span.GetStop().GetSecondDouble() - start);

  const size_t nBones = vecNames.size();
  m_vecTranslationTrackMap.assign(nBones, -1);
  m_vecRotationTrackMap.assign(nBones, -1);
  log.line("");
  log.line("");
  m_nTranslationTrackCount = 0;
  m_nRotationTrackCount = 0;
  for (size_t i = 0; i < nBones; ++i) {
    FbxNode* n = vecNodes[i];
    bool bTranslation = false, bRotation = false;
    for (const char* c : {"X", "Y", "Z"}) {
      bTranslation |= n->LclTranslation.GetCurve(poLayer, c, true) != nullptr;
      bRotation |= n->LclRotation.GetCurve(poLayer, c, true) != nullptr;
    }
    if (bTranslation) {
      m_vecTranslationTrackMap[i] = static_cast<i32>(i);
      ++m_nTranslationTrackCount;
    }
    if (bRotation) {
      m_vecRotationTrackMap[i] = static_cast<i32>(i);
      ++m_nRotationTrackCount;
    }
  }

  // The frame count comes from the caller's header: it must be a count. The
  // end time of n frames is stored as (n - 1) / fps in single precision, so
  // the product lands a hair off the whole number: 20 x 3.6f is 71.999998
  // when widened first. A product that close to the next whole number is
  // that number, or the last frame would be lost.
  const f64 fProduct = static_cast<f64>(m_oHeader.m_fFrameRate * m_oHeader.m_fEndTime);
  f64 fFrames = fProduct + 1.0;
  if (std::isfinite(fFrames) && std::ceil(fFrames) - fFrames < kFrameSnap) fFrames = std::ceil(fFrames);
  if (!std::isfinite(fFrames) || fFrames < 1.0 || fFrames > kMaxFrames ||
      fFrames * static_cast<f64>(nBones) > kMaxSamples)
    return fail("frame rate " + std::to_string(m_oHeader.m_fFrameRate) + " x end time " +
                std::to_string(m_oHeader.m_fEndTime) + " gives no usable frame count");
  const u32 nFrames = static_cast<u32>(fFrames);
  m_nFrameCount = nFrames;
  m_oHeader.m_nBoneCount = static_cast<u32>(nBones);
  m_vecFrames.assign(nFrames, anim_frame());
  const double step = duration / nFrames;

  double t = start;
  for (u32 k = 0; k < nFrames; ++k, t += step) {
    FbxTime oTime;
    oTime.SetSecondDouble(t);
    anim_frame& frame = m_vecFrames[k];
    for (size_t b = 0; b < nBones; ++b) {
      if (m_vecTranslationTrackMap[b] == -1 && m_vecRotationTrackMap[b] == -1) continue;
      FbxVector4 T, shearing, scaling;
      FbxQuaternion Q;
      double sign = 1.0;
      FbxMatrix(vecNodes[b]->EvaluateLocalTransform(oTime, FbxNode::eSourcePivot)).GetElements(T, Q, shearing, scaling, sign);
      const u16 key = static_cast<u16>(b);
      if (m_vecTranslationTrackMap[b] != -1)
        frame.m_oTranslations[key] =
            DirectX::XMFLOAT3(static_cast<f32>(-T[0]), static_cast<f32>(T[1]), static_cast<f32>(T[2]));
      if (m_vecRotationTrackMap[b] != -1)
        frame.m_oRotations[key] = DirectX::XMFLOAT4(static_cast<f32>(-Q[0]), static_cast<f32>(Q[1]),
                                                    static_cast<f32>(Q[2]), static_cast<f32>(-Q[3]));
    }
  }

  m_oBoneNameIndex.m_vecNames.clear();
  m_oBoneNameIndex.m_oNameMap.clear();
  log.line("FBX conversion process completed");
  log.line("Sucess!");
  return true;
}
