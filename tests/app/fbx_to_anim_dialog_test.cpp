// The FBX to ANIM dialog: the timing fields, the field checks, a conversion
// written only when it succeeded (log green, path remembered and saved), a
// failed one that leaves the chosen file alone (log red), and a Blender-made
// FBX turned into an ".anim" with the reference skeleton's bones.
#include <gtest/gtest.h>

#include <memory>

#include "app/fbx_to_anim_dialog.h"
#include "fbx/fbx_export_context.h"
#include "fbx/joint_node.h"
#include "formats/anim_file.h"
#include "resources/resource.h"
#include "resources/tools_ids.h"
#include "tests/app/tools_test_env.h"
#include "tests/support/unicode_names.h"
#include "tests/fbx/fbx_builders.h"

using toolstest::dialog_driver;

namespace {

// Caption each dialog_driver is built with to find the dialog window; it has to match the dialog's
// caption text character for character.
const char* const kCaption = "FBX to ANIM Conerter....";

// Replaces the three file pickers with canned answers, so the dialog runs without a file dialog; a
// test sets m_strFbx, m_strAnim and m_strOutput before or during the run, and an empty string acts
// as a cancelled pick.
class test_fbx_dialog : public fbx_to_anim_dialog {
public:
  bool chooseFbxFile(std::string& path) override { return answer(m_strFbx, path); }
  bool chooseAnimFile(std::string& path) override { return answer(m_strAnim, path); }
  bool chooseOutputFile(std::string& path) override {
    // Counted before answering, so a test can tell whether Convert got as far as asking for the
    // output path.
    ++m_nOutputAsked;
    return answer(m_strOutput, path);
  }
  // Copies the canned path out even when it is empty, and reports success only for a non-empty
  // path.
  static bool answer(const std::string& a, std::string& out) {
    out = a;
    return !a.empty();
  }
  std::string m_strFbx, m_strAnim, m_strOutput;
  int m_nOutputAsked = 0;
};

// Sends the button's WM_COMMAND straight to the dialog procedure with SendMessage, so the handler
// has finished when this returns and the test can read the fields on the next line.
void sendClick(dialog_driver& dv, int id) {
  SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dv.item(id)));
}

// SetWindowTextA on an edit control raises its change notification, so the dialog reacts to the
// new text as if it had been typed.
void setField(dialog_driver& dv, int id, const std::string& text) { SetWindowTextA(dv.item(id), text.c_str()); }

// A reference ".anim" whose bones have the names and parents given.
std::string referenceAnim(const std::string& skeleton, const std::vector<std::pair<std::string, i32>>& bones) {
  vtest::anim_desc a;
  a.skeleton = skeleton;
  a.bones = bones;
  // Identity maps: bone i drives translation track i and rotation track i, giving one track of
  // each per bone.
  const u32 n = static_cast<u32>(bones.size());
  for (u32 i = 0; i < n; ++i) {
    a.transMap.push_back(i);
    a.rotMap.push_back(i);
  }
  a.transTracks = a.rotTracks = n;
  // A single frame, with zero translations and, for each bone, a rotation whose w is the i16
  // maximum and whose other parts are zero.
  a.frameTrans.push_back(std::vector<f32>(3 * n, 0.0f));
  std::vector<i16> rot;
  for (u32 i = 0; i < n; ++i) rot.insert(rot.end(), {0, 0, 0, 32767});
  a.frameRot.push_back(rot);
  // The bytes are returned as a std::string so vtest::writeFile can write them unchanged; the
  // range constructor keeps any zero bytes.
  const std::vector<u8> b = vtest::buildAnim(a);
  return std::string(b.begin(), b.end());
}

