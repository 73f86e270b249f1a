// What reading an FBX file costs: the work of matching properties, channels
// and members grows with the file, not with its square, and what a file the
// reader accepts holds at its peak stays within 24 MB + 8 times its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/fbx/fbxsdk.h"
#include "tests/fbx/alloc_meter.h"
#include "tests/fbx/fbx_cost_files.h"
#include "tests/support/test_util.h"

using namespace fbxcost;

namespace {

constexpr size_t MB = 1 << 20;

struct import_cost {
  bool ok;
  std::uint64_t steps;
  size_t peak;
  std::string error;
};

import_cost importBytes(const std::string& bytes) {
  import_cost c{};
  alloc_meter::scope meter;
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "");
  FbxImporter* im = FbxImporter::Create(m, "");
  im->InitializeFromMemory(bytes);
  c.ok = im->Import(s);
  c.steps = im->lookupSteps();
  c.error = im->GetStatus().GetErrorString();
  c.peak = alloc_meter::stop();
  m->Destroy();
  return c;
}

}  // namespace

// The cost beyond reading the bytes: every property a model gives and every
// template entry, every channel of a curve node and every layer of a take
// is looked at a few times, however many others the file holds. A file four
// times as large costs at most five times as much.
TEST(FbxImportCost, MatchingGrowsWithTheFileNotItsSquare) {
  struct {
    const char* what;
    std::function<std::string(int)> make;
    int size;
  } cases[] = {
      {"template and models", [](int k) { return templateAndModels(500 * k, 500 * k); }, 1},
      {"curve-node properties", [](int k) { return curveNodeProperties(4, 300 * k); }, 1},
      {"layers of one take", [](int k) { return layersOfOneTake(2000 * k); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string small = c.make(1), large = c.make(4);
    const import_cost a = importBytes(small), b = importBytes(large);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_LE(b.steps, 5 * std::max<std::uint64_t>(a.steps, 1) + 1000)
        << a.steps << " steps for " << small.size() << " bytes, " << b.steps << " for " << large.size();
    std::printf("%s: %llu steps for %zu bytes, %llu for %zu\n", c.what, static_cast<unsigned long long>(a.steps),
                small.size(), static_cast<unsigned long long>(b.steps), large.size());
  }
}

// Files the reader accepts, each of a few MB of what costs it most to hold:
// one-byte values, models below a template, curve nodes and their curves,
// meshes whose arrays inflate a thousandfold or are never used, and keys
// listed out of time order.
TEST(FbxImportCost, AcceptedFilesHoldAtMostTheirSizeEightTimesOver) {
  struct {
    const char* what;
    std::function<std::string()> make;
  } cases[] = {
      {"one-byte values at the top level", [] { return oneByteValues(2000000, false); }},
      {"one-byte values in a setting", [] { return oneByteValues(2000000, true); }},
      {"models below a template", [] { return templateAndModels(100, 10000); }},
      {"bare models", [] { return templateAndModels(10, 45000, false); }},
      {"curve nodes", [] { return curveNodeProperties(800, 16); }},
      {"a mesh of zeros", [] { return zeroMesh(220000, 210000); }},
      {"bare models and a mesh of zeros", [] { return zeroMesh(140000, 100000, 20000); }},
      {"a sphere", [] { return sphereMesh(384, 192); }},
      {"keys out of time order", [] { return curveKeys(1000000, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.make();
    ASSERT_GT(bytes.size(), 3 * MB);
    const import_cost m = importBytes(bytes);
    EXPECT_TRUE(m.ok) << m.error;
    EXPECT_LE(m.peak, 24 * MB + 8 * bytes.size()) << m.peak / MB << " MB for " << bytes.size() / MB << " MB";
    std::printf("%s: %.1f MB held at most for a file of %.1f MB\n", c.what, m.peak / double(MB),
                bytes.size() / double(MB));
  }
}
