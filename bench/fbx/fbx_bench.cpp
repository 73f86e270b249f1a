// FBX export and import figures: a skinned model of about 50,000 vertices
// with a 100-bone skeleton exported with each of 10 animations of 100 frames
// (one file per animation, as the batch export writes them), and the import
// of an FBX animation of 100 bones x 1,000 frames into an ".anim". Then the
// costs that once grew faster than their input, each beside its aim: a fan
// of 65,000 triangles exported, files of a node template with models, of
// curve-node properties, of meshes, of keys and of objects with many
// records of arrays read, and the memory a fresh process takes to read one
// of them (or to refuse it).
//   bench/fbx/run_bench.sh (this program under Wine and built natively, then
//   Blender's exporter and Assimp's importer on the same files, and the
//   ratios), or alone:
//   wine64 build/bench/fbx/bench_fbx.exe [folder]
//   wine64 build/bench/fbx/bench_fbx.exe folder import [runs]
//   wine64 build/bench/fbx/bench_fbx.exe folder memory file.fbx
// The same source builds natively (build/bench-native/bench_fbx_native, made
// by run_bench.sh from tests/fuzz with VANDRAKE_NATIVE_BENCH=ON).
#include <windows.h>
#ifdef _WIN32
#include <io.h>
#define vd_dup _dup
#define vd_dup2 _dup2
#define vd_close _close
#define vd_fileno _fileno
static const char* const kNullDevice = "NUL";
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#define vd_dup dup
#define vd_dup2 dup2
#define vd_close close
#define vd_fileno fileno
static const char* const kNullDevice = "/dev/null";
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fbx/fbx_anim_import.h"
#include "fbx/fbx_export_context.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/memory_file.h"
#include "platform/fbx/fbxsdk.h"
#include "tests/fbx/fbx_cost_files.h"