// An FBX take of 2 s (41 frames at 20 fps) on a chain of three bones.
void writeChainFbx(const std::string& path) {
  auto skel = fbxtest::makeChain(3);
  // Frame f gets a translation on x of 2·f plus the lambda's second argument, and a rotation of
  // 0.01·f on x; 41 frames at 20 fps span 40 steps of 0.05 s, the 2 s take the tests rely on.
  auto anim = fbxtest::makeAnimation(
      20.0f, 41, {1, 2}, {0}, [](u32 f, u32 r) { return DirectX::XMFLOAT3(2.0f * f + r, 0, 0); },
      [](u32 f, u32) { return DirectX::XMFLOAT3(0.01f * f, 0, 0); });
  fbx_export_context ctx;
  ASSERT_TRUE(ctx.createScene());
  ASSERT_TRUE(ctx.addModel(nullptr, skel.get(), anim.get())) << getLastError();
  ASSERT_TRUE(ctx.saveScene(path));
  // Released, and the joint map cleared, after saving, because the Unicode test calls this a
  // second time after SetUp already has.
  ctx.release();
  clearJointMap();
}

// Loads an ".anim" and lists its bone names in order; a failed load yields a one-element list
// carrying the error text, so a mismatching EXPECT_EQ prints the reason.
std::vector<std::string> boneNames(const std::string& animPath) {
  std::unique_ptr<anim_file> a(new anim_file());
  std::vector<std::string> names;
  if (!a->loadAnimation(animPath)) return {"<unreadable: " + getLastError() + ">"};
  a->close();
  for (u32 i = 0; i < a->m_oHeader.m_nBoneCount; ++i) names.push_back(a->m_oBones[i].m_szName);
  return names;
}

class FbxToAnimTest : public toolstest::tools_test {
protected:
  void SetUp() override {
    toolstest::tools_test::SetUp();
    // The list of converted files is removed so each test starts with none and can compare it with
    // one exact entry.
    g_oConfig.removeKey(FBX_CONVERTED_FILES);
    m_strFbx = m_oDir / "take.fbx";
    // Every test gets a fresh chain take and a reference skeleton "chain01" whose three bone names
    // and parents match the chain.
    writeChainFbx(m_strFbx);
    m_strReference = m_oDir / "chain01.anim";
    vtest::writeFile(m_strReference, referenceAnim("chain01", {{"bone_0", -1}, {"bone_1", 0}, {"bone_2", 1}}));
  }
  std::string m_strFbx, m_strReference;
};

}  // namespace

TEST_F(FbxToAnimTest, TimingFieldsFollowTheFrameCount) {
  test_fbx_dialog d;
  dialog_driver drv(kCaption);
  bool framesOffAtStart = false, rateOff = false, endOff = false, checkedAtStart = false, framesOnUnchecked = false;
  std::string rate, end, framesAfterPick, endAfterPick;
  d.m_strFbx = m_strFbx;
  drv.run([&](dialog_driver& dv) {
    // Defaults is checked at open and keeps the frame field disabled; one BM_CLICK unchecks it,
    // which enables frames while rate and end time stay disabled.
    checkedAtStart = SendMessageA(dv.item(IDC_FA_DEFAULTS), BM_GETCHECK, 0, 0) == BST_CHECKED;
    framesOffAtStart = !IsWindowEnabled(dv.item(IDC_FA_FRAMES));
    SendMessageA(dv.item(IDC_FA_DEFAULTS), BM_CLICK, 0, 0);
    framesOnUnchecked = IsWindowEnabled(dv.item(IDC_FA_FRAMES)) != FALSE;
    rateOff = !IsWindowEnabled(dv.item(IDC_FA_FRAME_RATE));
    endOff = !IsWindowEnabled(dv.item(IDC_FA_END_TIME));
    // With frames set to 40 and a rate of 20, the end time reads 1.950000, which is (40 − 1) / 20.
    setField(dv, IDC_FA_FRAMES, "40");
    rate = dv.text(IDC_FA_FRAME_RATE);
    end = dv.text(IDC_FA_END_TIME);
    // A take of 2 s gives 40 frames and, after the frame change, 1.95 s.
    sendClick(dv, IDC_FA_PICK_FBX);
    framesAfterPick = dv.text(IDC_FA_FRAMES);
    endAfterPick = dv.text(IDC_FA_END_TIME);
    dv.click(IDCANCEL);
  });
  // The modal dialog runs on this thread while drv scripts it from its own; join waits for the
  // script to end, and an empty m_strFailure is checked before any captured value is trusted.
  d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_TRUE(checkedAtStart);
  EXPECT_TRUE(framesOffAtStart);
  EXPECT_TRUE(framesOnUnchecked);
  EXPECT_TRUE(rateOff);
  EXPECT_TRUE(endOff);
  EXPECT_EQ(rate, "20.000000");
  EXPECT_EQ(end, "1.950000");
  EXPECT_EQ(framesAfterPick, "40");
  EXPECT_EQ(endAfterPick, "1.950000");
}

