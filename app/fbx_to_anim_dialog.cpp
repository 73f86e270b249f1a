/*
 * Converts the animation of a chosen FBX file into an .anim built for a reference .anim's
 * skeleton. The two pickers fill the file combos and the timing fields, and any edit of the frame
 * count recomputes rate and end time through updateTiming. onConvert checks the fields, fills a
 * fresh header in the dialog's single anim_file and hands that object to the FBX import and then
 * to the writer. The same anim_file is also reused by the reference picker, which loads only the
 * header and bones into it, so each handler resets the parts it fills before using them.
 */
#include "app/fbx_to_anim_dialog.h"

#include <cstring>
#include "fbx/fbx_anim_import.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"
#include "resources/tools_ids.h"

namespace {

const char* const kVersionName = "Rome2/Attila/Thrones/WH/WH2";
// One frame lasts 1 / 20 = 0.05 s, which is the step onSelectFbxFile uses when it cuts the FBX
// length into frames.
constexpr f32 kFrameRate = 20.0f;

const std::vector<std::pair<std::string, std::string>> kAnimFilters = {{"ANIM Files (*.anim)", "*.anim"},
                                                                        {"All Files (*.*)", "*.*"}};

// std::stof throws on bad text, and this wrapper turns that into false and leaves out unchanged.
// "1.5abc" parses as 1.5 and returns true, while "" or "abc" return false.
bool parseFloat(const std::string& text, f32& out) {
  try {
    out = std::stof(text);
    return true;
  } catch (...) {
    return false;
  }
}

bool parseInt(const std::string& text, i32& out) {
  try {
    out = std::stoi(text);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Each file dialog gets its own key string, so the three pickers keep separate last locations. The
// one anim_file made here is reused by every load and every conversion.
fbx_to_anim_dialog::fbx_to_anim_dialog()
    : m_oFbxFileBox(dialog_item(this, IDC_FA_FBX_FILES)), m_oAnimFileBox(dialog_item(this, IDC_FA_ANIM_FILES)),
      m_oVersionBox(dialog_item(this, IDC_FA_VERSION)), m_oBoneList(dialog_item(this, IDC_FA_BONES)),
      m_oPickFbxButton(dialog_item(this, IDC_FA_PICK_FBX)), m_oPickAnimButton(dialog_item(this, IDC_FA_PICK_ANIM)),
      m_oConvertButton(dialog_item(this, IDC_FA_CONVERT)), m_oDefaultsCheck(dialog_item(this, IDC_FA_DEFAULTS)),
      m_oMatchEndCheck(dialog_item(this, IDC_FA_MATCH_END)), m_oFramesBox(dialog_item(this, IDC_FA_FRAMES)),
      m_oFrameRateBox(dialog_item(this, IDC_FA_FRAME_RATE)), m_oEndTimeBox(dialog_item(this, IDC_FA_END_TIME)),
      m_oSkeletonIdBox(dialog_item(this, IDC_FA_SKELETON_ID)), m_oLogBox(dialog_item(this, IDC_FA_LOG)),
      m_oFbxDialog("FBX_TO_ANIM_DIALOG__LAST_FBX_DIR"), m_oAnimDialog("FBX_TO_ANIM_DIALOG__LAST_ANIM_DIR"),
      m_oExportDialog("FBX_TO_ANIM_DIALOG__LAST_EXPORT_DIR"), m_poAnimation(new anim_file()) {
  // "Close" (IDCANCEL) ends the dialog.
  m_bEndOnOkCancel = true;
}

fbx_to_anim_dialog::~fbx_to_anim_dialog() = default;

bool fbx_to_anim_dialog::onDialogInit(LPARAM) {
  m_oLogBox.m_bCustomColors = true;
  m_oVersionBox.addItem(kVersionName, 5u);
  // A combo's height includes its drop-down list, so 400 leaves the list room to open.
  m_oVersionBox.m_oCombo.setHeight(400);
  m_oVersionBox.setHeight(400);
  m_oVersionBox.selectItem(5u);
  // The frame count is typed only while "use defaults" is off; rate and end
  // time always follow from it.
  m_oDefaultsCheck.m_bActiveWhenChecked = false;
  m_oDefaultsCheck.addLinkedControl(&m_oFramesBox);
  m_oFrameRateBox.disable();
  m_oEndTimeBox.disable();
  m_oDefaultsCheck.check();
  return true;
}

bool fbx_to_anim_dialog::onInitHandlers() {
  window::addNotifyHandler(&m_oPickFbxButton, BN_CLICKED, this, &fbx_to_anim_dialog::onSelectFbxFile);
  window::addNotifyHandler(&m_oPickAnimButton, BN_CLICKED, this, &fbx_to_anim_dialog::onSelectAnimFile);
  window::addNotifyHandler(&m_oConvertButton, BN_CLICKED, this, &fbx_to_anim_dialog::onConvert);
  window::addNotifyHandler(&m_oFramesBox, EN_CHANGE, this, &fbx_to_anim_dialog::updateTiming);
  return true;
}

// Typing 41 gives rate 20 and end time (1 / 20) * 40 = 2.0 s, and a count of 1 gives 0 s. Text
// that getTextInt rejects leaves the stored timing and both other fields as they were.
long long fbx_to_anim_dialog::updateTiming(window_message*) {
  int n = 0;
  if (!m_oFramesBox.getTextInt(n)) return 0;
  m_nFrameCount = n;
  m_fFrameRate = kFrameRate;
  m_oFrameRateBox.setText(m_fFrameRate);
  m_fEndTime = (1.0f / kFrameRate) * static_cast<f32>(m_nFrameCount - 1);
  m_oEndTimeBox.setText(m_fEndTime);
  return 1;
}

bool fbx_to_anim_dialog::chooseFbxFile(std::string& path) {
  if (!m_oFbxDialog.openFile(this, "Select .fbx file", {{"fbx Files (*.fbx)", "*.fbx"}, {"All Files (*.*)", "*.*"}}))
    return false;
  path = m_oFbxDialog.m_strLastPath;
  return !path.empty();
}

bool fbx_to_anim_dialog::chooseAnimFile(std::string& path) {
  if (!m_oAnimDialog.openFile(this, "Select .ANIM file", kAnimFilters)) return false;
  path = m_oAnimDialog.m_strLastPath;
  return !path.empty();
}

bool fbx_to_anim_dialog::chooseOutputFile(std::string& path) {
  if (!m_oExportDialog.saveFileWithFilters(this, "Select .ANIM file", kAnimFilters)) return false;
  path = m_oExportDialog.m_strFilePath;
  return !path.empty();
}

void fbx_to_anim_dialog::addPickedFile(combo_box_ex<std::string>& oBox, const std::string& path) {
  oBox.addItem(getFileNameFromPath(path).c_str(), path);
  oBox.selectItem(path);
}

// The third value of the span is taken as the FBX length and truncated to whole 0.05 s frames. For
// example, 2.47 s gives 49.4, so 49 frames and an end time of 2.45 s. The frame box is written
// last, so its change notification reruns updateTiming, which sets the end time to (49 - 1) / 20 =
// 2.4 s.
long long fbx_to_anim_dialog::onSelectFbxFile(window_message*) {
  std::string path;
  if (!chooseFbxFile(path)) return 0;
  addPickedFile(m_oFbxFileBox, path);
  f32 span[3] = {0, 0, 0};
  getFbxAnimTimeSpan(path, span);
  m_fEndTime = span[2];
  m_fFrameRate = kFrameRate;
  m_nFrameCount = static_cast<i32>(static_cast<f64>(m_fEndTime) / 0.05);
  m_fEndTime = static_cast<f32>(m_nFrameCount) * 0.05f;
  m_oFrameRateBox.setText(m_fFrameRate);
  m_oEndTimeBox.setText(m_fEndTime);
  // Runs updateTiming through the field's change notification.
  m_oFramesBox.setText(m_nFrameCount);
  return 1;
}

// Only the reference's header and bone table are loaded, and the shared anim_file is closed before
// the reset and again after loading. Its skeleton name, frame count, rate and end time then go
// into the fields.
long long fbx_to_anim_dialog::onSelectAnimFile(window_message*) {
  std::string path;
  if (!chooseAnimFile(path)) return 0;
  addPickedFile(m_oAnimFileBox, path);
  anim_file& a = *m_poAnimation;
  a.close();
  a.reset();
  a.loadHeaderAndBones(path);
  a.close();
  m_oSkeletonIdBox.setText(std::string(a.m_oHeader.m_szSkeletonName));
  // Setting the frame count runs updateTiming, which overwrites the rate and end time. The two
  // lines after this one put the header's own values back, so their order matters.
  m_oFramesBox.setText(static_cast<int>(a.m_nFrameCount));
  m_oFrameRateBox.setText(a.m_oHeader.m_fFrameRate);
  m_oEndTimeBox.setText(a.m_oHeader.m_fEndTime);
  for (u32 i = 0; i < a.m_oHeader.m_nBoneCount && i < ANIM_MAX_BONES; ++i)
    m_oBoneList.addItem(a.m_oBones[i].m_szName, static_cast<LPARAM>(i), -1);
  return 1;
}

// The text is taken out, the box is emptied, the colour is changed and the text is put back, so
// the whole log is redrawn in the new colour. EM_SCROLLCARET then brings the caret back into view.
void fbx_to_anim_dialog::paintLog(COLORREF colour) {
  const std::string text = m_oLogBox.getTextString();
  setWindowTextUtf8(m_oLogBox.getHWND(), "");
  // An edit box leaves its colours to the system until told otherwise; the
  // log's text then takes the colour set here.
  m_oLogBox.setDefaultColors(false);
  m_oLogBox.setColors(colour);
  UpdateWindow(m_oLogBox.getHWND());
  setWindowTextUtf8(m_oLogBox.getHWND(), text);
  SendMessageA(m_oLogBox.getHWND(), EM_SCROLLCARET, 0, 0);
}

long long fbx_to_anim_dialog::onConvert(window_message*) {
  const std::string fbxPath = m_oFbxFileBox.getSelectedItem();
  const std::string referencePath = m_oAnimFileBox.getSelectedItem();
  const unsigned version = m_oVersionBox.getSelectedItem();
  if (fbxPath.empty() || referencePath.empty()) return 0;

  anim_file& a = *m_poAnimation;
  // The index is replaced with an empty one before loading, so names from an earlier reference are
  // not carried over. This happens before the fields are checked, so it runs even when validation
  // fails.
  a.m_oBoneNameIndex = bone_name_index();
  a.m_oBoneNameIndex.loadFromAnimFile(referencePath);

  // The fields, each checked as a number; the frame rate must be one but is
  // not used: the animation is written at 20 frames per second.
  const std::string skeletonId = m_oSkeletonIdBox.getTextString();
  f32 frameRate = 0, endTime = 0;
  i32 frames = 0;
  const char* problem = nullptr;
  if (!parseFloat(m_oFrameRateBox.getTextString(), frameRate))
    problem = "The field Framerate is not a valid floating poinLPARAM lParam. Has to xxx.xxxx";
  else if (!parseInt(m_oFramesBox.getTextString(), frames))
    problem = "The Frame Count field does not contain a valid integer";
  else if (!parseFloat(m_oEndTimeBox.getTextString(), endTime))
    problem = "The >>End Time< field does not contain a valid float";
  else if (skeletonId.size() >= ANIM_NAME_SIZE)
    problem = "The Skeleton Id field is too long: at most 255 characters";
  // The checks stop at the first failure, so only one problem is reported at a time, and no output
  // file is asked for.
  if (problem) {
    showErrorMessage(problem, "Error!");
    return 0;
  }

  std::string outputPath;
  if (!chooseOutputFile(outputPath)) return 0;

  // A new animation header for the reference skeleton.
  a.m_poLogBox = &m_oLogBox;
  m_oLogBox.appendLine("Starting new Anim File....\r\n");
  a.m_oHeader = ANIM_HEADER();
  a.m_oHeader.m_nUnknown = 1;
  a.m_vecBoneLinks.clear();
  memcpy(a.m_oHeader.m_szSkeletonName, skeletonId.data(), skeletonId.size());
  a.m_oHeader.m_nSkeletonNameLength = static_cast<u16>(skeletonId.size());
  a.m_oHeader.m_fFrameRate = kFrameRate;
  a.m_oHeader.m_fEndTime = endTime;
  // The bone count and both track counts come from the reference's name list, one translation and
  // one rotation track per bone. For example, 70 names give 70, 70 and 70.
  const u32 nBones = static_cast<u32>(a.m_oBoneNameIndex.m_vecNames.size());
  a.m_oHeader.m_nBoneCount = nBones;
  a.m_nTranslationTrackCount = nBones;
  a.m_nRotationTrackCount = nBones;

  // Only a converted animation is written: a failed conversion leaves the
  // chosen file as it was.
  const bool converted = a.importFromFbx(fbxPath);
  const bool saved = converted && a.saveToDisk(version, outputPath);
  // The log pointer is cleared as soon as the import and the save are done, so the anim_file keeps
  // no pointer into the dialog.
  a.m_poLogBox = nullptr;
  paintLog(saved ? FBX_TO_ANIM_GOOD_COLOUR : FBX_TO_ANIM_BAD_COLOUR);
  // Remembered as the last converted file; the configuration reaches the
  // disk with its next save.
  if (saved) g_oConfig.addValues(FBX_CONVERTED_FILES, {outputPath}, false);
  return 1;
}
