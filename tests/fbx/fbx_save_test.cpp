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