TEST_F(FbxToAnimTest, ConvertsAndWritesOnlyWhatSucceeded) {
  const std::string output = m_oDir / "out.anim";
  const std::string badFbx = m_oDir / "bad.fbx";
  // The explicit length of 40 is needed because the literal holds zero bytes that would otherwise
  // end it early; the import cannot read the resulting file.
  vtest::writeFile(badFbx, std::string("Kaydara FBX Binary  \0\x1a\0 not really", 40));
  test_fbx_dialog d;
  d.m_strFbx = m_strFbx;
  d.m_strAnim = m_strReference;
  d.m_strOutput = output;
  dialog_driver drv(kCaption);
  std::string skeletonId, goodLog, badLog, endTimeAfterAnim;
  bool logReadOnly = true;
  std::vector<std::string> bonesListed;
  COLORREF goodColour = 0, badColour = 0;
  std::string outputAfterGood, outputAfterBad;
  int askedBeforeFiles = -1;
  drv.run([&](dialog_driver& dv) {
    // The log is an edit box the user could type into.
    logReadOnly = (GetWindowLongA(dv.item(IDC_FA_LOG), GWL_STYLE) & ES_READONLY) != 0;
    // Convert before both files are chosen does nothing.
    sendClick(dv, IDC_FA_CONVERT);
    // Zero means Convert returned before asking for the output file, because neither input had
    // been chosen.
    askedBeforeFiles = d.m_nOutputAsked;
    sendClick(dv, IDC_FA_PICK_FBX);
    sendClick(dv, IDC_FA_PICK_ANIM);
    skeletonId = dv.text(IDC_FA_SKELETON_ID);
    endTimeAfterAnim = dv.text(IDC_FA_END_TIME);
    // Picking the reference fills the skeleton id and the bone combo from its header and bone
    // table.
    bonesListed = gtest_gui::comboItemTexts(dv.item(IDC_FA_BONES));
    sendClick(dv, IDC_FA_CONVERT);
    goodLog = dv.text(IDC_FA_LOG);
    // The log box's text colour records whether the last conversion succeeded or failed.
    goodColour = d.m_oLogBox.m_nTextColor;
    // Read now, since the next step overwrites the output with "keep".
    outputAfterGood = vtest::readFile(output);
    // Now a file the import cannot read: the output is not touched.
    vtest::writeFile(output, std::string("keep"));
    d.m_strFbx = badFbx;
    sendClick(dv, IDC_FA_PICK_FBX);
    sendClick(dv, IDC_FA_CONVERT);
    badColour = d.m_oLogBox.m_nTextColor;
    badLog = dv.text(IDC_FA_LOG);
    outputAfterBad = vtest::readFile(output);
    dv.click(IDCANCEL);
  });
  d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(askedBeforeFiles, 0);
  EXPECT_EQ(skeletonId, "chain01");
  EXPECT_EQ(bonesListed, (std::vector<std::string>{"bone_0", "bone_1", "bone_2"}));
  EXPECT_EQ(endTimeAfterAnim, "0.100000");
  EXPECT_NE(goodLog.find("Starting new Anim File...."), std::string::npos);
  EXPECT_EQ(goodColour, FBX_TO_ANIM_GOOD_COLOUR);
  EXPECT_EQ(badColour, FBX_TO_ANIM_BAD_COLOUR);
  EXPECT_FALSE(logReadOnly);
  // The log holds the import's lines and nothing of the dialog's own.
  EXPECT_EQ(badLog.find("Nothing written"), std::string::npos) << badLog;
  EXPECT_EQ(outputAfterBad, "keep");
  ASSERT_FALSE(outputAfterGood.empty());
  // The saved good result is put back on disk, because boneNames loads from a path.
  vtest::writeFile(output, outputAfterGood);
  EXPECT_EQ(boneNames(output), (std::vector<std::string>{"bone_0", "bone_1", "bone_2"}));
  // Remembered once, as the last value; the configuration is not saved for it.
  EXPECT_EQ(g_oConfig.getValues(FBX_CONVERTED_FILES), (std::vector<std::string>{toLower(output)}));
  // The path is absent from config.cfg, which shows the list was kept only in memory.
  EXPECT_EQ(vtest::readFile(m_oDir / "config.cfg").find(toLower(output)), std::string::npos);
}