namespace {

constexpr u32 kBones = 100;

std::unique_ptr<anim_file> makeSkeleton() {
  auto a = std::make_unique<anim_file>();
  a->m_oHeader.m_nBoneCount = kBones;
  for (u32 i = 0; i < kBones; ++i) {
    ANIM_BONE& b = a->m_oBones[i];
    b.m_nIndex = i;
    // A tree: each bone hangs below one of the first bones of its tenth.
    b.m_nParentIndex = i == 0 ? -1 : static_cast<i32>(i % 10 == 0 ? i - 10 : i - 1);
    std::snprintf(b.m_szName, sizeof(b.m_szName), "bone_%03u", i);
    b.m_xmTranslation = DirectX::XMFLOAT3(0.01f * (i % 7), 0.1f, 0.0f);
    b.m_xmRotation = DirectX::XMFLOAT4(0, 0, 0, 1);
    b.m_xmEulerDegrees = DirectX::XMFLOAT3(1.0f * (i % 5), 2.0f, 0.5f * (i % 3));
  }
  return a;
}

std::unique_ptr<anim_file> makeAnimation(u32 frames, u32 seed) {
  auto a = std::make_unique<anim_file>();
  a->m_oHeader.m_fFrameRate = 20.0f;
  a->m_nFrameCount = frames;
  a->m_nRotationTrackCount = kBones;
  a->m_nTranslationTrackCount = kBones;
  a->m_vecEulers.assign(kBones, std::vector<DirectX::XMFLOAT3>(frames));
  a->m_vecTranslations.assign(frames, std::vector<DirectX::XMFLOAT3>(kBones));
  for (u32 b = 0; b < kBones; ++b) {
    a->m_nRotationList[b] = b;
    a->m_nTranslationList[b] = b;
  }
  for (u32 f = 0; f < frames; ++f)
    for (u32 b = 0; b < kBones; ++b) {
      const f32 t = 0.05f * f + 0.1f * b + seed;
      a->m_vecEulers[b][f] = DirectX::XMFLOAT3(30 * std::sin(t), 20 * std::cos(t), 10 * std::sin(2 * t));
      a->m_vecTranslations[f][b] = DirectX::XMFLOAT3(0.01f * std::sin(t), 0.1f, 0.0f);
    }
  return a;
}

// Four grids of 112 x 112 vertices: 50,176 vertices, two bones each.
std::unique_ptr<rmv2_file> makeModel() {
  auto m = std::make_unique<rmv2_file>();
  const u32 n = 112, groups = 4;
  m->m_nLodCount = 1;
  m->m_oData.setLodCount(1);
  m->m_oData.setGroupCount(0, groups);
  for (u32 g = 0; g < groups; ++g) {
    RMV2_GROUP_HEADER* h = new RMV2_GROUP_HEADER();
    std::snprintf(h->m_szGroupName, sizeof(h->m_szGroupName), "part%u", g);
    h->m_nVertexCount = n * n;
    m->m_oData.m_poGroups[0][g] = h;
    _data& d = m->m_oData.m_oGroupData[0][g];
    RMV2_VERTEX* v = d.allocateVertices(n * n);
    for (u32 j = 0; j < n; ++j)
      for (u32 i = 0; i < n; ++i) {
        RMV2_VERTEX& x = v[j * n + i];
        x.position = DirectX::XMFLOAT3(0.01f * i, 0.01f * j, 0.1f * g);
        x.normal = DirectX::XMFLOAT3(0, 0, 1);
        x.uv = DirectX::XMFLOAT2(i / float(n), j / float(n));
        x.boneIndex[0] = static_cast<i32>((i + j) % kBones);
        x.boneIndex[1] = static_cast<i32>((i + j + 1) % kBones);
        x.weight[0] = 0.75f;
        x.weight[1] = 0.25f;
      }
    for (u32 j = 0; j + 1 < n; ++j)
      for (u32 i = 0; i + 1 < n; ++i) {
        const u16 a = static_cast<u16>(j * n + i), b = static_cast<u16>(a + 1), c = static_cast<u16>(a + n),
                  e = static_cast<u16>(c + 1);
        d.m_oIndices.insert(d.m_oIndices.end(), {a, b, e, a, e, c});
      }
    h->m_nIndexCount = static_cast<u32>(d.m_oIndices.size());
  }
  return m;
}

// The same bytes written and read plainly (one fwrite, one fread): what the
// disk alone costs.
double plainWrite(const std::string& path, const std::string& bytes) {
  const double t0 = getTimeSeconds();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return getTimeSeconds() - t0;
}

double plainRead(const std::string& path, std::string& bytes) {
  const double t0 = getTimeSeconds();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  const size_t got = std::fread(&bytes[0], 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(got);
  return getTimeSeconds() - t0;
}

// The export's and the SDK layer's own lines go to standard output too: they
// are kept out of the figures.
void quiet(bool on) {
  static int s_nSaved = -1;
  std::fflush(stdout);
  if (on) {
    s_nSaved = vd_dup(vd_fileno(stdout));
    FILE* n = std::fopen(kNullDevice, "w");
    if (n) vd_dup2(vd_fileno(n), vd_fileno(stdout));
    if (n) std::fclose(n);
  } else if (s_nSaved >= 0) {
    vd_dup2(s_nSaved, vd_fileno(stdout));
    vd_close(s_nSaved);
    s_nSaved = -1;
  }
}

std::string defaultFolder() {
#ifdef _WIN32
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  return std::string(tmp) + "vandrake_fbx_bench";
#else
  return "/tmp/vandrake_fbx_bench";
#endif
}

void makeFolder(const std::string& dir) {
#ifdef _WIN32
  CreateDirectoryA(dir.c_str(), nullptr);
#else
  mkdir(dir.c_str(), 0755);
#endif
}

// Page faults of this process so far, from the kernel's account of it; 0
// when there is none to read (under Wine, run_bench.sh counts them from
// outside).
u64 pageFaults() {
#ifdef _WIN32
  return 0;
#else
  FILE* f = std::fopen("/proc/self/stat", "rb");
  if (!f) return 0;
  char buf[1024] = {};
  const size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Field 10 (minor faults) counts from the one after the name's ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long minor = 0;
  return std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %llu", &minor) == 1 ? minor : 0;
#endif
}

// Reading the file into a scene alone (the first part of an import):
// seconds, or -1 when the reader refuses the file (its text in `refusal`).
double timeRead(const std::string& path, std::string* refusal = nullptr) {
  const double t0 = getTimeSeconds();
  FbxManager* m = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(m, "");
  FbxImporter* importer = FbxImporter::Create(m, "");
  const bool ok = importer->Initialize(path.c_str(), -1, nullptr) && importer->Import(scene);
  if (!ok && refusal) *refusal = importer->GetStatus().GetErrorString();
  m->Destroy();
  return ok ? getTimeSeconds() - t0 : -1;
}

// One import of the file into an ".anim" for the bench skeleton's bones, as
// the FBX to ANIM dialog runs it; seconds, or -1 on failure.
double timeImport(const std::string& path, const anim_file& skeleton, size_t& frames) {
  auto target = std::make_unique<anim_file>();
  for (u32 b = 0; b < kBones; ++b) {
    target->m_oBoneNameIndex.m_vecNames.push_back(skeleton.m_oBones[b].m_szName);
    target->m_oBoneNameIndex.m_oNameMap[skeleton.m_oBones[b].m_szName] = static_cast<i32>(b);
  }
  target->m_oHeader.m_fFrameRate = 20.0f;
  target->m_oHeader.m_fEndTime = 999.0f / 20.0f;
  const double t0 = getTimeSeconds();
  const bool ok = target->importFromFbx(path);
  const double dt = getTimeSeconds() - t0;
  if (!ok) {
    std::printf("import failed: %s\n", getLastError().c_str());
    return -1;
  }
  frames = target->m_vecFrames.size();
  return dt;
}

// A cap of `triangles` segments: one group whose triangles all share its
// first vertex.
std::unique_ptr<rmv2_file> makeFan(u32 triangles) {
  auto m = std::make_unique<rmv2_file>();
  m->m_nLodCount = 1;
  m->m_oData.setLodCount(1);
  m->m_oData.setGroupCount(0, 1);
  RMV2_GROUP_HEADER* h = new RMV2_GROUP_HEADER();
  std::snprintf(h->m_szGroupName, sizeof(h->m_szGroupName), "cap");
  h->m_nVertexCount = triangles + 2;
  m->m_oData.m_poGroups[0][0] = h;
  _data& d = m->m_oData.m_oGroupData[0][0];
  RMV2_VERTEX* v = d.allocateVertices(triangles + 2);
  for (u32 i = 1; i < triangles + 2; ++i) {
    const f32 a = 6.2831853f * static_cast<f32>(i) / static_cast<f32>(triangles + 1);
    v[i].position = DirectX::XMFLOAT3(std::cos(a), std::sin(a), 0.0f);
    v[i].normal = DirectX::XMFLOAT3(0, 0, 1);
  }
  v[0].normal = DirectX::XMFLOAT3(0, 0, 1);
  for (u32 t = 0; t < triangles; ++t)
    d.m_oIndices.insert(d.m_oIndices.end(), {u16(0), static_cast<u16>(t + 1), static_cast<u16>(t + 2)});
  h->m_nIndexCount = static_cast<u32>(d.m_oIndices.size());
  return m;
}

// The costs that grew faster than their input: a fan exported (aim: 1 s
// under Wine), and files whose reading matched properties, channels and
// members against all the others, looked through an object's records once
// for each of its arrays, or held whole what they build a piece at a time
// (aim: 3 s each under Wine). Each figure is the best of three. Then the
// files of objects and kept records as small as the format allows, which
// the reader refuses: written for the memory figures only.
void costFigures(const std::string& dir) {
  {
    auto fan = makeFan(65000);
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      quiet(true);
      const double t0 = getTimeSeconds();
      fbx_export_context ctx;
      const bool ok = ctx.createScene() && ctx.addModel(fan.get(), nullptr, nullptr) && ctx.saveScene(dir + "fan.fbx");
      ctx.release();
      const double dt = getTimeSeconds() - t0;
      quiet(false);
      if (!ok) {
        std::printf("the fan's export failed: %s\n", getLastError().c_str());
        return;
      }
      best = std::min(best, dt);
    }
    std::printf("export of a fan of 65,000 triangles: %.3f s (aim: within 1 s under Wine)\n", best);
    std::printf("RESULT fan_export %.6f\n", best);
  }
  struct {
    const char* what;
    const char* key;
    std::string bytes;
  } files[] = {
      {"150 KB of template and models", "template_150k", fbxcost::templateAndModels(315, 315)},
      {"300 KB of template and models", "template_300k", fbxcost::templateAndModels(630, 630)},
      {"600 KB of template and models", "template_600k", fbxcost::templateAndModels(1260, 1260)},
      {"0.5 MB of curve-node properties", "curvenodes_0.5m", fbxcost::curveNodeProperties(4, 440)},
      {"1 MB of curve-node properties", "curvenodes_1m", fbxcost::curveNodeProperties(4, 880)},
      {"2 MB of curve-node properties", "curvenodes_2m", fbxcost::curveNodeProperties(4, 1760)},
      {"10 MB of curve-node properties", "curvenodes_10m", fbxcost::curveNodeProperties(4, 8800)},
      {"a mesh of zeros", "zero_mesh", fbxcost::zeroMesh(220000, 210000)},
      {"a sphere of 512 by 256", "sphere", fbxcost::sphereMesh(512, 256)},
      {"1,000,000 keys out of time order", "keys_backwards", fbxcost::curveKeys(1000000, true)},
      {"2.7 MB of arrays below one model", "arrays_one_model", fbxcost::arraysBelowOneModel(70000)},
      {"2.7 MB of mesh arrays after records of other names", "mesh_arrays_after_others",
       fbxcost::meshArraysAfterOthers(12500, 6250)},
  };
  auto write = [&](const std::string& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0;
  };
  for (const auto& f : files) {
    const std::string path = dir + f.key + ".fbx";
    if (!write(path, f.bytes)) continue;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) best = std::min(best, timeRead(path));
    std::printf("import of %s (%.2f MB): %.3f s (aim: within 3 s under Wine)\n", f.what, f.bytes.size() / 1e6, best);
    std::printf("RESULT import_%s %.6f\n", f.key, best);
  }
  const struct {
    const char* key;
    std::string bytes;
  } refused[] = {
      {"models_27_bytes", fbxcost::bareObjects("Model", 200000)},
      {"models_27_bytes_then_a_mesh", fbxcost::bareObjects("Model", 200000, true)},
      {"bare_curve_nodes", fbxcost::bareObjects("AnimationCurveNode", 200000)},
      {"definitions_records", fbxcost::keptRecords(200000, false)},
      {"settings_records", fbxcost::keptRecords(200000, true)},
  };
  for (const auto& f : refused) write(dir + f.key + ".fbx", f.bytes);
}

