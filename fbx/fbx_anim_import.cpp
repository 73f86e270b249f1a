#include "fbx/fbx_anim_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <vector>

#include "foundation/message_box.h"
#include "formats/anim_file.h"
#include "foundation/log_file.h"
#include "fbx/import_log_box.h"
#include "platform/fbx/fbxsdk.h"

namespace {

// Frames an import may make, and frame-bone samples in all. A game animation
// runs seconds to a few minutes at 20 frames per second over at most
// ANIM_MAX_BONES bones; beyond these the header's frame rate or end time is
// not a real animation's. The end time comes from the file's take, so
// without them a small file could ask for hundreds of MB of frames (a
// sample costs about 36 bytes): at these it costs at most about 40 MB.
constexpr f64 kMaxFrames = 36000.0;     // 30 minutes at 20 frames per second
constexpr f64 kMaxSamples = 1048576.0;  // 256 bones for 3.4 minutes, 100 bones for 8.7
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

struct rigid {
  double t[3];
  double q[4];  // x, y, z, w
};

rigid rigidOf(const FbxAMatrix& m) {
  FbxVector4 t, shearing, scaling;
  FbxQuaternion q;
  double sign = 1.0;
  FbxMatrix(m).GetElements(t, q, shearing, scaling, sign);
  return {{t[0], t[1], t[2]}, {q[0], q[1], q[2], q[3]}};
}

// a * b for quaternions (x, y, z, w).
void quatMul(const double a[4], const double b[4], double out[4]) {
  out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The child relative to the parent: rotation qp^-1 q, translation
// qp^-1 (t - tp) qp. Scale stays out: the ".anim" holds none, and the
// positions are those the scene shows.
rigid relativeTo(const rigid& parent, const rigid& child) {
  const double inv[4] = {-parent.q[0], -parent.q[1], -parent.q[2], parent.q[3]};
  rigid r;
  quatMul(inv, child.q, r.q);
  const double d[4] = {child.t[0] - parent.t[0], child.t[1] - parent.t[1], child.t[2] - parent.t[2], 0.0};
  double tmp[4], out[4];
  quatMul(inv, d, tmp);
  quatMul(tmp, parent.q, out);
  for (int i = 0; i < 3; ++i) r.t[i] = out[i];
  return r;
}

// One channel of a node's translation, rotation or scaling over the take:
// a curve walked forward frame by frame, or a value that stays.
struct channel {
  const FbxAnimCurve* m_poCurve = nullptr;
  double m_fValue = 0;
  FbxAnimCurve::walk m_oWalk;
  double at(FbxTime time, double seconds) { return m_poCurve ? m_poCurve->Evaluate(time, seconds, m_oWalk) : m_fValue; }
};

// A node the bones hang from, with what its transform is made of: the
// channels of its translation, rotation and scaling as the node's first
// curve node in the layer gives them (FbxPropertyDouble3::EvaluateValue),
// and its pre- and post-rotation made once.
struct sampled_node {
  const FbxNode* m_poNode = nullptr;
  int m_nParent = -1;
  channel m_aChannels[3][3];
  bool m_bAnimated = false;  // some channel has a curve
  bool m_bMoves = false;     // this node or one above it is animated
  FbxAMatrix m_oPre, m_oPostInverse;
  FbxAMatrix m_oGlobal;
  bool m_bDone = false;  // m_oGlobal holds the (unchanging) transform

  void setChannels(int k, const FbxPropertyDouble3& p, FbxAnimLayer* layer) {
    for (int c = 0; c < 3; ++c) m_aChannels[k][c].m_fValue = p.m_oValue[c];
    if (!layer) return;
    for (FbxAnimCurveNode* n : p.m_vecCurveNodes) {
      if (n->m_poLayer != layer) continue;
      for (unsigned c = 0; c < n->GetChannelsCount() && c < 3; ++c) {
        const FbxAnimCurve* curve = n->GetCurve(c);
        if (curve && curve->KeyGetCount() > 0) {
          m_aChannels[k][c].m_poCurve = curve;
          m_bAnimated = true;
        } else {
          m_aChannels[k][c].m_fValue = n->GetChannelValue(c);
        }
      }
      break;
    }
  }

  FbxAMatrix local(FbxTime time, double seconds) {
    FbxDouble3 v[3];
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) v[k][c] = m_aChannels[k][c].at(time, seconds);
    return m_poNode->localTransform(v[0], v[1], v[2], &m_oPre, &m_oPostInverse);
  }
};

// Every node the bones hang from, parents first (each evaluated once a
// frame), and for each bone the index of its node there.
struct sampled_chain {
  std::vector<sampled_node> m_vecNodes;
  std::vector<int> m_vecBoneNode;
};

sampled_chain collectNodes(const std::vector<FbxNode*>& vecBones) {
  sampled_chain out;
  std::vector<sampled_node>& nodes = out.m_vecNodes;
  std::map<const FbxNode*, int> indexOf;
  auto add = [&](const FbxNode* n) -> int {
    auto it = indexOf.find(n);
    if (it != indexOf.end()) return it->second;
    // The scene's tree has no loops (the reader links nodes as a tree).
    std::vector<const FbxNode*> chain;
    for (const FbxNode* p = n; p && !indexOf.count(p); p = p->GetParent()) chain.push_back(p);
    for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
      const FbxNode* p = (*c)->GetParent();
      sampled_node s;
      s.m_poNode = *c;
      s.m_nParent = p ? indexOf.at(p) : -1;
      FbxAnimLayer* layer = s.m_poNode->evaluationLayer();
      s.setChannels(0, s.m_poNode->LclTranslation, layer);
      s.setChannels(1, s.m_poNode->LclRotation, layer);
      s.setChannels(2, s.m_poNode->LclScaling, layer);
      s.m_bMoves = s.m_bAnimated || (s.m_nParent >= 0 && nodes[static_cast<size_t>(s.m_nParent)].m_bMoves);
      s.m_oPre = s.m_poNode->preRotationMatrix();
      s.m_oPostInverse = s.m_poNode->postRotationInverseMatrix();
      indexOf[*c] = static_cast<int>(nodes.size());
      nodes.push_back(s);
    }
    return indexOf.at(n);
  };
  out.m_vecBoneNode.resize(vecBones.size());
  for (size_t b = 0; b < vecBones.size(); ++b) out.m_vecBoneNode[b] = add(vecBones[b]);
  return out;
}