TEST_F(FbxToAnimTest, AReferenceThatCannotBeReadShowsNoMessage) {
  // The fields show what was read: nothing.
  const std::string bad = m_oDir / "bad.anim";
  // Text that is not an ".anim" at all.
  vtest::writeFile(bad, "not an animation");
  test_fbx_dialog d;
  d.m_strAnim = bad;
  dialog_driver drv(kCaption);
  std::string skeletonId, frames;
  drv.run([&](dialog_driver& dv) {
    sendClick(dv, IDC_FA_PICK_ANIM);
    skeletonId = dv.text(IDC_FA_SKELETON_ID);
    frames = dv.text(IDC_FA_FRAMES);
    dv.click(IDCANCEL);
  });
  d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  // An empty shownBoxes() proves the failed read raised no message box.
  EXPECT_TRUE(toolstest::shownBoxes().empty());
  EXPECT_EQ(skeletonId, "");
  EXPECT_EQ(frames, "0");
}

// The dialog's animation is emptied before a reference is read into it: a
// reference cut inside its bone table, picked after a conversion, shows what
// it holds, not the bones and frame count left by the conversion.
TEST_F(FbxToAnimTest, AReferenceIsReadIntoAnEmptiedAnimation) {
  std::string cut = referenceAnim("other01", {{"other_0", -1}, {"other_1", 0}, {"other_2", 1}});
  // Keeps three bytes of "other_1", so the file ends inside the second bone's name and the third
  // bone is missing.
  cut.resize(cut.find("other_1") + 3);
  const std::string cutPath = m_oDir / "cut.anim";
  vtest::writeFile(cutPath, cut);
  test_fbx_dialog d;
  d.m_strFbx = m_strFbx;
  d.m_strAnim = m_strReference;
  d.m_strOutput = m_oDir / "first.anim";
  dialog_driver drv(kCaption);
  std::string framesAfterConvert, skeletonId, frames;
  std::vector<std::string> bones;
  drv.run([&](dialog_driver& dv) {
    sendClick(dv, IDC_FA_PICK_FBX);
    sendClick(dv, IDC_FA_PICK_ANIM);
    sendClick(dv, IDC_FA_CONVERT);
    // A nonzero value here proves the conversion left a frame count in m_poAnimation, which the
    // next pick must clear.
    framesAfterConvert = std::to_string(d.m_poAnimation->m_nFrameCount);
    // The combo is emptied by hand, so the bones read afterwards come only from the second pick.
    SendMessageA(dv.item(IDC_FA_BONES), CB_RESETCONTENT, 0, 0);
    d.m_strAnim = cutPath;
    sendClick(dv, IDC_FA_PICK_ANIM);
    skeletonId = dv.text(IDC_FA_SKELETON_ID);
    frames = dv.text(IDC_FA_FRAMES);
    bones = gtest_gui::comboItemTexts(dv.item(IDC_FA_BONES));
    dv.click(IDCANCEL);
  });
  d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  ASSERT_NE(framesAfterConvert, "0");
  EXPECT_EQ(skeletonId, "other01");
  EXPECT_EQ(frames, "0");
  // Three entries with only the first named: the names past the cut stay empty instead of showing
  // the conversion's bones.
  EXPECT_EQ(bones, (std::vector<std::string>{"other_0", "", ""}));
}