// The import's figures: a fresh process imports the folder's anim_1000.fbx
// `runs` times.
int importFigures(const std::string& animPath, const anim_file* skeleton, int runs) {
  double first = 0, best = 1e30, bestRead = 1e30, bestScene = 1e30;
  u64 faults = ~0ull;
  size_t frames = 0;
  for (int run = 0; run < runs; ++run) {
    const u64 f0 = pageFaults();
    const double dt = timeImport(animPath, *skeleton, frames);
    const u64 f1 = pageFaults();
    if (dt < 0) return 1;
    if (run == 0) first = dt;
    best = std::min(best, dt);
    if (f1 >= f0 && f0) faults = std::min<u64>(faults, f1 - f0);
  }
  // The parts, each on its own after the imports: the file read into a
  // scene, and a plain read of the same bytes.
  for (int run = 0; run < 3; ++run) {
    bestScene = std::min(bestScene, timeRead(animPath));
    std::string bytes;
    bestRead = std::min(bestRead, plainRead(animPath, bytes));
  }
  const u32 size = memory_file::getFileSize(animPath);
  std::printf("import: %u bones x %zu frames from %.2f MB: first of the process %.4f s, best of %d %.4f s "
              "(plain read of the same bytes: %.4f s)\n",
              kBones, frames, size / 1e6, first, runs, best, bestRead);
  std::printf("  parts: reading the file into a scene %.4f s, sampling the frames and choosing the tracks %.4f s",
              bestScene, best - bestScene);
  if (faults != ~0ull)
    std::printf("; %llu page faults an import (%.1f MB touched afresh)", static_cast<unsigned long long>(faults),
                faults * 4096 / 1e6);
  std::printf("\n");
  std::printf("RESULT import_first %.6f\n", first);
  std::printf("RESULT import %.6f\n", best);
  std::printf("RESULT import_scene %.6f\n", bestScene);
  if (faults != ~0ull) std::printf("RESULT import_faults %llu\n", static_cast<unsigned long long>(faults));
  std::printf("RESULT plain_read %.6f\n", bestRead);
  std::printf("RESULT import_bytes %u\n", size);
  return 0;
}

