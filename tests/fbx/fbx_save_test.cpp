// Saving an FBX scene over a file that is already there: the old file is
// replaced only by a complete new one; memory that runs out while the
// arrays are deflated fails the save, not the program.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "fbx/fbx_export_context.h"
#include "foundation/log_file.h"
#include "tests/fbx/alloc_meter.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/support/test_util.h"

using namespace fbxtest;

TEST(FbxSave, FailedExportKeepsTheUsersFileAndASuccessReplacesIt) {
  vtest::temp_dir dir("fbxkeep");
  const std::string path = dir / "model.fbx";
  vtest::writeFile(path, "the user's earlier export");

  // A scene that cannot be written: the exporter fails after its set-up.
  fbx_export_context broken;
  ASSERT_TRUE(broken.createScene());
  broken.m_poScene->Destroy();
  clearLastError();
  EXPECT_FALSE(broken.saveScene(path));
  EXPECT_FALSE(getLastError().empty());
  EXPECT_EQ(vtest::readFile(path), "the user's earlier export");
  EXPECT_FALSE(vtest::fileExists(path + ".vdtmp"));
  broken.release();

  fbx_export_context ctx;
  ASSERT_TRUE(ctx.createScene());
  auto skel = makeChain(3);
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), nullptr)) << getLastError();
  ASSERT_TRUE(ctx.saveScene(path)) << getLastError();
  EXPECT_EQ(vtest::readFile(path).compare(0, 20, "Kaydara FBX Binary  "), 0);
  EXPECT_FALSE(vtest::fileExists(path + ".vdtmp"));
  ctx.release();
  clearJointMap();
}

// Memory that runs out on a deflating thread reaches the export like any
// other error of the packer: finish throws it, the process goes on, and the
// threads serve the next file.
TEST(FbxSave, MemoryThatRunsOutOnADeflatingThreadReachesFinish) {
  std::vector<double> values(40000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 1000) * 0.25;
  auto fill = [](const void* p, char* out) {
    const auto& v = *static_cast<const std::vector<double>*>(p);
    std::memcpy(out, v.data(), v.size() * sizeof(double));
  };
  {
    fbx_array_packer packer(256);
    bool thrown = false;
    {
      alloc_meter::scope meter;
      alloc_meter::refuseOtherThreads(true);
      for (int k = 0; k < 40; ++k) ASSERT_TRUE(packer.add('d', values.size(), fill, &values));
      // The threads take the arrays handed over (each deflated buffer and
      // each raw buffer given back asks for memory there): until one of them
      // has been refused, however busy the machine.
      for (int i = 0; i < 120000 && alloc_meter::refused() == 0; ++i) Sleep(1);
      try {
        packer.finish();
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      EXPECT_GT(alloc_meter::refused(), 0u);
    }
    EXPECT_TRUE(thrown);
  }
  fbx_array_packer packer(256);
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(packer.add('d', values.size(), fill, &values));
  packer.finish();
  fbx_array_packer::packed out{};
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(packer.next('d', values.size(), out));
    EXPECT_TRUE(out.m_bDeflated);
  }
}