// The FBX file, the reference animation and the output in a folder named
// outside the code page.
TEST_F(FbxToAnimTest, ConvertsUnderUnicodeNames) {
  // The folder is named by entry 1 and the files by entries 0, 2 and 3, so every part of each path
  // lies outside the code page; the reference is a copy of the chain one.
  const std::string folder = m_oDir / vtest::kUnicodeNames[1].m_pszUtf8 + "\\";
  ASSERT_TRUE(vtest::makeDir(folder));
  const std::string fbx = folder + vtest::kUnicodeNames[0].m_pszUtf8 + ".fbx";
  const std::string reference = folder + vtest::kUnicodeNames[2].m_pszUtf8 + ".anim";
  const std::string output = folder + vtest::kUnicodeNames[3].m_pszUtf8 + ".anim";
  writeChainFbx(fbx);
  vtest::writeFile(reference, vtest::readFile(m_strReference));
  test_fbx_dialog d;
  d.m_strFbx = fbx;
  d.m_strAnim = reference;
  d.m_strOutput = output;
  dialog_driver drv(kCaption);
  std::string skeletonId;
  drv.run([&](dialog_driver& dv) {
    sendClick(dv, IDC_FA_PICK_FBX);
    sendClick(dv, IDC_FA_PICK_ANIM);
    skeletonId = dv.text(IDC_FA_SKELETON_ID);
    sendClick(dv, IDC_FA_CONVERT);
    dv.click(IDCANCEL);
  });
  d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(skeletonId, "chain01");
  // Converted under these names, and remembered under the lower-cased path.
  EXPECT_EQ(boneNames(output), (std::vector<std::string>{"bone_0", "bone_1", "bone_2"}));
  EXPECT_EQ(g_oConfig.getValues(FBX_CONVERTED_FILES), (std::vector<std::string>{toLower(output)}));
}

TEST_F(FbxToAnimTest, FieldChecksStopTheConversion) {
  // A null message marks the case that is expected to convert.
  struct field_case {
    std::string skeletonId, frames, rate, end;
    const char* message;  // null: converted
  };
  const field_case cases[] = {
      {"chain01", "40", "abc", "1.95", "The field Framerate is not a valid floating poinLPARAM lParam. Has to xxx.xxxx"},
      {"chain01", "x40", "20", "1.95", "The Frame Count field does not contain a valid integer"},
      {"chain01", "40", "20", "z1.5", "The >>End Time< field does not contain a valid float"},
      {std::string(256, 's'), "40", "20", "1.95", "The Skeleton Id field is too long: at most 255 characters"},
      // A number followed by letters passes; the rate's value is not used.
      {std::string(255, 's'), "40", "30", "1.5e", nullptr},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "converted");
    const std::string output = m_oDir / "fields.anim";
    // Removed first, so an existing file can only come from this case's conversion.
    DeleteFileA(output.c_str());
    {
      // boxes() is guarded by boxLock() and cleared, so shownBoxes() holds only this case's
      // messages.
      std::lock_guard<std::mutex> lock(toolstest::boxLock());
      toolstest::boxes().clear();
    }
    test_fbx_dialog d;
    d.m_strFbx = m_strFbx;
    d.m_strAnim = m_strReference;
    d.m_strOutput = output;
    dialog_driver drv(kCaption);
    drv.run([&](dialog_driver& dv) {
      sendClick(dv, IDC_FA_PICK_FBX);
      sendClick(dv, IDC_FA_PICK_ANIM);
      // Enabled by hand, because these fields are disabled while defaults is checked.
      for (int id : {IDC_FA_FRAMES, IDC_FA_FRAME_RATE, IDC_FA_END_TIME}) EnableWindow(dv.item(id), TRUE);
      setField(dv, IDC_FA_SKELETON_ID, c.skeletonId);
      setField(dv, IDC_FA_FRAMES, c.frames);
      setField(dv, IDC_FA_FRAME_RATE, c.rate);
      setField(dv, IDC_FA_END_TIME, c.end);
      sendClick(dv, IDC_FA_CONVERT);
      dv.click(IDCANCEL);
    });
    d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
    drv.join();
    const auto shown = toolstest::shownBoxes();
    // A failed check shows exactly one "Error!" box, writes nothing and never asks for the output
    // path.
    if (c.message) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].first, c.message);
      EXPECT_EQ(shown[0].second, "Error!");
      EXPECT_FALSE(vtest::fileExists(output));
      EXPECT_EQ(d.m_nOutputAsked, 0);
    } else {
      EXPECT_TRUE(shown.empty());
      std::unique_ptr<anim_file> a(new anim_file());
      ASSERT_TRUE(a->loadAnimation(output)) << getLastError();
      a->close();
      // The rate stays 20 although the field says 30, and the end time of 1.5 comes from "1.5e";
      // the 255-character id is accepted, while 256 characters fail in the case before.
      EXPECT_EQ(a->m_oHeader.m_fFrameRate, 20.0f);
      EXPECT_EQ(a->m_oHeader.m_fEndTime, 1.5f);
      EXPECT_EQ(std::string(a->m_oHeader.m_szSkeletonName), c.skeletonId);
    }
  }
}