// The export's figures: ten files of the bench model, then the import's file.
int exportFigures(const std::string& dir, anim_file* skeleton, const std::string& animPath) {
  auto model = makeModel();
  u32 vertices = 0;
  for (u32 g = 0; g < 4; ++g) vertices += model->getVertexCount(0, g);
  std::printf("export: model of %u vertices, %u bones, 10 animations of 100 frames, one file each\n", vertices, kBones);

  // The machine may be busy with other work: the fastest of the ten files
  // (the same work each) is the figure compared.
  double exportSeconds = 0, bestExport = 1e30, bestWrite = 1e30;
  u64 exportBytes = 0;
  for (u32 k = 0; k < 10; ++k) {
    auto anim = makeAnimation(100, k);
    const std::string path = dir + "model__anim" + std::to_string(k) + ".fbx";
    quiet(true);
    const double t0 = getTimeSeconds();
    fbx_export_context ctx;
    bool ok = ctx.createScene() && ctx.addModel(model.get(), skeleton, anim.get());
    const double tBuilt = getTimeSeconds();
    ok = ok && ctx.saveScene(path);
    ctx.release();
    const double dt = getTimeSeconds() - t0;
    quiet(false);
    if (!ok) {
      std::printf("export failed: %s\n", getLastError().c_str());
      return 1;
    }
    std::string bytes;
    plainRead(path, bytes);
    const double w = plainWrite(dir + "plain.bin", bytes);
    exportSeconds += dt;
    bestExport = std::min(bestExport, dt);
    bestWrite = std::min(bestWrite, w);
    exportBytes += bytes.size();
    std::printf("  file %u: %.3f s (scene %.3f s, saving %.3f s), %.2f MB (plain write of the same bytes: %.3f s)\n", k,
                dt, tBuilt - t0, dt - (tBuilt - t0), bytes.size() / 1e6, w);
  }
  std::printf("export total: %.3f s, %.2f MB written, %.2f MB/s\n", exportSeconds, exportBytes / 1e6,
              exportBytes / 1e6 / exportSeconds);

  // The import's file: 100 bones x 1,000 frames.
  {
    auto anim = makeAnimation(1000, 42);
    quiet(true);
    fbx_export_context ctx;
    const bool ok = ctx.createScene() && ctx.addModel(nullptr, skeleton, anim.get()) && ctx.saveScene(animPath);
    ctx.release();
    quiet(false);
    if (!ok) {
      std::printf("making the import file failed: %s\n", getLastError().c_str());
      return 1;
    }
  }
  std::printf("RESULT export_per_file %.6f\n", bestExport);
  std::printf("RESULT plain_write_per_file %.6f\n", bestWrite);
  return 0;
}

}  // namespace

