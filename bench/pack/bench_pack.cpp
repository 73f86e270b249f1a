// Mount benchmark: generates a data folder the size of a full game install
// (40 archives, 1,000,000 packed files with paths like the games' own) in a
// temporary folder, mounts it, and prints the mount time, packed files per
// second, memory per packed file and the ratio of the mount time to a plain
// read of the same index bytes. The folder is deleted afterwards.
#include <windows.h>
#include <psapi.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "pack/pack_file.h"
#include "foundation/message_box.h"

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
}  // namespace

int main() {
  setMessageHandler(&quiet);
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  const std::string dir = std::string(tmp) + "vd_bench_pack_" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);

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
  return 0;
}