TEST_F(FbxToAnimTest, BlenderArmatureBecomesAnAnimOfTheReferenceSkeleton) {
  const std::string blenderFbx = std::string(VANDRAKE_FBX_WORK) + "\\blender_armature.fbx";
  // The test is skipped, not failed, when the Blender fixture is absent.
  if (!vtest::fileExists(blenderFbx)) GTEST_SKIP() << "no Blender fixture (Blender not installed)";
  const std::vector<std::pair<std::string, i32>> bones = {
      {"root", -1}, {"spine", 0}, {"arm_left", 1}, {"arm_right", 1}, {"hand_left", 2}};
  const std::string reference = m_oDir / "armature01.anim";
  vtest::writeFile(reference, referenceAnim("armature01", bones));
  const std::string output = m_oDir / "blender.anim";
  test_fbx_dialog d;
  d.m_strFbx = blenderFbx;
  d.m_strAnim = reference;
  d.m_strOutput = output;
  dialog_driver drv(kCaption);
  drv.run([&](dialog_driver& dv) {
    sendClick(dv, IDC_FA_PICK_FBX);
    sendClick(dv, IDC_FA_PICK_ANIM);
    // The end time of the take, as picking the FBX set it.
    d.m_strFbx = blenderFbx;
    sendClick(dv, IDC_FA_PICK_FBX);
    sendClick(dv, IDC_FA_CONVERT);
    dv.click(IDCANCEL);
  });
  d.createDialogFromParam(nullptr, IDD_FBX_TO_ANIM, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  // The log text is printed on failure to show why the conversion did not succeed.
  EXPECT_EQ(d.m_oLogBox.m_nTextColor, FBX_TO_ANIM_GOOD_COLOUR) << d.m_oLogBox.getTextString();
  std::unique_ptr<anim_file> a(new anim_file());
  ASSERT_TRUE(a->loadAnimation(output)) << getLastError();
  a->close();
  // The output has the reference's five bones, with names and parent indices in the reference's
  // order.
  ASSERT_EQ(a->m_oHeader.m_nBoneCount, bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    EXPECT_EQ(std::string(a->m_oBones[i].m_szName), bones[i].first);
    EXPECT_EQ(a->m_oBones[i].m_nParentIndex, bones[i].second);
  }
  EXPECT_EQ(std::string(a->m_oHeader.m_szSkeletonName), "armature01");
  // 21 frames at 20 fps: 1 s, 20 frames after the pick, end time 0.95 s.
  EXPECT_GT(a->m_nFrameCount, 1u);
  EXPECT_EQ(a->m_oHeader.m_fFrameRate, 20.0f);
}
