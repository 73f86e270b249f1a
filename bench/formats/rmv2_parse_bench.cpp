// Model parse throughput beside a plain read of the same file into memory.
//
//   bench_formats.exe [ROUNDS]
//
// Builds a large model in code (4 LODs, 500,000 vertices) and the version-8
// stand-in of bench/app (about 977 KB) and writes them to temporary files.
// For each it starts ROUNDS fresh processes of its own (7 by default), each
// timing once, as a user opening a model does: a plain read of the file into
// a new buffer (the anchor), then a new model object reading and parsing the
// file (what opening a model in the main window waits for), then the first
// read of every group's vertices, which decodes them (what the 3D view or an
// export adds for the groups it reads). It prints the medians beside the
// anchor, and the best of ROUNDS rounds repeated in one process.
//
// Under Wine every large block is fresh memory (freed blocks go back to the
// system), and on this kind of machine the first touch of a page costs far
// more than filling it: a parse costs what it touches. The bench measures
// that cost and prints the floor it sets for each step.
#include <windows.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "bench/app/standin_model.h"
#include "formats/rmv2_file.h"
#include "foundation/log_file.h"
#include "tests/formats/format_builders.h"

using namespace vtest;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The anchor: the whole file into a new buffer, as a program that only
// reads it would do.
size_t plainRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const size_t n = static_cast<size_t>(in.tellg());
  std::unique_ptr<char[]> b(new char[n]);
  in.seekg(0);
  in.read(b.get(), static_cast<std::streamsize>(n));
  return in ? n : 0;
}

// Reads every group's vertices once; the number of vertices read.
size_t readAllVertices(const rmv2_file& m) {
  size_t n = 0;
  for (u32 l = 0; l < m.getLodCount(); ++l)
    for (u32 g = 0; g < m.getGroupCount(l); ++g)
      if (m.getVertices(l, g)) n += m.getVertexCount(l, g);
  return n;
}

struct timing {
  double read = 0, parse = 0, decode = 0;
  size_t vertices = 0;
};

// One round: a plain read, then a new model parsed from the file, then its
// vertices read.
bool runOnce(const std::string& path, timing& t) {
  double t0 = now();
  if (!plainRead(path)) return false;
  t.read = now() - t0;
  t0 = now();
  auto m = std::make_unique<rmv2_file>();
  const bool ok = m->parseFileFromDisk(path);
  t.parse = now() - t0;
  if (!ok) {
    std::printf("parse failed: %s\n", getLastError().c_str());
    return false;
  }
  t0 = now();
  t.vertices = readAllVertices(*m);
  t.decode = now() - t0;
  return true;
}

// Microseconds the first touch of a fresh 4 KB page costs here.
double freshPageMicroseconds() {
  const size_t n = 32u << 20;
  double best = 1e9;
  for (int r = 0; r < 3; ++r) {
    const double t0 = now();
    auto* p = static_cast<volatile u8*>(VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!p) return 0;
    for (size_t i = 0; i < n; i += 4096) p[i] = 1;
    best = std::min(best, (now() - t0) * 1e6 / (n / 4096));
    VirtualFree(const_cast<u8*>(p), 0, MEM_RELEASE);
  }
  return best;
}

