// Model parse throughput beside a plain read of the same file into memory.
// Builds a large model in code (4 LODs, about 500,000 vertices), writes it to
// a temporary file, and prints the first parse of the process (which pays for
// all the fresh memory of its decoded vertices) and the best of several runs
// (argument: the number of runs, 7 by default), each beside a plain read.
#include <windows.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "formats/rmv2_file.h"
#include "foundation/log_file.h"
#include "tests/formats/format_builders.h"

using namespace vtest;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<u8> plainRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<u8> b(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // Vertex formats in turn: default, weighted, cinematic.
  const u16 formats[] = {0, 3, 4};
  const u32 strides[] = {32, 28, 36};
  const u32 perLod[] = {250000, 125000, 75000, 50000};
  rmv2_model_desc desc;
  desc.version = 7;
  u32 nTotal = 0, nGroup = 0;
  for (u32 l = 0; l < 4; ++l) {
    desc.lods.emplace_back();
    for (u32 left = perLod[l]; left > 0;) {
      const u32 n = std::min<u32>(left, 50000);
      const u32 k = nGroup++ % 3;
      desc.lods.back().push_back(makeGroup(formats[k], strides[k], n, "group" + std::to_string(nGroup)));
      left -= n;
      nTotal += n;
    }
  }
  const std::vector<u8> bytes = buildModel(desc);

  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  const std::string path = std::string(tmp) + "vandrake_bench_" + std::to_string(GetCurrentProcessId()) + ".rigid_model_v2";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  double bestRead = 1e9, bestParse = 1e9, firstRead = 0, firstParse = 0;
  size_t check = 0;
  for (int r = 0; r < nRuns; ++r) {
    double t0 = now();
    std::vector<u8> b = plainRead(path);
    const double tRead = now() - t0;
    bestRead = std::min(bestRead, tRead);
    check += b.size();

    auto m = std::make_unique<rmv2_file>();  // made outside the timing: its tables are large
    t0 = now();
    const bool ok = m->parseFileFromDisk(path);
    const double tParse = now() - t0;
    bestParse = std::min(bestParse, tParse);
    if (r == 0) {
      firstRead = tRead;
      firstParse = tParse;
    }
    if (!ok) {
      std::printf("parse failed: %s\n", g_strLastError.c_str());
      DeleteFileA(path.c_str());
      return 1;
    }
  }
  DeleteFileA(path.c_str());

  const double mb = bytes.size() / (1024.0 * 1024.0);
  std::printf("model: %u LODs, %u groups, %u vertices, %.1f MB\n", 4u, nGroup, nTotal, mb);
  // Every parse allocates its decoded vertices afresh (about 2.4 times the
  // file's size): the first parse of a process is what a user opening one
  // model waits for.
  std::printf("first parse of the process: %8.2f ms, plain read %8.2f ms, ratio %.2f (aim: 2 or less)\n",
              firstParse * 1e3, firstRead * 1e3, firstParse / firstRead);
  std::printf("repeated, best of %d:       %8.2f ms, plain read %8.2f ms, ratio %.2f\n", nRuns, bestParse * 1e3,
              bestRead * 1e3, bestParse / bestRead);
  std::printf("throughput: plain read %.1f MB/s, parse %.1f MB/s\n", mb / bestRead, mb / bestParse);
  return check == 0;
}
