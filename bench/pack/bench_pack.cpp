// Pack benchmark, in two parts (an argument "mount" or "player" runs one).
//
// Mount: generates a data folder the size of a full game install (40
// archives, 1,000,000 packed files with paths like the games' own) in a
// temporary folder, mounts it, and prints the mount time, packed files per
// second, memory per packed file and the ratio of the mount time to a plain
// read of the same index bytes.
//
// Player: 40 archives holding 100,000 ".anim" files and the skeleton
// "animations\skeletons\humanoid01.anim", mounted; a model of that skeleton
// is opened in the 3D view, whose player finds the animations. Prints the
// time until the view is open and takes a wheel notch (its user-interface
// thread back in its loop), the slowest notch while the lists fill, and the
// time until the lists are complete, beside the same view opened over a
// data folder with the skeleton alone.
//
// The folders are deleted afterwards.
#include <windows.h>
#include <psapi.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "bench/window_pump.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "pack/pack_file.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "formats/rmv2_file.h"
#include "gui/main_process.h"
#include "render/d3d_window.h"
#include "render/playback_box.h"
#include "tests/formats/format_builders.h"
#include "tests/render/anim_fixtures.h"

namespace {
constexpr int kArchives = 40;
constexpr int kFilesPerArchive = 25000;

void putU32(std::string& s, u32 v) { s.append(reinterpret_cast<const char*>(&v), 4); }

const char* const kRaces[] = {"hu1", "hu1d", "dwf", "grn", "emp", "brt", "chs", "vmp", "lzd", "skv", "hef", "def"};
const char* const kParts[] = {"head", "body", "legs", "arms", "shield", "weapon", "cape", "helmet", "hair"};
const char* const kKinds[] = {"diffuse", "normal", "mask", "specular", "gloss", "material_map"};

// A path in the style of the games' own, unique per (archive, i) except for a
// share that later archives override.
std::string makePath(std::mt19937& rng, int archive, int i) {
  // 5% repeat a path of the archive before (one that is its own, not one it
  // repeats in turn), so the archive loaded later wins it.
  if (i % 20 == 0 && archive > 0) return makePath(rng, archive - 1, i + 1);
  const int a = archive;
  const char* race = kRaces[(a * 7 + i / 500) % 12];
  const char* part = kParts[i % 9];
  std::string unit = std::string(race) + "_unit_" + std::to_string((a * kFilesPerArchive + i) / 40);
  switch (i % 4) {
    case 0:
      return "variantmeshes\\wh_variantmodels\\" + std::string(race) + "\\" + unit + "\\tex\\" + unit + "_" + part + "_" +
             std::to_string(i % 7) + "_" + kKinds[i % 6] + ".dds";
    case 1:
      return "variantmeshes\\wh_variantmodels\\" + std::string(race) + "\\" + unit + "\\" + unit + "_" + part + "_" +
             std::to_string(i % 5) + ".rigid_model_v2";
    case 2:
      return "animations\\battle\\humanoid01\\" + std::string(part) + "\\" + unit + "_combat_idle_" +
             std::to_string(i % 13) + ".anim";
    default:
      return "variantmeshes\\variantmeshdefinitions\\" + unit + "_" + part + "_" + std::to_string(rng() % 100) +
             ".variantmeshdefinition";
  }
}

std::string buildArchive(std::mt19937& rng, int archive, u64& pathBytes) {
  const bool bPfh5 = archive % 4 != 0;
  const u32 flags = archive % 3 == 0 ? 0x43 : 3;
  std::string index, data;
  for (int i = 0; i < kFilesPerArchive; ++i) {
    std::string path = makePath(rng, archive, i);
    pathBytes += path.size();
    u32 size = rng() % 48;
    putU32(index, size);
    if (bPfh5) index.push_back(0);
    if (flags & 0x40) putU32(index, 0x5F000000u + i);
    index += path;
    index.push_back('\0');
    data.append(size, static_cast<char>('a' + i % 26));
  }
  std::string out = bPfh5 ? "PFH5" : "PFH4";
  putU32(out, flags);
  putU32(out, 0);
  putU32(out, 0);
  putU32(out, kFilesPerArchive);
  putU32(out, static_cast<u32>(index.size()));
  putU32(out, 0);
  return out + index + data;
}

double now() { return getTimeSeconds(); }

size_t privateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc));
  // Commit charge (Wine reports no PrivateUsage).
  return pmc.PagefileUsage;
}