std::string writeTemp(const std::string& tag, const std::vector<u8>& bytes) {
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  const std::string path =
      std::string(tmp) + "vandrake_bench_" + tag + "_" + std::to_string(GetCurrentProcessId()) + ".rigid_model_v2";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<u8> buildLargeModel() {
  // Vertex formats in turn: default, weighted, cinematic.
  const u16 formats[] = {0, 3, 4};
  const u32 strides[] = {32, 28, 36};
  const u32 perLod[] = {250000, 125000, 75000, 50000};
  rmv2_model_desc desc;
  desc.version = 7;
  u32 nGroup = 0;
  for (u32 l = 0; l < 4; ++l) {
    desc.lods.emplace_back();
    for (u32 left = perLod[l]; left > 0;) {
      const u32 n = std::min<u32>(left, 50000);
      const u32 k = nGroup++ % 3;
      desc.lods.back().push_back(makeGroup(formats[k], strides[k], n, "group" + std::to_string(nGroup)));
      left -= n;
    }
  }
  return buildModel(desc);
}

// The first round of a fresh process of this program, for one model.
bool firstRoundInNewProcess(const std::string& modelPath, timing& t) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  const std::string out = std::string(tmp) + "vandrake_bench_first_" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::string cmd = "\"" + std::string(self) + "\" --first \"" + modelPath + "\" \"" + out + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(self, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream in(out);
  const bool ok = code == 0 && (in >> t.read >> t.parse >> t.decode >> t.vertices);
  in.close();
  DeleteFileA(out.c_str());
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

bool report(const char* name, const std::string& path, size_t nBytes, int nRounds, double pageUs) {
  std::vector<double> read, parse, decode, ratio, ratioAll;
  size_t nVertices = 0;
  for (int r = 0; r < nRounds; ++r) {
    timing t;
    if (!firstRoundInNewProcess(path, t)) {
      std::printf("%s: a round failed\n", name);
      return false;
    }
    read.push_back(t.read);
    parse.push_back(t.parse);
    decode.push_back(t.decode);
    ratio.push_back(t.parse / t.read);
    ratioAll.push_back((t.parse + t.decode) / t.read);
    nVertices = t.vertices;
  }
  timing best{1e9, 1e9, 1e9, 0};
  for (int r = 0; r < nRounds; ++r) {
    timing t;
    if (!runOnce(path, t)) return false;
    best.read = std::min(best.read, t.read);
    best.parse = std::min(best.parse, t.parse);
    best.decode = std::min(best.decode, t.decode);
  }
  const double mb = nBytes / (1024.0 * 1024.0), vertexMb = nVertices * sizeof(RMV2_VERTEX) / (1024.0 * 1024.0);
  const double r = median(ratio), rAll = median(ratioAll);
  std::printf("%s: %.2f MB, %zu vertices (%.2f MB decoded, %.1f times the file)\n", name, mb, nVertices, vertexMb,
              vertexMb / mb);
  std::printf("  first in a process, median of %d processes:\n", nRounds);
  std::printf("    plain read (anchor):      %8.2f ms\n", median(read) * 1e3);
  std::printf("    new model and parse:      %8.2f ms  ratio %.2f (aim: 2 or less) %s\n", median(parse) * 1e3, r,
              r <= 2.0 ? "AIM MET" : "below the aim");
  std::printf("    then every vertex read:   %8.2f ms  (parse and vertices: ratio %.2f)\n", median(decode) * 1e3, rAll);
  std::printf("    fresh memory alone: the file %.1f ms, the decoded vertices %.1f ms (%.1f us a page)\n",
              nBytes / 4096.0 * pageUs / 1e3, nVertices * sizeof(RMV2_VERTEX) / 4096.0 * pageUs / 1e3, pageUs);
  std::printf("  repeated in one process, best of %d: read %.2f ms, parse %.2f ms, vertices %.2f ms\n", nRounds,
              best.read * 1e3, best.parse * 1e3, best.decode * 1e3);
  std::printf("RESULT %s_first_parse_ratio %.3f\n", name, r);
  std::printf("RESULT %s_first_parse_and_vertices_ratio %.3f\n", name, rAll);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--first") {
    timing t;
    if (!runOnce(argv[2], t)) return 1;
    std::ofstream(argv[3]) << t.read << " " << t.parse << " " << t.decode << " " << t.vertices << "\n";
    return 0;
  }
  const int nRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const double pageUs = freshPageMicroseconds();
  const std::vector<u8> large = buildLargeModel(), standIn = vbench::buildStandInModel();
  const std::string largePath = writeTemp("large", large), standInPath = writeTemp("v8", standIn);
  const bool ok = report("large", largePath, large.size(), nRounds, pageUs) &&
                  report("v8_standin", standInPath, standIn.size(), nRounds, pageUs);
  std::printf("Opening a model parses it; its vertices are decoded when first read (the 3D view reads LOD 0,\n"
              "an export the groups it writes). Parse and every vertex together stay above 2: the decoded\n"
              "records are 88 bytes a vertex, and what they cost is the first touch of their pages (line\n"
              "'fresh memory alone'), not the decoding.\n");
  DeleteFileA(largePath.c_str());
  DeleteFileA(standInPath.c_str());
  return ok ? 0 : 1;
}