// Each bone's parent bone (its link's parent index when that names another
// bone), -1 for none.
std::vector<int> parentBones(const std::vector<anim_bone_link>& links, size_t nBones) {
  std::vector<int> parent(nBones, -1);
  for (size_t b = 0; b < nBones; ++b) {
    const i32 p = links[b].m_nParentIndex;
    if (p >= 0 && static_cast<size_t>(p) < nBones && static_cast<size_t>(p) != b) parent[b] = p;
  }
  return parent;
}

// q and -q are the same rotation: each frame keeps the one nearest the frame
// before it (as that one was kept), so that nothing between two frames turns
// the long way round.
void keepRotationsNear(std::vector<anim_frame>& frames, size_t nBones) {
  for (size_t k = 1; k < frames.size(); ++k)
    for (size_t b = 0; b < nBones; ++b) {
      const DirectX::XMFLOAT4& p = (frames[k - 1].m_oRotations.begin() + static_cast<std::ptrdiff_t>(b))->second;
      DirectX::XMFLOAT4& q = (frames[k].m_oRotations.begin() + static_cast<std::ptrdiff_t>(b))->second;
      if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f) q = DirectX::XMFLOAT4(-q.x, -q.y, -q.z, -q.w);
    }
}

// Samples every bone at start + k x step, k = 0 .. frames - 1, into the
// frames (every bone, in bone order). The transforms are those of
// FbxNode::EvaluateLocalTransform, worked out the same way, with each curve
// walked forward from frame to frame and what does not move made once.
void sampleBones(const std::vector<FbxNode*>& vecBones, const std::vector<anim_bone_link>& links, double start,
                 double step, u32 nFrames, std::vector<anim_frame>& frames) {
  sampled_chain chain = collectNodes(vecBones);
  std::vector<sampled_node>& nodes = chain.m_vecNodes;
  const size_t nBones = vecBones.size();
  const std::vector<int> boneParent = parentBones(links, nBones);

  auto mirroredT = [](const rigid& r) {
    return DirectX::XMFLOAT3(static_cast<f32>(-r.t[0]), static_cast<f32>(r.t[1]), static_cast<f32>(r.t[2]));
  };
  auto mirroredQ = [](const rigid& r) {
    return DirectX::XMFLOAT4(static_cast<f32>(-r.q[0]), static_cast<f32>(r.q[1]), static_cast<f32>(r.q[2]),
                             static_cast<f32>(-r.q[3]));
  };
  auto relative = [&](const std::vector<rigid>& world, size_t b) {
    return boneParent[b] < 0 ? world[b] : relativeTo(world[static_cast<size_t>(boneParent[b])], world[b]);
  };

  frames.assign(nFrames, anim_frame());
  for (anim_frame& frame : frames) {
    frame.m_oTranslations.reserve(nBones);
    frame.m_oRotations.reserve(nBones);
  }
  std::vector<rigid> world(nBones);
  std::vector<bool> worldDone(nBones, false);
  for (u32 k = 0; k < nFrames; ++k) {
    // The nodes' globals at this frame (the still ones kept from before),
    // then each bone relative to its parent bone, mirrored.
    FbxTime time;
    time.SetSecondDouble(fbxGridTime(start, step, k));
    const double seconds = time.GetSecondDouble();
    for (sampled_node& n : nodes) {
      if (n.m_bDone) continue;
      const FbxAMatrix local = n.local(time, seconds);
      n.m_oGlobal = n.m_nParent < 0 ? local : nodes[static_cast<size_t>(n.m_nParent)].m_oGlobal * local;
      n.m_bDone = !n.m_bMoves;
    }
    for (size_t b = 0; b < nBones; ++b) {
      if (worldDone[b]) continue;
      const sampled_node& n = nodes[static_cast<size_t>(chain.m_vecBoneNode[b])];
      world[b] = rigidOf(n.m_oGlobal);
      worldDone[b] = !n.m_bMoves;
    }
    anim_frame& frame = frames[k];
    for (size_t b = 0; b < nBones; ++b) {
      const rigid r = relative(world, b);
      const u16 key = static_cast<u16>(b);
      frame.m_oTranslations.emplace_hint(frame.m_oTranslations.end(), key, mirroredT(r));
      frame.m_oRotations.emplace_hint(frame.m_oRotations.end(), key, mirroredQ(r));
    }
  }
  keepRotationsNear(frames, nBones);
}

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
    // The box tells the user; the log gets no line.
    setLastError("importFbxScene():: " + (oFile.m_strError.empty() ? std::string("cannot read ") : oFile.m_strError + ": ") + path,
                 false);
    showErrorMessage("Error loading FBX fil file: " + path, "Error!");
    return false;
  }
  // A look at the meshes of the top level; nothing of it is kept.
  FbxNode* poRoot = oFile.m_poScene->GetRootNode();
  std::vector<f32> vecPoints;
  try {
    for (int i = 0; poRoot && i < poRoot->GetChildCount(); ++i) {
      FbxNode* poNode = poRoot->GetChild(i);
      // A node with no attribute (a group, or a kind this layer does not
      // read) has nothing to look at.
      FbxNodeAttribute* poAttribute = poNode->GetNodeAttribute();
      if (!poAttribute || poAttribute->GetAttributeType() != FbxNodeAttribute::eMesh) continue;
      FbxMesh* poMesh = static_cast<FbxMesh*>(poAttribute);
      const int n = poMesh->GetControlPointsCount();
      const FbxVector4* p = poMesh->GetControlPoints();
      vecPoints.clear();
      for (int k = 0; p && k < n; ++k)
        for (int c = 0; c < 4; ++c) vecPoints.push_back(static_cast<f32>(p[k][c]));
    }
  } catch (const std::bad_alloc&) {
    setLastError("importFbxScene():: not enough memory to look at " + path);
    showErrorMessage("Error loading FBX fil file: " + path, "Error!");
    return false;
  }
  return true;
}