// The most memory the process has held at once (its peak working set).
double peakMegabytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS c = {};
  c.cb = sizeof(c);
  return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof(c)) ? c.PeakWorkingSetSize / 1048576.0 : 0;
#else
  rusage u = {};
  return getrusage(RUSAGE_SELF, &u) == 0 ? u.ru_maxrss / 1024.0 : 0;
#endif
}

// What reading the file adds to the peak memory of a fresh process, beside
// the aim: 24 MB + 8 times the file's size.
int memoryFigure(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::printf("cannot open %s\n", path.c_str());
    return 1;
  }
  std::fseek(f, 0, SEEK_END);
  const double size = std::ftell(f) / 1048576.0;
  std::fclose(f);
  const double before = peakMegabytes();
  std::string refusal;
  const double seconds = timeRead(path, &refusal);
  const double grew = peakMegabytes() - before;
  // A file refused for what it would hold must be refused before it holds it.
  const bool refused = seconds < 0 && refusal.find("too large for the file") != std::string::npos;
  if (seconds < 0 && !refused) {
    std::printf("the read of %s failed: %s\n", path.c_str(), refusal.c_str());
    return 1;
  }
  const double aim = 24 + 8 * size;
  std::printf("memory to read %s (%.2f MB)%s: %.1f MB above the process's peak before it (aim: within %.1f MB): %s\n",
              path.substr(path.find_last_of("/\\") + 1).c_str(), size,
              refused ? (" (refused: " + refusal + ")").c_str() : "", grew, aim, grew <= aim ? "met" : "NOT MET");
  return 0;
}

// Usage: bench_fbx [folder] | bench_fbx folder import [runs] |
// bench_fbx folder memory file. Writes its files
// to the folder (default: a folder in the temporary directory) and ends with
// "RESULT name seconds" lines that bench/fbx/run_bench.sh reads. "import"
// only imports the folder's anim_1000.fbx (made by a run without it) in a
// fresh process: the first import of the process and the best of the runs
// (3 by default; more for profiling). "memory" reads one file in a fresh
// process and prints what that added to its peak memory.
int main(int argc, char** argv) {
  std::string dir = argc > 1 ? std::string(argv[1]) : defaultFolder();
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += "/";
  makeFolder(dir);
  auto skeleton = makeSkeleton();
  const std::string animPath = dir + "anim_1000.fbx";
  if (argc > 3 && std::string(argv[2]) == "memory") return memoryFigure(argv[3]);
  if (argc > 2 && std::string(argv[2]) == "import")
    return importFigures(animPath, skeleton.get(), argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
  if (const int rc = exportFigures(dir, skeleton.get(), animPath)) return rc;
  costFigures(dir);
  return 0;
}
