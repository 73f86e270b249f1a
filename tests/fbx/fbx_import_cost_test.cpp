// What reading an FBX file costs: the work of finding records by name and of
// matching properties, channels and members grows with the file, not with
// its square, and what a file holds at its peak, whether the reader accepts
// it or not, stays within 24 MB + 8 times its size.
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

// The cost beyond reading the bytes: every record looked at to find a record
// by its name, every property a model gives and every template entry, every
// channel of a curve node and every layer of a take is looked at a few
// times, however many others the file holds. A file four times as large
// costs at most five times as much.
TEST(FbxImportCost, MatchingGrowsWithTheFileNotItsSquare) {
  struct {
    const char* what;
    std::function<std::string(int)> make;
    int size;
  } cases[] = {
      {"template and models", [](int k) { return templateAndModels(500 * k, 500 * k); }, 1},
      {"curve-node properties", [](int k) { return curveNodeProperties(4, 300 * k); }, 1},
      {"layers of one take", [](int k) { return layersOfOneTake(2000 * k); }, 1},
      {"arrays below one model", [](int k) { return arraysBelowOneModel(2000 * k); }, 1},
      {"mesh arrays after records of other names", [](int k) { return meshArraysAfterOthers(1000 * k, 500 * k); }, 1},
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

// Files of a few MB of what costs the reader most to hold: one-byte values,
// models below a template, curve nodes and their curves, meshes whose
// arrays inflate a thousandfold or are never used, keys listed out of time
// order, objects and kept records as small as the format allows. Those a
// real file could be are read; those that would make the reader hold many
// times their size are refused with a text, before they hold it.
TEST(FbxImportCost, FilesHoldAtMostTheirSizeEightTimesOver) {
  struct {
    const char* what;
    std::function<std::string()> make;
    bool refused;
  } cases[] = {
      {"one-byte values at the top level", [] { return oneByteValues(2000000, false); }, false},
      {"one-byte values in a setting", [] { return oneByteValues(2000000, true); }, false},
      {"models below a template", [] { return templateAndModels(100, 10000); }, false},
      {"bare models", [] { return templateAndModels(10, 45000, false); }, false},
      {"curve nodes", [] { return curveNodeProperties(800, 16); }, false},
      {"a mesh of zeros", [] { return zeroMesh(220000, 210000); }, false},
      {"bare models and a mesh of zeros", [] { return zeroMesh(140000, 100000, 20000); }, false},
      {"a sphere", [] { return sphereMesh(384, 192); }, false},
      {"keys out of time order", [] { return curveKeys(1000000, true); }, false},
      {"models of 27 bytes", [] { return bareObjects("Model", 200000); }, true},
      {"models of 27 bytes, then a triangle mesh", [] { return bareObjects("Model", 200000, true); }, true},
      {"curve nodes of their id alone", [] { return bareObjects("AnimationCurveNode", 200000); }, true},
      {"records of eight one-byte values in the definitions", [] { return keptRecords(200000, false); }, true},
      {"records of eight one-byte values in the global settings", [] { return keptRecords(200000, true); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.make();
    ASSERT_GT(bytes.size(), 3 * MB);
    const import_cost m = importBytes(bytes);
    EXPECT_EQ(m.ok, !c.refused) << m.error;
    if (c.refused) EXPECT_NE(m.error.find("too large for the file"), std::string::npos) << m.error;
    EXPECT_LE(m.peak, 24 * MB + 8 * bytes.size()) << m.peak / MB << " MB for " << bytes.size() / MB << " MB";
    std::printf("%s: %.1f MB held at most for a file of %.1f MB%s\n", c.what, m.peak / double(MB),
                bytes.size() / double(MB), m.ok ? "" : " (refused)");
  }
}