namespace {

// An import phase that fails says why in this text; the import prefixes it.
using fail_reason = std::string;

// The first layer of the file's first take; nullptr, with the reason, when
// the file has none.
FbxAnimLayer* firstTakeLayer(FbxScene* poScene, cstr_ref path, import_log& log, FbxTimeSpan& span,
                             fail_reason& why) {
  const int nStacks = poScene->GetSrcObjectCount<FbxAnimStack>();
  FbxAnimStack* poStack = nStacks < 1 ? nullptr : poScene->GetSrcObject<FbxAnimStack>(0);
  if (nStacks >= 1) log.line(std::to_string(nStacks) + " number of animation stacks/takes...\r\n");
  if (!poStack) {
    why = "the file has no animation take: " + path;
    return nullptr;
  }
  log.line("FBBX Animation Take 0: \"" + std::string(poStack->GetName()) + "\"\r\n");
  FbxAnimLayer* poLayer = poStack->GetSrcObject<FbxAnimLayer>(0);
  if (!poLayer) {
    why = "the file's first take has no animation layer: " + path;
    return nullptr;
  }
  span = poStack->GetLocalTimeSpan();
  return poLayer;
}

// The node of each reference bone, found by name anywhere in the scene, and
// its link (its index and its parent node's index in the reference). False,
// with the reason and what the log box shows, for a bone the file lacks or
// one without a parent.
bool findBoneNodes(FbxScene* poScene, const bone_name_index& index, cstr_ref path, import_log& log,
                   std::vector<anim_bone_link>& links, std::vector<FbxNode*>& nodes, fail_reason& why) {
  log.noBreak("Converting FBX bone hierachy (tree) to linear data");
  FbxNode* poRoot = poScene->GetRootNode();
  for (const std::string& name : index.m_vecNames) {
    FbxNode* poNode = poRoot ? poRoot->FindChild(name.c_str(), true, false) : nullptr;
    if (!poNode) {
      log.line("");
      log.line("EROOR: .ANMIM. Bone '" + name + "' does not match any bones in FBX file: " + path);
      log.line("ERROR: Skeletons do not match, have you selected right files");
      log.line("Failure");
      why = "bone '" + name + "' is not in " + path;
      return false;
    }
    if (!poNode->GetParent()) {
      log.line("ERROR: bone : " + std::string(poNode->GetName()) + " has no parent");
      log.line("Failure");
      why = "bone '" + name + "' has no parent in " + path;
      return false;
    }
    links.push_back({name, index.getIndex(name), index.getIndex(poNode->GetParent()->GetName())});
    nodes.push_back(poNode);
  }
  log.noBreak("Sucess!");
  return true;
}

// The frame count the header's rate and end time give: 0, with the reason,
// when they give no count a real animation could have.
//
// The end time of n frames is stored as (n - 1) / fps in single precision,
// so the product can land a hair below the whole number: 64 frames at 30
// per second end at 2.1f, and 30 x 2.1f is 62.999996 in single precision.
// A product that close to the next whole number is that number, or the last
// frame would be lost.
u32 frameCountOf(const ANIM_HEADER& header, size_t nBones, fail_reason& why) {
  const f64 fProduct = static_cast<f64>(header.m_fFrameRate * header.m_fEndTime);
  f64 fFrames = fProduct + 1.0;
  if (std::isfinite(fFrames) && std::ceil(fFrames) - fFrames < kFrameSnap) fFrames = std::ceil(fFrames);
  if (!std::isfinite(fFrames) || fFrames < 1.0 || fFrames > kMaxFrames ||
      fFrames * static_cast<f64>(nBones) > kMaxSamples) {
    why = "frame rate " + std::to_string(header.m_fFrameRate) + " x end time " + std::to_string(header.m_fEndTime) +
          " gives no usable frame count for " + std::to_string(nBones) + " bones (1 to " +
          std::to_string(static_cast<u32>(kMaxFrames)) + " frames, at most " +
          std::to_string(static_cast<u32>(kMaxSamples)) + " frames x bones)";
    return 0;
  }
  return static_cast<u32>(fFrames);
}

}  // namespace

