// Animations: reading both versions, the writer, the text outputs, the
// fragment records, and the checks on bad files.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include "formats/anim_file.h"
#include "formats/fragment_readers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "tests/formats/format_builders.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using namespace vtest;

namespace {

std::string writeTemp(const temp_dir& dir, const std::string& name, const std::vector<u8>& b) {
  std::string path = dir / name;
  writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

const std::string kRealAnim = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";

// Records the boxes shown while it lives, in place of showing them.
struct box_recorder {
  static std::vector<std::pair<std::string, std::string>>& boxes() {
    static std::vector<std::pair<std::string, std::string>> s_vecBoxes;
    return s_vecBoxes;
  }
  static void record(cstr_ref text, cstr_ref caption) { boxes().push_back({text, caption}); }
  box_recorder() : m_pfnOld(setMessageHandler(&record)) { boxes().clear(); }
  ~box_recorder() { setMessageHandler(m_pfnOld); }
  message_handler m_pfnOld;
};

}  // namespace

TEST(AnimRead, BothVersionsLoadBonesTracksAndFrames) {
  temp_dir dir("anim");
  for (u32 version : {5u, 7u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    anim_desc desc = makeAnim(version);
    const std::string path = writeTemp(dir, "a" + std::to_string(version) + ".anim", buildAnim(desc));
    auto a = std::make_unique<anim_file>();
    ASSERT_TRUE(a->loadAnimation(path)) << getLastError();
    a->close();
    EXPECT_EQ(a->m_oHeader.m_nVersion, version);
    EXPECT_FLOAT_EQ(a->m_oHeader.m_fFrameRate, 20.0f);
    EXPECT_FLOAT_EQ(a->m_oHeader.m_fEndTime, 0.1f);
    EXPECT_EQ(a->getId(), "humanoid01");
    EXPECT_EQ(a->m_oHeader.m_nBoneCount, 3u);
    EXPECT_STREQ(a->m_oBones[2].m_szName, "spine");
    EXPECT_EQ(a->m_oBones[2].m_nParentIndex, 1);
    EXPECT_EQ(a->m_oBones[2].m_nIndex, 2u);
    // Bones 0 and 2 are translated; a table reference is no track.
    EXPECT_EQ(a->m_nTranslationList[0], 0u);
    EXPECT_EQ(a->m_nTranslationList[1], 2u);
    EXPECT_EQ(a->m_nTranslationList[2], 0xFFFFFFFFu);
    EXPECT_EQ(a->m_nRotationList[2], 2u);
    ASSERT_EQ(a->m_nFrameCount, 3u);
    ASSERT_EQ(a->m_vecTranslations.size(), 3u);
    // x negated; quaternion y and z negated; 32767 reads as 1.
    EXPECT_FLOAT_EQ(a->m_vecTranslations[2][0].x, -3.0f);
    EXPECT_FLOAT_EQ(a->m_vecTranslations[2][1].y, 0.5f);
    EXPECT_FLOAT_EQ(a->m_vecRotations[1][0].x, 1.0f);
    EXPECT_FLOAT_EQ(a->m_vecRotations[1][0].y, -1.0f);
    EXPECT_FLOAT_EQ(a->m_vecRotations[0][0].w, 1.0f);
    EXPECT_FLOAT_EQ(a->m_vecEulers[0][0].x, 0.0f);
    EXPECT_NEAR(a->m_vecRotations[2][1].x, 1000 / 32767.0f, 1e-7);
    if (version == 7) {
      EXPECT_STREQ(a->m_oHeader.m_szSecondName, "skel");
      ASSERT_EQ(a->m_nTableCountA, 1u);
      EXPECT_FLOAT_EQ(a->m_vecTableTranslations[0].z, 1.5f);
      EXPECT_FLOAT_EQ(a->m_vecTableRotations[0].w, 1.0f);
    }
    EXPECT_GT(a->m_vecFramePositions[1], a->m_vecFramePositions[0]);
  }
}

TEST(AnimRead, TheTwoHeaderReadersOnVersion7) {
  // Word x = 3 and a second name of 4 characters before the end time:
  // readHeader reads the name and then the end time; readHeaderChecked skips
  // the word only and reads its end time from the name's length and the
  // bytes after it.
  anim_desc desc = makeAnim(7);
  const std::vector<u8> b = buildAnim(desc);
  auto plain = std::make_unique<anim_file>(), checked = std::make_unique<anim_file>();
  openBytes(*plain, b);
  openBytes(*checked, b);
  ASSERT_TRUE(plain->readHeader());
  ASSERT_TRUE(checked->readHeaderChecked());
  EXPECT_EQ(plain->m_oHeader.m_nVersion7Word, 3u);
  EXPECT_STREQ(plain->m_oHeader.m_szSecondName, "skel");
  EXPECT_FLOAT_EQ(plain->m_oHeader.m_fEndTime, 0.1f);
  EXPECT_EQ(plain->m_oHeader.m_nBoneCount, 3u);
  const size_t at = 14 + 10 + 4;  // after the skeleton name and the word x
  f32 fEnd;
  u32 nBones;
  std::memcpy(&fEnd, &b[at], 4);
  std::memcpy(&nBones, &b[at + 4], 4);
  EXPECT_EQ(std::memcmp(&checked->m_oHeader.m_fEndTime, &fEnd, 4), 0);
  EXPECT_EQ(checked->m_oHeader.m_nBoneCount, nBones);
  EXPECT_EQ(checked->m_oHeader.m_nVersion7Word, 0u);
  EXPECT_EQ(checked->m_nCursor, at + 8);
  EXPECT_EQ(checked->getId(), "humanoid01");

  auto name = std::make_unique<anim_file>();
  openBytes(*name, b);
  ASSERT_TRUE(name->readSkeletonName());
  EXPECT_STREQ(name->m_oHeader.m_szSkeletonName, "humanoid01");
  EXPECT_EQ(name->getId(), "");
  // The checked reader gives the name to the id string only.
  EXPECT_STREQ(checked->m_oHeader.m_szSkeletonName, "");

  // readHeaderChecked refuses other versions; reset clears what it read.
  std::vector<u8> v6 = b;
  v6[0] = 6;
  auto other = std::make_unique<anim_file>();
  openBytes(*other, v6);
  EXPECT_FALSE(other->readHeaderChecked());
  EXPECT_NE(getLastError().find("unsupported version 6"), std::string::npos);
  EXPECT_TRUE(checked->reset());
  EXPECT_EQ(checked->getId(), "");
  EXPECT_EQ(checked->m_oHeader.m_nBoneCount, 0u);

  // A name longer than the header's field: the checked reader keeps it whole
  // in the id string; the plain reader, which copies it into the field,
  // refuses it.
  anim_desc longDesc = makeAnim(7);
  longDesc.skeleton = std::string(300, 'n');
  const std::vector<u8> lb = buildAnim(longDesc);
  auto longChecked = std::make_unique<anim_file>(), longPlain = std::make_unique<anim_file>();
  openBytes(*longChecked, lb);
  openBytes(*longPlain, lb);
  ASSERT_TRUE(longChecked->readHeaderChecked()) << getLastError();
  EXPECT_EQ(longChecked->getId(), longDesc.skeleton);
  EXPECT_EQ(longChecked->m_nCursor, 14u + 300u + 4u + 8u);
  EXPECT_FALSE(longPlain->readHeader());
  EXPECT_NE(getLastError().find("skeleton name length 300 above 255"), std::string::npos) << getLastError();
}

TEST(AnimRead, SkeletonOfEitherVersionGivesTheBindPose) {
  temp_dir dir("skel");
  for (u32 version : {5u, 7u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    anim_desc desc = makeAnim(version);
    desc.frameTrans.resize(1);
    desc.frameRot.resize(1);
    auto a = std::make_unique<anim_file>();
    ASSERT_TRUE(a->loadSkeleton(writeTemp(dir, "s.anim", buildAnim(desc)))) << getLastError();
    EXPECT_FALSE(a->isOpen());
    // Bone 0: translation (1, 2, 3) -> (-1, 2, 3), identity rotation.
    const ANIM_BONE& b0 = a->m_oBones[0];
    EXPECT_FLOAT_EQ(b0.m_xmTranslation.x, -1.0f);
    EXPECT_FLOAT_EQ(b0.m_xmEulerDegrees.x, 0.0f);
    EXPECT_FLOAT_EQ(b0.m_xmAxisAngle.w, 0.0f);
    EXPECT_NEAR(b0.m_xmBindMatrix.m[3][0], -39.37008f, 1e-4);
    EXPECT_NEAR(b0.m_xmBindMatrix.m[3][2], 3 * 39.37008f, 1e-3);
    EXPECT_FLOAT_EQ(b0.m_xmBindMatrix.m[0][0], 1.0f);
    // Bone 1 rotation (1, 1, 0, 0) as read becomes (1, -1, 0, 0).
    EXPECT_FLOAT_EQ(a->m_oBones[1].m_xmRotation.y, -1.0f);
    EXPECT_FLOAT_EQ(a->m_oBones[1].m_xmAxisAngle.y, 1.0f);
    EXPECT_NEAR(a->m_oBones[1].m_xmAxisAngle.w, 180.0f, 1e-3);
  }
  EXPECT_FALSE(vtest::fileExists("f:\\docs\\trans.txt"));
}

TEST(AnimRead, MissingFileAndBadCounts) {
  {
    // A missing file is named in a box.
    box_recorder boxes;
    auto a = std::make_unique<anim_file>();
    EXPECT_FALSE(a->loadAnimation("Z:\\no\\such\\file.anim"));
    EXPECT_FALSE(a->loadSkeleton("Z:\\no\\such\\skeleton.anim"));
    EXPECT_FALSE(a->isOpen());
    const std::vector<std::pair<std::string, std::string>> expect = {
        {"File: Z:\\no\\such\\file.anim is missing", "Fatal Error!"},
        {"File: Z:\\no\\such\\skeleton.anim is missing", "Fatal Error!"}};
    EXPECT_EQ(box_recorder::boxes(), expect);
  }

  struct bad_case { const char* name; size_t offset; u32 value; const char* phrase; };
  anim_desc desc = makeAnim(5);
  std::vector<u8> good = buildAnim(desc);
  const size_t boneCount = 14 + 10 + 4;
  const size_t counts = good.size() - 3 * (24 + 24) - 12;
  const bad_case cases[] = {
      {"bone count", boneCount, 300, "bone count 300 above 256"},
      {"track count", counts, 1000, "track counts 1000"},
      {"frame count", counts + 8, 0x10000000, "beyond the end of the file"},
      {"name length", 12, 0xFFFF, "skeleton name length 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> b = good;
    if (c.offset == 12) {
      b[12] = 0xFF;
      b[13] = 0xFF;
    } else {
      std::memcpy(&b[c.offset], &c.value, 4);
    }
    auto f = std::make_unique<anim_file>();
    openBytes(*f, b);
    clearLastError();
    EXPECT_FALSE(f->loadAnimation(""));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
  }
}

namespace {
// Writer fields of a three-bone animation with n frames.
void fillWriter(anim_file& a, size_t nFrames) {
  std::strcpy(a.m_oHeader.m_szSkeletonName, "humanoid01");
  a.m_oHeader.m_fFrameRate = 30.0f;
  a.m_oHeader.m_fEndTime = 1.5f;
  a.m_vecBoneLinks = {{"root", 0, -1}, {"pelvis", 1, 0}, {"spine", 2, 1}};
  a.m_vecTranslationTrackMap = {0, -1, 1};
  a.m_vecRotationTrackMap = {0, 1, 2};
  a.m_nTranslationTrackCount = 2;
  a.m_nRotationTrackCount = 3;
  a.m_vecFrames.clear();
  for (size_t f = 0; f < nFrames; ++f) {
    anim_frame fr;
    fr.m_oTranslations[0] = {1.0f + f, 2.0f, 3.0f};
    fr.m_oTranslations[2] = {0.5f, -0.25f * f, 4.0f};
    fr.m_oRotations[0] = {0, 0, 0, 1};
    fr.m_oRotations[1] = {0.5f, -0.5f, 0.5f, 0.5f};
    fr.m_oRotations[2] = {0.99999f, -1.0f, 1.5f, -2.0f};  // the last two are clamped
    a.m_vecFrames.push_back(fr);
  }
  a.m_nFrameCount = static_cast<u32>(nFrames);
}
}  // namespace

TEST(AnimWrite, WrittenAnimationReadsBackTheSame) {
  temp_dir dir("animw");
  for (u32 version : {5u, 7u}) {
    for (size_t nFrames : {1u, 3u, 14u}) {
      SCOPED_TRACE("version " + std::to_string(version) + ", frames " + std::to_string(nFrames));
      auto w = std::make_unique<anim_file>();
      fillWriter(*w, nFrames);
      const std::string path = dir / "w.anim";
      ASSERT_TRUE(w->saveToDisk(version, path)) << getLastError();
      // Writing the same fields again gives the same bytes.
      const std::string first = readFile(path);
      ASSERT_TRUE(w->saveToDisk(version, dir / "w2.anim"));
      EXPECT_EQ(readFile(dir / "w2.anim"), first);

      auto r = std::make_unique<anim_file>();
      ASSERT_TRUE(r->loadAnimation(path)) << getLastError();
      r->close();
      EXPECT_EQ(r->m_oHeader.m_nVersion, version);
      EXPECT_EQ(r->getId(), "humanoid01");
      EXPECT_FLOAT_EQ(r->m_oHeader.m_fFrameRate, 30.0f);
      ASSERT_EQ(r->m_oHeader.m_nBoneCount, 3u);
      EXPECT_STREQ(r->m_oBones[1].m_szName, "pelvis");
      EXPECT_EQ(r->m_oBones[2].m_nParentIndex, 1);
      ASSERT_EQ(r->m_nFrameCount, nFrames);
      // Only the bones with tracks are tracks: a constant-table reference is not.
      EXPECT_EQ(r->m_nTranslationList[1], 2u);
      EXPECT_EQ(r->m_nTranslationList[2], 0xFFFFFFFFu);
      if (version == 7) {
        EXPECT_EQ(r->m_nTranslationMap[1], ANIM_TABLE_REF);
        EXPECT_EQ(r->m_nTableCountA, 12u);
        EXPECT_EQ(r->m_nTableCountB, 2u);
        EXPECT_FLOAT_EQ(r->m_vecTableTranslations[11].x, 1.0f + (nFrames - 1 < 11 ? nFrames - 1 : 11));
      }
      const size_t f = nFrames - 1;
      EXPECT_FLOAT_EQ(r->m_vecTranslations[f][0].x, -(1.0f + f));
      EXPECT_FLOAT_EQ(r->m_vecTranslations[f][1].y, -0.25f * f);
      EXPECT_NEAR(r->m_vecRotations[1][f].x, 0.5f, 1.0 / 32767);
      EXPECT_NEAR(r->m_vecRotations[1][f].y, 0.5f, 1.0 / 32767);
      // 0.99999 x 32767 = 32766.67 is truncated to 32766; -1 -> -32767; 1.5
      // and -2 keep to the range.
      const u8* raw = reinterpret_cast<const u8*>(first.data()) + first.size() - 8;
      i16 q[4];
      std::memcpy(q, raw, 8);
      EXPECT_EQ(q[0], 32766);
      EXPECT_EQ(q[1], -32767);
      EXPECT_EQ(q[2], 32767);
      EXPECT_EQ(q[3], -32767);
    }
  }
}

TEST(AnimWrite, UnitFactorBindPoseAndFailures) {
  temp_dir dir("animu");
  auto w = std::make_unique<anim_file>();
  fillWriter(*w, 2);
  w->m_fUnitFactor = 0.01;
  ASSERT_TRUE(w->saveToDisk(5, dir / "u.anim"));
  auto r = std::make_unique<anim_file>();
  ASSERT_TRUE(r->loadAnimation(dir / "u.anim"));
  r->close();
  EXPECT_FLOAT_EQ(r->m_vecTranslations[1][0].x, -0.02f);

  // Bind pose only: keys past the bone count are skipped, two frames written.
  auto b = std::make_unique<anim_file>();
  fillWriter(*b, 0);
  b->m_bBindPoseOnly = 1;
  b->m_oBindPose.m_oTranslations[0] = {1, 2, 3};
  b->m_oBindPose.m_oTranslations[1] = {4, 5, 6};
  b->m_oBindPose.m_oTranslations[9] = {7, 8, 9};
  b->m_oBindPose.m_oRotations[0] = {0, 0, 0, 1};
  b->m_nTranslationTrackCount = 3;
  b->m_nRotationTrackCount = 1;
  b->m_nFrameCount = 2;
  ASSERT_TRUE(b->saveToDisk(7, dir / "b.anim"));
  auto rb = std::make_unique<anim_file>();
  ASSERT_TRUE(rb->loadAnimation(dir / "b.anim")) << getLastError();
  rb->close();
  EXPECT_EQ(rb->m_nFrameCount, 2u);
  EXPECT_EQ(rb->m_nTranslationMap[1], 1u);
  EXPECT_EQ(rb->m_nRotationMap[1], 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(rb->m_vecTranslations[1][2].z, 9.0f);

  // An output that cannot be created is named in a box; a failed write
  // keeps the animation already there.
  box_recorder boxes;
  EXPECT_FALSE(w->saveToDisk(7, dir / "no\\such\\dir\\x.anim"));
  const std::string own = dir / "own.anim";
  writeFile(own, std::string("the user's animation"));
  ASSERT_TRUE(CreateDirectoryA((own + ".vdtmp").c_str(), nullptr));
  EXPECT_FALSE(w->saveToDisk(7, own));
  EXPECT_EQ(readFile(own), "the user's animation");
  const std::vector<std::pair<std::string, std::string>> expect = {
      {"Cannot create: " + (dir / "no\\such\\dir\\x.anim"), "Save Error!"},
      {"Cannot create: " + own, "Save Error!"}};
  EXPECT_EQ(box_recorder::boxes(), expect);
  RemoveDirectoryA((own + ".vdtmp").c_str());
  ASSERT_TRUE(w->saveToDisk(7, own));
  EXPECT_FALSE(fileExists(own + ".vdtmp"));

  // A read-only animation there cannot be replaced: the same box, the file
  // as it was, no temporary left.
  box_recorder readOnlyBoxes;
  const std::string kept = readFile(own);
  ASSERT_TRUE(SetFileAttributesA(own.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(w->saveToDisk(5, own));
  EXPECT_EQ(box_recorder::boxes(),
            (std::vector<std::pair<std::string, std::string>>{{"Cannot create: " + own, "Save Error!"}}));
  EXPECT_EQ(getLastError(), "Cannot create: " + own);
  EXPECT_EQ(readFile(own), kept);
  EXPECT_FALSE(fileExists(own + ".vdtmp"));
  SetFileAttributesA(own.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(AnimText, TextHelpersDumpAndBoneTable) {
  EXPECT_EQ(float3ToText(DirectX::XMFLOAT3(1, 2.5f, -3)), "1.000000, 2.500000, -3.000000");
  EXPECT_EQ(float4ToText(DirectX::XMFLOAT4(0, 0, 0, 1)), "0.000000,0.000000,0.000000,1.000000");
  EXPECT_EQ(floatToText(0.5f, "s"), "0.500000s");

  temp_dir dir("animt");
  anim_desc desc = makeAnim(5);
  desc.bones = {{"root", -1}, {"pelvis", 0}, {"L_Forearm", 1}};
  desc.frameTrans.resize(1);
  desc.frameRot.resize(1);
  const std::string path = writeTemp(dir, "t.anim", buildAnim(desc));
  auto a = std::make_unique<anim_file>();
  ASSERT_TRUE(a->loadAnimation(path));
  a->close();
  a->m_strNodePackPath = "data.pack";
  a->m_strNodeFileName = "t.anim";
  ASSERT_TRUE(a->writeTextDump(dir / "dump.txt"));
  const std::string dump = readFile(dir / "dump.txt");
  std::string quat = "Quaternnion: {0.000000,-0.000000,-0.000000,1.000000}";
  quat += std::string(63 - quat.size(), ' ');
  const std::string expect =
      "***** ANIM DATA Dump - Vandrake v0.6  ******\r\n"
      "Parent Pack File: data.pack\r\n"
      "File: t.anim\r\n"
      "joint_count: 3\r\n"
      "frame_count: 1\r\n"
      "\r\n"
      "rotation_dump:\r\n"
      "\r\n\r\n"
      "Frame Number: 0\r\n"
      "Name: root                    \t" + quat + "\t"
      "Eulers Degrees: (0.000000, 0.000000, -0.000000)\r\n";
  EXPECT_EQ(dump.substr(0, expect.size()), expect);
  EXPECT_NE(dump.find("Name: L_Forearm               \t"), std::string::npos);

  ASSERT_EQ(a->writeBoneTable(dir / "t.bone_table"), 1u);
  const std::string table = readFile(dir / "t.bone_table");
  const std::string head =
      "// *******************************************************\r\n"
      "// Vandrake 0.7 Bone Table Export\r\n"
      "// *******************************************************\r\n"
      "\r\n"
      "// Skeleton:\"humanoid01\"\r\n"
      "// Bones Defintion\r\n"
      "\r\n"
      "// version info\r\n"
      "version=1\r\n"
      "reference_skeleton=true\r\n"
      "cinematic=true\r\n"
      "\r\n"
      "// <bone_name>\t\t\t\t<bone_type>\t\t\t\t<sort_order>\t\t\t\t<optional flags>\r\n";
  ASSERT_EQ(table.substr(0, head.size()), head);
  // Names of 4, 6 and 9 characters: a field of 13.
  EXPECT_EQ(table.substr(head.size()),
            "root,        BT_ROOT,                 \t\t\t0\r\n"
            "pelvis,      BT_CORE,                 \t\t\t1\r\n"
            "L_Forearm,   BT_FACE,                 \t\t\t2\r\n");
  EXPECT_EQ(a->writeBoneTable(dir / "no\\such\\x.bone_table"), 0u);
  // A dump that cannot be created is a failure with its reason, not a success.
  EXPECT_FALSE(a->writeTextDump(dir / "no\\such\\dump.txt"));
  EXPECT_EQ(getLastError(), "anim_file::writeTextDump():: cannot create: " + (dir / "no\\such\\dump.txt"));
  // Neither output destroys a file already there when it cannot be written.
  for (const std::string name : {"old_dump.txt", "old.bone_table"}) {
    writeFile(dir / name, std::string("earlier output"));
    ASSERT_TRUE(CreateDirectoryA((dir / name + ".vdtmp").c_str(), nullptr));
    if (name == "old_dump.txt") EXPECT_FALSE(a->writeTextDump(dir / name));
    else EXPECT_EQ(a->writeBoneTable(dir / name), 0u);
    EXPECT_EQ(readFile(dir / name), "earlier output");
    RemoveDirectoryA((dir / name + ".vdtmp").c_str());
  }
}

TEST(AnimDisk, WritesAndReadsUnderUnicodeNames) {
  temp_dir dir("animu8");
  for (const auto& n : kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(makeDir(folder));
    const std::string base = folder + "\\" + n.m_pszUtf8;
    auto w = std::make_unique<anim_file>();
    fillWriter(*w, 3);
    ASSERT_TRUE(w->saveToDisk(7, base + ".anim")) << getLastError();
    auto r = std::make_unique<anim_file>();
    ASSERT_TRUE(r->loadAnimation(base + ".anim")) << getLastError();
    r->close();
    EXPECT_EQ(r->m_nFrameCount, 3u);
    ASSERT_TRUE(r->writeTextDump(base + ".txt"));
    EXPECT_NE(readFile(base + ".txt").find("joint_count: 3"), std::string::npos);
    ASSERT_EQ(r->writeBoneTable(base + ".bone_table"), 1u);
    EXPECT_NE(readFile(base + ".bone_table").find("humanoid01"), std::string::npos);
  }
}

TEST(AnimText, TextHelperResultsBelongToTheirThread) {
  // A result taken on this thread keeps its text while another thread
  // formats other numbers.
  const std::string& tuple = float3ToText(DirectX::XMFLOAT3(1, 2, 3));
  const std::string& number = floatToText(0.25f, "s");  // the tuple helpers use it too: taken last
  std::thread other([] {
    for (int i = 0; i < 100; ++i) {
      floatToText(static_cast<f32>(i), "x");
      float4ToText(DirectX::XMFLOAT4(9, 9, 9, static_cast<f32>(i)));
    }
  });
  other.join();
  EXPECT_EQ(number, "0.250000s");
  EXPECT_EQ(tuple, "1.000000, 2.000000, 3.000000");
}

TEST(AnimText, BoneTypes) {
  auto a = std::make_unique<anim_file>();
  const std::pair<const char*, i32> bones[] = {{"root", -1},      {"pelvis", 0},       {"prop", -1},
                                               {"R_Finger_01", 1}, {"right_index_2", 1}, {"Left_Thumb", 1},
                                               {"spine", 1}};
  const char* types[] = {"BT_ROOT,", "BT_CORE,", "BT_FLOATING,", "BT_CORE,", "BT_RIGHT_HAND,", "BT_LEFT_HAND,", "BT_CORE,"};
  for (u32 i = 0; i < 7; ++i) {
    std::strcpy(a->m_oBones[i].m_szName, bones[i].first);
    a->m_oBones[i].m_nParentIndex = bones[i].second;
  }
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(a->getBoneType(i), types[i]) << bones[i].first;
}

TEST(AnimReal, ReadsTheRealVersion7Animation) {
  auto a = std::make_unique<anim_file>();
  ASSERT_TRUE(a->loadAnimation(kRealAnim)) << getLastError();
  a->close();
  EXPECT_EQ(a->m_oHeader.m_nVersion, 7u);
  EXPECT_EQ(a->getId(), "humanoid01");
  EXPECT_EQ(a->m_oHeader.m_nBoneCount, 72u);
  EXPECT_FLOAT_EQ(a->m_oHeader.m_fFrameRate, 20.0f);
  EXPECT_NEAR(a->m_oHeader.m_fEndTime, 3.6f, 1e-5);
  EXPECT_EQ(a->m_nFrameCount, 73u);
  EXPECT_EQ(a->m_nTableCountA, 11u);
  EXPECT_EQ(a->m_nTableCountB, 0u);
  EXPECT_EQ(a->m_nTranslationTrackCount, 8u);
  EXPECT_EQ(a->m_nRotationTrackCount, 51u);
  EXPECT_STREQ(a->m_oBones[0].m_szName, "animroot");
  u32 refs = 0;
  for (u32 b = 0; b < 72; ++b) refs += a->m_nTranslationMap[b] >= ANIM_TABLE_REF && a->m_nTranslationMap[b] < ANIM_TABLE_REF + 11;
  EXPECT_EQ(refs, 11u);
  // Rotations are unit quaternions.
  for (u32 r = 0; r < 51; ++r) {
    const auto& q = a->m_vecRotations[r][40];
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-3);
  }

  // The real file as a skeleton, and the header readers on a slice.
  auto s = std::make_unique<anim_file>();
  ASSERT_TRUE(s->loadSkeleton(kRealAnim)) << getLastError();
  // The bind matrices built from Euler angles turn as the rotations do, and
  // carry the translation in inches.
  for (u32 b = 0; b < 8; ++b) {
    SCOPED_TRACE("bone " + std::to_string(b));
    const ANIM_BONE& bone = s->m_oBones[b];
    const DirectX::XMMATRIX q = DirectX::XMMatrixRotationQuaternion(DirectX::XMLoadFloat4(&bone.m_xmRotation));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(bone.m_xmBindMatrix.m[r][c], q.r[r][c], 2e-3) << r << "," << c;
    EXPECT_NEAR(bone.m_xmBindMatrix.m[3][1], bone.m_xmTranslation.y * 39.37008f, 1e-3);
  }
  auto h = std::make_unique<anim_file>();
  ASSERT_TRUE(h->openAndReadHeader(kRealAnim, kRealAnim, 0, 0));
  EXPECT_EQ(h->getId(), "humanoid01");
  h->close();
  bone_name_index idx;
  EXPECT_TRUE(idx.loadFromAnimFile(kRealAnim));
  EXPECT_EQ(idx.m_vecNames.size(), 72u);
  EXPECT_EQ(idx.getIndex("animroot"), 0);
  EXPECT_EQ(idx.getIndex("cape_right_1"), 71);
  EXPECT_EQ(idx.getIndex("nobody"), -1);
  box_recorder boxes;
  bone_name_index missing;
  EXPECT_FALSE(missing.loadFromAnimFile(std::string(VANDRAKE_REAL_FIXTURES) + "/no_such.anim"));
  EXPECT_TRUE(missing.m_vecNames.empty());

  // Written back through the writer fields and read again: the same animation.
  auto w = std::make_unique<anim_file>();
  w->m_oHeader = a->m_oHeader;
  w->m_nTranslationTrackCount = a->m_nTranslationTrackCount;
  w->m_nRotationTrackCount = a->m_nRotationTrackCount;
  for (u32 b = 0; b < 72; ++b) {
    w->m_vecBoneLinks.push_back({a->m_oBones[b].m_szName, static_cast<i32>(b), a->m_oBones[b].m_nParentIndex});
    w->m_vecTranslationTrackMap.push_back(a->m_nTranslationMap[b] < ANIM_TRACK_LIMIT ? static_cast<i32>(a->m_nTranslationMap[b]) : -1);
    w->m_vecRotationTrackMap.push_back(a->m_nRotationMap[b] < ANIM_TRACK_LIMIT ? static_cast<i32>(a->m_nRotationMap[b]) : -1);
  }
  for (u32 f = 0; f < 73; ++f) {
    anim_frame fr;
    for (u32 t = 0; t < 8; ++t) {
      const auto& v = a->m_vecTranslations[f][t];
      fr.m_oTranslations[static_cast<u16>(a->m_nTranslationList[t])] = {-v.x, v.y, v.z};
    }
    for (u32 r = 0; r < 51; ++r) {
      const auto& q = a->m_vecRotations[r][f];
      fr.m_oRotations[static_cast<u16>(a->m_nRotationList[r])] = {q.x, -q.y, -q.z, q.w};
    }
    w->m_vecFrames.push_back(fr);
  }
  w->m_nFrameCount = 73;
  temp_dir dir("animreal");
  ASSERT_TRUE(w->saveToDisk(7, dir / "real.anim"));
  auto r = std::make_unique<anim_file>();
  ASSERT_TRUE(r->loadAnimation(dir / "real.anim")) << getLastError();
  r->close();
  ASSERT_EQ(r->m_nFrameCount, 73u);
  ASSERT_EQ(r->m_nTranslationTrackCount, 8u);
  for (u32 t = 0; t < 8; ++t) EXPECT_EQ(r->m_nTranslationList[t], a->m_nTranslationList[t]);
  for (u32 f = 0; f < 73; f += 9)
    for (u32 t = 0; t < 8; ++t) EXPECT_FLOAT_EQ(r->m_vecTranslations[f][t].y, a->m_vecTranslations[f][t].y);
  // Each rotation read as n / 32767 is written back as n: the same values,
  // to the last bit.
  u32 nDiffering = 0;
  for (u32 f = 0; f < 73; ++f)
    for (u32 q = 0; q < 51; ++q) {
      const auto& w = r->m_vecRotations[q][f];
      const auto& o = a->m_vecRotations[q][f];
      nDiffering += w.x != o.x || w.y != o.y || w.z != o.z || w.w != o.w;
    }
  EXPECT_EQ(nDiffering, 0u) << "of " << 73 * 51 << " rotations";
}

TEST(AnimSweep, CutAndCorruptedFilesNeverCrash) {
  std::vector<std::vector<u8>> fixtures = {buildAnim(makeAnim(5)), buildAnim(makeAnim(7))};
  const std::string real = readFile(kRealAnim);
  ASSERT_FALSE(real.empty());
  fixtures.emplace_back(real.begin(), real.end());
  // One reader for every variant, reset in between, as the archive search uses it.
  auto a = std::make_unique<anim_file>();
  auto reuse = [&](const std::vector<u8>& b) -> anim_file& {
    a->close();
    a->reset();
    openBytes(*a, b);
    return *a;
  };
  for (const auto& f : fixtures) {
    // Every cut loses bytes the animation needs.
    for (size_t n = 0; n < f.size(); ++n) {
      std::vector<u8> cut(f.begin(), f.begin() + n);
      ASSERT_FALSE(reuse(cut).loadAnimation("")) << "cut at " << n;
      reuse(cut).loadSkeleton("");
    }
    for (size_t pos = 0; pos < f.size(); pos += (f.size() > 4000 ? 13 : 1)) {
      std::vector<u8> bad = f;
      bad[pos] ^= 0xFF;
      reuse(bad).loadAnimation("");
      reuse(bad).readHeaderChecked();
    }
    EXPECT_TRUE(reuse(f).loadAnimation("")) << getLastError();
  }
}

TEST(Fragments, StringAndHeaderRecords) {
  byte_writer w;
  w.put<u16>(0);
  w.put<u16>(5);
  w.bytes("hello", 5);
  w.put<u32>(1);
  w.put<u32>(2);
  w.put<u32>(3);
  w.put<u16>(40);  // a length past the end
  w.bytes("ab", 2);
  memory_file f;
  openBytes(f, w.b);
  _str empty;
  EXPECT_EQ(empty.serialize(f), 0u);
  EXPECT_EQ(f.m_nCursor, 2u);
  FRAGMENT_BIN_HEADER h;
  EXPECT_EQ(h.serialize(f), 1u);
  EXPECT_EQ(h.m_oName.m_strText, "hello");
  EXPECT_EQ(h.m_nValue3, 3u);
  // A length past the end: the text keeps it, the bytes the file lacks zero,
  // and nothing is read past the data.
  _str cut;
  EXPECT_EQ(cut.serialize(f), 1u);
  EXPECT_EQ(cut.m_strText, std::string(40, '\0'));
  EXPECT_EQ(f.m_nCursor, w.b.size() - 2);
  EXPECT_TRUE(cut.isValid());
  FRAGMENT_BIN_HEADER past;
  EXPECT_EQ(past.serialize(f), 1u);
  obj_reader o;
  animation_table t;
  EXPECT_TRUE(o.m_vecVertices.empty());
}

TEST(AnimRead, MapValuesBelow9000MarkTracks) {
  // Map values per bone: 8999 and 1000 mark a track; 9000, 0xFFFFFFFF and a
  // constant-table reference do not.
  anim_desc desc = makeAnim(7);
  desc.bones = {{"a", -1}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}};
  desc.transMap = {8999, 9000, 0xFFFFFFFFu, 1000, 10000};
  desc.rotMap = {9000, 0, 0xFFFFFFFFu, 8999, 10000};
  desc.transTracks = 2;
  desc.rotTracks = 2;
  desc.frameTrans = {{1, 2, 3, 4, 5, 6}};
  desc.frameRot = {{0, 0, 0, 32767, 32767, 32767, 0, 0}};
  auto a = std::make_unique<anim_file>();
  openBytes(*a, buildAnim(desc));
  ASSERT_TRUE(a->loadAnimation("")) << getLastError();
  EXPECT_EQ(a->m_nTranslationList[0], 0u);
  EXPECT_EQ(a->m_nTranslationList[1], 3u);
  EXPECT_EQ(a->m_nTranslationList[2], 0xFFFFFFFFu);
  EXPECT_EQ(a->m_nRotationList[0], 1u);
  EXPECT_EQ(a->m_nRotationList[1], 3u);
  EXPECT_FLOAT_EQ(a->m_vecTranslations[0][1].x, -4.0f);
  EXPECT_FLOAT_EQ(a->m_vecRotations[1][0].x, 1.0f);
  EXPECT_FLOAT_EQ(a->m_vecRotations[1][0].y, -1.0f);
}

TEST(AnimRead, FramesWithoutTracksAreBounded) {
  // No tracks: frames take no bytes, so a file of a few bytes could promise
  // four billion of them; it may claim no more frames than it has bytes.
  anim_desc desc = makeAnim(5);
  desc.transMap = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  desc.rotMap = desc.transMap;
  desc.transTracks = desc.rotTracks = 0;
  desc.frameTrans.assign(2, {});
  desc.frameRot.assign(2, {});
  std::vector<u8> b = buildAnim(desc);
  auto ok = std::make_unique<anim_file>();
  openBytes(*ok, b);
  ASSERT_TRUE(ok->loadAnimation("")) << getLastError();
  EXPECT_EQ(ok->m_nFrameCount, 2u);

  const u32 nFileBytes = static_cast<u32>(b.size());
  for (u32 count : {nFileBytes, nFileBytes + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    std::memcpy(&b[b.size() - 4], &count, 4);
    auto a = std::make_unique<anim_file>();
    openBytes(*a, b);
    clearLastError();
    EXPECT_EQ(a->loadAnimation(""), count == nFileBytes);
    if (count != nFileBytes)
      EXPECT_NE(getLastError().find(std::to_string(count) + " frames that hold no track, more than the " +
                                    std::to_string(nFileBytes) + " bytes"),
                std::string::npos)
          << getLastError();
  }
  const u32 huge = 0xFFFFFFFFu;

  // A dump of what was read writes no frames the file did not hold.
  temp_dir dir("animf");
  auto head = std::make_unique<anim_file>();
  openBytes(*head, b);
  ASSERT_TRUE(head->loadHeaderAndBones(""));
  EXPECT_EQ(head->m_nFrameCount, huge);
  ASSERT_TRUE(head->writeTextDump(dir / "d.txt"));
  EXPECT_EQ(readFile(dir / "d.txt").find("Frame Number"), std::string::npos);
}

TEST(AnimRead, AFrameCountIsBoundedByTheFileAlone) {
  // 1,000,001 frames of one rotation each, all in the file: the frames the
  // file holds are read, however many.
  anim_desc desc = makeAnim(5);
  desc.transMap = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  desc.rotMap = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
  desc.transTracks = 0;
  desc.rotTracks = 1;
  desc.frameTrans.assign(1, {});
  desc.frameRot.assign(1, {0, 0, 0, 32767});
  std::vector<u8> b = buildAnim(desc);
  const u32 nFrames = 1000001;
  std::memcpy(&b[b.size() - 8 - 4], &nFrames, 4);
  for (u32 f = 1; f < nFrames; ++f) {
    const i16 q[4] = {static_cast<i16>(f % 1000 + 1), 0, 0, 32767};
    b.insert(b.end(), reinterpret_cast<const u8*>(q), reinterpret_cast<const u8*>(q) + 8);
  }
  auto a = std::make_unique<anim_file>();
  openBytes(*a, b);
  ASSERT_TRUE(a->loadAnimation("")) << getLastError();
  EXPECT_EQ(a->m_nFrameCount, nFrames);
  EXPECT_FLOAT_EQ(a->m_vecRotations[0][nFrames - 1].x, 1.0f / 32767);
  // One frame more than the file holds is refused.
  b.resize(b.size() - 8);
  auto cut = std::make_unique<anim_file>();
  openBytes(*cut, b);
  EXPECT_FALSE(cut->loadAnimation(""));
  EXPECT_NE(getLastError().find("beyond the end of the file"), std::string::npos) << getLastError();
}

namespace {

// The real animation's bytes as a plain reader sees them: the maps, the
// version-7 tables and frame 0, without going through anim_file.
struct raw_anim {
  std::vector<u32> transMap, rotMap;
  std::vector<std::array<f32, 3>> table, frameT;
  std::vector<std::array<i16, 4>> frameR;
};

raw_anim readRawAnim(const std::string& bytes) {
  raw_anim r;
  size_t o = 0;
  auto u32at = [&](size_t& p) { u32 v; std::memcpy(&v, bytes.data() + p, 4); p += 4; return v; };
  auto u16at = [&](size_t& p) { u16 v; std::memcpy(&v, bytes.data() + p, 2); p += 2; return v; };
  auto f32at = [&](size_t& p) { f32 v; std::memcpy(&v, bytes.data() + p, 4); p += 4; return v; };
  o = 12;
  o += u16at(o);
  if (u32at(o) != 0) o += u16at(o);
  o += 4;
  const u32 nBones = u32at(o);
  for (u32 i = 0; i < nBones; ++i) {
    o += u16at(o);
    o += 4;
  }
  for (u32 i = 0; i < nBones; ++i) r.transMap.push_back(u32at(o));
  for (u32 i = 0; i < nBones; ++i) r.rotMap.push_back(u32at(o));
  const u32 a = u32at(o), b = u32at(o);
  for (u32 i = 0; i < a; ++i) r.table.push_back({f32at(o), f32at(o), f32at(o)});
  o += 8 * b;
  const u32 nt = u32at(o), nr = u32at(o);
  o += 4;
  for (u32 i = 0; i < nt; ++i) r.frameT.push_back({f32at(o), f32at(o), f32at(o)});
  for (u32 i = 0; i < nr; ++i) {
    std::array<i16, 4> q;
    for (auto& c : q) c = static_cast<i16>(u16at(o));
    r.frameR.push_back(q);
  }
  return r;
}

}  // namespace

TEST(AnimReal, SkeletonFrameOfTheRealAnimationGoesThroughTheMaps) {
  // In the real file the tracks are not in bone order: bone 54 (the jaw) has
  // rotation track 33, bones 33 to 53 have none, bones from 8 on have no
  // translation track and eleven of them point at the constant table.
  const raw_anim raw = readRawAnim(readFile(kRealAnim));
  ASSERT_EQ(raw.transMap.size(), 72u);
  auto s = std::make_unique<anim_file>();
  ASSERT_TRUE(s->loadSkeleton(kRealAnim)) << getLastError();
  u32 tableBones = 0, untracked = 0;
  for (u32 b = 0; b < 72; ++b) {
    SCOPED_TRACE("bone " + std::to_string(b) + " " + s->m_oBones[b].m_szName);
    const ANIM_BONE& bone = s->m_oBones[b];
    std::array<f32, 3> t = {0, 0, 0};
    if (raw.transMap[b] < 9000) {
      t = raw.frameT.at(raw.transMap[b]);
    } else if (raw.transMap[b] >= 10000 && raw.transMap[b] - 10000 < raw.table.size()) {
      t = raw.table.at(raw.transMap[b] - 10000);
      ++tableBones;
    }
    EXPECT_FLOAT_EQ(bone.m_xmTranslation.x, -t[0]);
    EXPECT_FLOAT_EQ(bone.m_xmTranslation.y, t[1]);
    EXPECT_FLOAT_EQ(bone.m_xmTranslation.z, t[2]);
    EXPECT_NEAR(bone.m_xmBindMatrix.m[3][0], -t[0] * 39.37008f, 1e-4);
    EXPECT_NEAR(bone.m_xmBindMatrix.m[3][1], t[1] * 39.37008f, 1e-4);
    EXPECT_NEAR(bone.m_xmBindMatrix.m[3][2], t[2] * 39.37008f, 1e-4);

    f32 q[4] = {0, 0, 0, 1};
    if (raw.rotMap[b] < 9000) {
      for (int c = 0; c < 4; ++c) q[c] = raw.frameR.at(raw.rotMap[b])[c] / 32767.0f;
    } else {
      ++untracked;
    }
    EXPECT_FLOAT_EQ(bone.m_xmRotation.x, q[0]);
    EXPECT_FLOAT_EQ(bone.m_xmRotation.y, -q[1]);
    EXPECT_FLOAT_EQ(bone.m_xmRotation.z, -q[2]);
    EXPECT_FLOAT_EQ(bone.m_xmRotation.w, q[3]);
    // The bind matrix turns as the (unit) rotation does: never a zero matrix.
    DirectX::XMFLOAT4X4 m;
    DirectX::XMStoreFloat4x4(&m, DirectX::XMMatrixRotationQuaternion(
                                     DirectX::XMQuaternionNormalize(DirectX::XMLoadFloat4(&bone.m_xmRotation))));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(bone.m_xmBindMatrix.m[r][c], m.m[r][c], 1e-4) << r << "," << c;
    EXPECT_FLOAT_EQ(bone.m_xmBindMatrix.m[3][3], 1.0f);
  }
  EXPECT_EQ(tableBones, 11u);
  EXPECT_EQ(untracked, 21u);
}

TEST(AnimRead, SkeletonFrameChecksTheTracksItsMapsName) {
  // A map value below 9000 beyond the track count names data the file does
  // not have: a clear error, not a read past the frame.
  temp_dir dir("skelmap");
  for (int kind = 0; kind < 2; ++kind) {
    anim_desc desc = makeAnim(7);
    desc.frameTrans.resize(1);
    desc.frameRot.resize(1);
    (kind == 0 ? desc.transMap : desc.rotMap)[1] = 40;
    auto a = std::make_unique<anim_file>();
    EXPECT_FALSE(a->loadSkeleton(writeTemp(dir, "s.anim", buildAnim(desc))));
    EXPECT_NE(getLastError().find(kind == 0 ? "names translation track 40" : "names rotation track 40"),
              std::string::npos)
        << getLastError();
    EXPECT_FALSE(a->isOpen());
  }
}

namespace {

// The rotation of Euler angles in degrees applied X, then Y, then Z
// (q = qz qy qx), and the angle in degrees between two rotations.
DirectX::XMFLOAT4 rotationOfAngles(const DirectX::XMFLOAT3& e) {
  const double d = 3.14159265358979 / 360.0;
  const double cx = std::cos(e.x * d), sx = std::sin(e.x * d), cy = std::cos(e.y * d), sy = std::sin(e.y * d),
               cz = std::cos(e.z * d), sz = std::sin(e.z * d);
  return DirectX::XMFLOAT4(
      static_cast<f32>(sx * cy * cz - cx * sy * sz), static_cast<f32>(cx * sy * cz + sx * cy * sz),
      static_cast<f32>(cx * cy * sz - sx * sy * cz), static_cast<f32>(cx * cy * cz + sx * sy * sz));
}

double degreesBetween(const DirectX::XMFLOAT4& a, const DirectX::XMFLOAT4& b) {
  const double na = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z + double(a.w) * a.w);
  const double nb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z + double(b.w) * b.w);
  const double dot = std::fabs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w);
  return 2.0 * std::acos(std::min(1.0, dot / (na * nb))) * 180.0 / 3.14159265358979;
}


}  // namespace

TEST(AnimRead, EulerAnglesAreThoseOfTheStoredRotationScaledToLengthOne) {
  // 89 degrees about y stored with a length of 1.000031: the angle is that
  // of the rotation the file holds, 2 atan2(22967, 23372), not the 89.19
  // degrees asin(2wy) gives on the values as read.
  temp_dir dir("euler");
  anim_desc desc = makeAnim(5);
  desc.frameTrans.resize(1);
  desc.frameRot.resize(1);
  desc.frameRot[0][0] = 0;
  desc.frameRot[0][1] = 22967;
  desc.frameRot[0][2] = 0;
  desc.frameRot[0][3] = 23372;
  const double expected = -2.0 * std::atan2(22967.0, 23372.0) * 180.0 / 3.14159265358979;  // mirrored: y negated
  auto a = std::make_unique<anim_file>();
  ASSERT_TRUE(a->loadSkeleton(writeTemp(dir, "s.anim", buildAnim(desc)))) << getLastError();
  EXPECT_NEAR(a->m_oBones[0].m_xmEulerDegrees.y, expected, 1e-4);
  EXPECT_NEAR(a->m_oBones[0].m_xmEulerDegrees.x, 0.0f, 1e-4);
  // The same through the frames of an animation.
  ASSERT_TRUE(a->loadAnimation(dir / "s.anim")) << getLastError();
  a->close();
  EXPECT_NEAR(a->m_vecEulers[0][0].y, expected, 1e-4);
}

TEST(AnimReal, EulerAnglesOfTheRealAnimationTurnAsItsRotations) {
  // Every angle triple the readers make from the real file, applied X, then
  // Y, then Z, is the rotation the file stores for that bone and frame; the
  // angles of the values as read (their length is not 1) are up to 0.05
  // degrees off.
  auto a = std::make_unique<anim_file>();
  ASSERT_TRUE(a->loadAnimation(kRealAnim)) << getLastError();
  a->close();
  double worst = 0;
  for (u32 r = 0; r < a->m_nRotationTrackCount; ++r)
    for (u32 f = 0; f < a->m_nFrameCount; ++f)
      worst = std::max(worst, degreesBetween(rotationOfAngles(a->m_vecEulers[r][f]), a->m_vecRotations[r][f]));
  auto s = std::make_unique<anim_file>();
  ASSERT_TRUE(s->loadSkeleton(kRealAnim)) << getLastError();
  for (u32 b = 0; b < s->m_oHeader.m_nBoneCount; ++b)
    worst = std::max(worst,
                     degreesBetween(rotationOfAngles(s->m_oBones[b].m_xmEulerDegrees), s->m_oBones[b].m_xmRotation));
  EXPECT_LT(worst, 1e-3);
}

TEST(AnimLog, OnlyRefusedFilesGoToTheLog) {
  // A file that cannot be opened or created is the caller's to report (the
  // missing animation and the output that cannot be made show their boxes):
  // no log line. A file the reader refuses gives its reason in the log.
  temp_dir dir("animlog");
  const std::string log = dir / "log.txt";
  g_oLog.setPath(log);
  {
    box_recorder boxes;
    auto a = std::make_unique<anim_file>();
    EXPECT_FALSE(a->loadAnimation(dir / "missing.anim"));
    fillWriter(*a, 2);
    EXPECT_FALSE(a->saveToDisk(7, dir / "no\\such\\x.anim"));
    EXPECT_FALSE(a->writeTextDump(dir / "no\\such\\x.txt"));
    EXPECT_EQ(box_recorder::boxes().size(), 2u);
  }
  EXPECT_FALSE(fileExists(log));
  std::vector<u8> b = buildAnim(makeAnim(5));
  b[12] = 0xFF;
  b[13] = 0xFF;
  auto f = std::make_unique<anim_file>();
  openBytes(*f, b);
  EXPECT_FALSE(f->loadAnimation(""));
  g_oLog.setPath("");
  EXPECT_NE(readFile(log).find("skeleton name length 65535"), std::string::npos);
}