// The same bytes the mount reads (header, then reference block and index in
// one read), without parsing them.
double plainRead(const std::vector<std::string>& paths, u64& bytes) {
  double t0 = now();
  bytes = 0;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    char h[28];
    in.read(h, 28);
    u32 refSize, indexSize;
    std::memcpy(&refSize, h + 12, 4);
    std::memcpy(&indexSize, h + 20, 4);
    std::vector<char> buf(static_cast<size_t>(refSize) + indexSize);
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    bytes += 28 + buf.size();
  }
  return now() - t0;
}

void removeTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string n = fd.cFileName;
      if (n != "." && n != "..") DeleteFileA((dir + n).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

void quiet(cstr_ref text, cstr_ref) { std::printf("message: %s\n", text.c_str()); }

void runMount() {
  const std::string dir = benchwin::scratchFolder("vd_bench_pack");

  std::printf("generating %d archives of %d packed files in %s\n", kArchives, kFilesPerArchive, dir.c_str());
  std::mt19937 rng(1234);
  std::vector<std::string> paths;
  u64 pathBytes = 0;
  for (int a = 0; a < kArchives; ++a) {
    char name[32];
    std::snprintf(name, sizeof(name), "data_%02d.pack", a);
    paths.push_back(dir + name);
    std::string bytes = buildArchive(rng, a, pathBytes);
    std::ofstream(paths.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const u64 nFiles = static_cast<u64>(kArchives) * kFilesPerArchive;

  g_oConfig.addValues("data_paths", {dir});
  u64 indexBytes = 0;
  double bestRead = 1e9, bestMount = 1e9;
  size_t memDelta = 0, accounted = 0, filed = 0;
  for (int round = 0; round < 4; ++round) {
    // Memory is measured on the first mount, before the heap holds freed pages.
    if (round > 0) bestRead = std::min(bestRead, plainRead(paths, indexBytes));
    freeVirtualFileSystem();
    size_t before = privateBytes();
    g_poPackFile = new pack_file;
    double t0 = now();
    int rc = initVirtualFileSystem();
    double t = now() - t0;
    if (rc != 1) std::printf("mount failed\n");
    bestMount = std::min(bestMount, t);
    size_t after = privateBytes();
    if (round == 0) memDelta = after > before ? after - before : 0;
    accounted = g_poPackFile->getMemoryBytes() + pack_file::sm_poPathTree->getIndexBytes();
    filed = pack_file::sm_poPathTree->getIndexedCount();
  }

  // Lookups of every tenth generated path, in another order than filed.
  std::mt19937 rng2(1234);
  std::vector<std::string> probes;
  for (int a = 0; a < kArchives; ++a)
    for (int i = 0; i < kFilesPerArchive; i += 10) probes.push_back(makePath(rng2, a, i));
  // The first lookup of a path makes its node; later ones only find it.
  size_t found = 0;
  double t0 = now();
  for (auto it = probes.rbegin(); it != probes.rend(); ++it)
    found += pack_file::sm_poPathTree->getNodeFromInternalPath(*it) != nullptr;
  double tFirst = now() - t0;
  t0 = now();
  for (const auto& p : probes) pack_file::sm_poPathTree->getNodeFromInternalPath(p);
  double tAgain = now() - t0;

  // A repeated path resolves to the archive loaded last: the lowest name.
  const pack_file_node* poShared = pack_file::sm_poPathTree->getNodeFromInternalPath(makePath(rng2, 1, 0));
  const bool bOverrideOk = poShared && getFileNameFromPath(poShared->m_strPackPath) == "data_00.pack";

  std::printf("packed files:               %llu in %d archives (%llu distinct paths, %llu overridden)\n",
              static_cast<unsigned long long>(nFiles), kArchives, static_cast<unsigned long long>(filed),
              static_cast<unsigned long long>(nFiles - filed));
  std::printf("index bytes:                %.1f MB; mean path %.1f bytes\n", indexBytes / 1048576.0,
              static_cast<double>(pathBytes) / nFiles);
  std::printf("plain read of index bytes:  %.1f ms\n", bestRead * 1000);
  std::printf("mount time:                 %.1f ms (best of 4)\n", bestMount * 1000);
  std::printf("packed files per second:    %.0f\n", nFiles / bestMount);
  std::printf("mount / plain read:         %.2f\n", bestMount / bestRead);
  std::printf("memory per packed file:     %.1f bytes (process), %.1f bytes (held by the set and tree)\n",
              static_cast<double>(memDelta) / nFiles, static_cast<double>(accounted) / nFiles);
  std::printf("lookups:                    %zu of %zu found; %.0f per second first, %.0f per second again\n", found,
              probes.size(), probes.size() / tFirst, probes.size() / tAgain);

  std::printf("repeated path resolves to:  %s\n", bOverrideOk ? "data_00.pack, loaded last (ok)" : "the wrong archive (FAILED)");

  freeVirtualFileSystem();
  removeTree(dir);
}

// ---------------------------------------------------------------- player

constexpr int kAnimArchives = 40;
constexpr int kAnims = 100000;
constexpr double kAimOpenSeconds = 1.0;

// Posts a wheel notch to the view and takes messages until the view has
// taken it (its zoom changed); the seconds it took, or -1 after 30 s.
double wheelNotch(d3d_window& view, bool bOut) {
  const f32 zoomBefore = view.m_fZoom;
  const double posted = now();
  PostMessageA(view.getHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(bOut ? -120 : 120)),
               MAKELPARAM(400, 300));
  while (now() - posted < 30) {
    const bool bTook = benchwin::pumpOne();
    if (view.m_fZoom != zoomBefore) return now() - posted;
    if (!bTook) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return -1;
}

// Writes the archives of the player's data folder: the skeleton in the
// first, then kAnims animations spread over kAnimArchives archives (one in
// four made for another skeleton), each written in one piece.
void writeAnimArchives(const std::string& dir, int nAnims) {
  const std::vector<u8> skeleton = vtest::buildAnim(vtest::chainSkeleton());
  vtest::anim_desc other = vtest::chainAnimation(10);
  const std::vector<u8> ours = vtest::buildAnim(other);
  other.skeleton = "humanoid02";
  const std::vector<u8> theirs = vtest::buildAnim(other);
  const int perArchive = nAnims / kAnimArchives;
  for (int a = 0; a < kAnimArchives; ++a) {
    std::string index, data;
    int count = 0;
    auto add = [&](const std::string& path, const std::vector<u8>& bytes) {
      putU32(index, static_cast<u32>(bytes.size()));
      index += path;
      index.push_back('\0');
      data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      ++count;
    };
    if (a == 0) add("animations\\skeletons\\humanoid01.anim", skeleton);
    for (int i = 0; i < perArchive; ++i) {
      const int n = a * perArchive + i;
      const bool bOurs = n % 4 != 3;
      add("animations\\battle\\" + std::string(bOurs ? "humanoid01" : "humanoid02") + "\\" + kParts[n % 9] +
              "\\combat_" + std::to_string(n) + ".anim",
          bOurs ? ours : theirs);
    }
    std::string out = "PFH4";
    putU32(out, 3);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, static_cast<u32>(count));
    putU32(out, static_cast<u32>(index.size()));
    putU32(out, 0);
    out += index;
    out += data;
    char name[32];
    std::snprintf(name, sizeof(name), "anims_%02d.pack", a);
    std::ofstream(dir + name, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  }
}

struct open_figures {
  bool bOk = false;
  double openSeconds = 0;       // until GFXinit returned
  double answeredSeconds = 0;   // until the first wheel notch was taken
  double worstNotchSeconds = 0; // slowest notch while the lists filled
  double completeSeconds = 0;   // until the lists were complete
  size_t compatible = 0;
};

// Mounts the folder, opens the view on a model of skeleton humanoid01 and
// times it; then notches the wheel every 100 ms until the lists are complete.
open_figures openView(const std::string& dir, rmv2_file* poModel) {
  open_figures f;
  g_oConfig.removeKey("data_paths");
  g_oConfig.addValues("data_paths", {dir});
  g_poPackFile = new pack_file;
  if (initVirtualFileSystem() != 1) {
    std::printf("mount of %s failed\n", dir.c_str());
    return f;
  }
  d3d_window view;
  const double t0 = now();
  if (!view.GFXinit(nullptr, poModel)) {
    std::printf("the view did not open: %s\n", getLastError().c_str());
    freeVirtualFileSystem();
    return f;
  }
  f.openSeconds = now() - t0;
  const double first = wheelNotch(view, true);
  f.answeredSeconds = first < 0 ? -1 : now() - t0;
  playback_box* player = view.m_poPlaybackBox;
  while (player && !player->listsComplete() && now() - t0 < 600) {
    // Outwards: a notch inwards does nothing once the camera is close.
    const double d = wheelNotch(view, true);
    f.worstNotchSeconds = std::max(f.worstNotchSeconds, d < 0 ? 30.0 : d);
    const double until = now() + 0.1;
    benchwin::pumpWhile([&] { return now() < until && !player->listsComplete(); });
  }
  f.completeSeconds = now() - t0;
  f.compatible = player ? player->m_vecCompatible.size() : 0;
  f.bOk = player && player->listsComplete();
  view.processClose();
  view.waitClosed(30000);
  freeVirtualFileSystem();
  return f;
}

void runPlayer() {
  benchwin::startWindows("bench_pack.exe");
  const std::string base = benchwin::scratchFolder("vd_bench_player");
  const std::string many = base + "many\\", alone = base + "alone\\";
  CreateDirectoryA(many.c_str(), nullptr);
  CreateDirectoryA(alone.c_str(), nullptr);
  g_oLog.setPath(base + "log.txt");

  const double tGen = now();
  writeAnimArchives(many, kAnims);
  writeAnimArchives(alone, 0);
  std::printf("generated %d archives of %d \".anim\" files and a skeleton in %.1f s\n", kAnimArchives, kAnims,
              now() - tGen);

  // A small skinned model of the skeleton's name.
  vtest::rmv2_model_desc desc;
  desc.version = 8;
  desc.skeleton = "humanoid01";
  desc.lods = {{vtest::makeGroup(4, 36, 300)}};
  const std::vector<u8> modelBytes = vtest::buildModel(desc);
  rmv2_file model;
  u8* bytes = new u8[modelBytes.size()];
  std::copy(modelBytes.begin(), modelBytes.end(), bytes);
  if (!model.parseFileFromMemory(bytes, static_cast<u32>(modelBytes.size()), "bench.rigid_model_v2")) {
    std::printf("model does not parse: %s\n", getLastError().c_str());
    return;
  }

  const open_figures base0 = openView(alone, &model);
  const open_figures full = openView(many, &model);
  if (base0.bOk && full.bOk) {
    std::printf("view opened over the skeleton alone:        %7.0f ms; takes a wheel notch at %.0f ms\n",
                base0.openSeconds * 1000, base0.answeredSeconds * 1000);
    std::printf("view opened over %d animations:        %7.0f ms; takes a wheel notch at %.0f ms  "
                "(aim: within %.0f ms)  %s\n",
                kAnims, full.openSeconds * 1000, full.answeredSeconds * 1000, kAimOpenSeconds * 1000,
                full.answeredSeconds >= 0 && full.answeredSeconds <= kAimOpenSeconds ? "ok" : "MISSED");
    std::printf("slowest wheel notch while the lists filled: %7.0f ms\n", full.worstNotchSeconds * 1000);
    std::printf("lists complete in the background after:     %7.0f ms (%zu compatible animations, %.0f headers "
                "per second)\n",
                full.completeSeconds * 1000, full.compatible, kAnims / full.completeSeconds);
  }
  std::printf("machine: %u processors\n", benchwin::processorCount());
  removeTree(many);
  removeTree(alone);
  DeleteFileA((base + "log.txt").c_str());
  RemoveDirectoryA(base.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  setMessageHandler(&quiet);
  // Each line as it comes: a run cut short still shows what it measured.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string part = argc > 1 ? argv[1] : "";
  if (part.empty() || part == "mount") runMount();
  if (part.empty() || part == "player") runPlayer();
  return 0;
}