bool anim_file::importFromFbx(cstr_ref path) {
  import_log log(m_poLogBox);
  auto clearImport = [this] {
    m_vecBoneLinks.clear();
    m_vecTranslationTrackMap.clear();
    m_vecRotationTrackMap.clear();
    m_vecFrames.clear();
  };
  // A failure leaves nothing to write: no links (but those of the bones
  // matched before a missing one), maps or frames. Its reason stays in the
  // last-error text; the log box has told the user what went wrong, and only
  // an input the import refuses also gives its reason in the log.
  auto fail = [&](cstr_ref why, bool bRefused = false) {
    clearImport();
    setLastError("anim_file::importFromFbx():: " + why, bRefused);
    return false;
  };
  // Memory that runs out on the way fails the import like any other fault.
  try {
    clearImport();
    fail_reason why;

    // The scene's unit gives the factor the writer scales translations by.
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

    // Only the first take is converted; its start is frame 0.
    FbxTimeSpan span;
    if (!firstTakeLayer(poScene, path, log, span, why)) return fail(why);
    const double start = span.GetStart().GetSecondDouble();

    // The reference names the bones and their order; the file must hold them all.
    const size_t nBones = m_oBoneNameIndex.m_vecNames.size();
    if (nBones == 0) return fail("no reference bones (the reference .anim was not read)", true);
    if (nBones > ANIM_MAX_BONES)
      return fail("the reference skeleton has " + std::to_string(nBones) + " bones, more than " +
                  std::to_string(ANIM_MAX_BONES),
                  true);
    // A bone the file lacks stops the import; the bones matched before it
    // stay linked (nothing else has been made).
    std::vector<FbxNode*> vecNodes;
    if (!findBoneNodes(poScene, m_oBoneNameIndex, path, log, m_vecBoneLinks, vecNodes, why)) {
      setLastError("anim_file::importFromFbx():: " + why, false);
      return false;
    }
    log.line("");
    log.line("");

    // The frame count comes from the caller's header: it must be a count.
    const u32 nFrames = frameCountOf(m_oHeader, nBones, why);
    if (nFrames == 0) return fail(why, true);

    // Every bone is sampled as the FBX readers place it: with the transforms
    // of all its ancestors (an armature node's scale and axis conversion
    // included), then taken relative to its parent bone. Frame k lies at
    // start + k / fps, on the keys of a take made at the header's rate; a
    // rate that is no rate spreads the frames over the take's span.
    const double step = m_oHeader.m_fFrameRate > 0.0f
                            ? 1.0 / static_cast<double>(m_oHeader.m_fFrameRate)
                            : std::fabs(span.GetStop().GetSecondDouble() - start) / static_cast<double>(nFrames);
    sampleBones(vecNodes, m_vecBoneLinks, start, step, nFrames, m_vecFrames);

    // The frames hold every bone, so every reference bone gets a translation
    // and a rotation track, track i for bone i.
    m_vecTranslationTrackMap.resize(nBones);
    m_vecRotationTrackMap.resize(nBones);
    for (size_t b = 0; b < nBones; ++b) m_vecTranslationTrackMap[b] = m_vecRotationTrackMap[b] = static_cast<i32>(b);
    m_nTranslationTrackCount = static_cast<u32>(nBones);
    m_nRotationTrackCount = static_cast<u32>(nBones);
    m_nFrameCount = nFrames;
    m_oHeader.m_nBoneCount = static_cast<u32>(nBones);

    m_oBoneNameIndex = bone_name_index();
    log.line("FBX conversion process completed");
    log.line("Sucess!");
    return true;
  } catch (const std::bad_alloc&) {
    log.line("Failure");
    return fail("not enough memory to convert " + path, true);
  }
}
