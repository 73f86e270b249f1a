// Saving an FBX scene over a file that is already there: the old file is
// replaced only by a complete new one.
#include <gtest/gtest.h>

#include "fbx/fbx_export_context.h"
#include "foundation/log_file.h"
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
  g_strLastError.clear();
  EXPECT_FALSE(broken.saveScene(path));
  EXPECT_FALSE(g_strLastError.empty());
  EXPECT_EQ(vtest::readFile(path), "the user's earlier export");
  EXPECT_FALSE(vtest::fileExists(path + ".vdtmp"));
  broken.release();

  fbx_export_context ctx;
  ASSERT_TRUE(ctx.createScene());
  auto skel = makeChain(3);
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), nullptr)) << g_strLastError;
  ASSERT_TRUE(ctx.saveScene(path)) << g_strLastError;
  EXPECT_EQ(vtest::readFile(path).compare(0, 20, "Kaydara FBX Binary  "), 0);
  EXPECT_FALSE(vtest::fileExists(path + ".vdtmp"));
  ctx.release();
  clearJointMap();
}
