/*
 * Fills and edits the file-information child dialog and the two info panels of the main window.
 * showFileInfo writes the model's path, version, game and skeleton id and empties the alpha combo.
 * showGroupInfo then refills the alpha and mask combos for one LOD and group and stores that pair.
 * setAlphaFlag later writes the chosen flag into that group through the pointer-to-pointer given
 * at construction. m_bFilling is raised around each programmatic fill so the selection handler
 * ignores the dialog's own changes.
 */
#include "app/file_info_dialog.h"
#include "foundation/helpers.h"
#include "foundation/wide_path.h"
#include "formats/rmv2_tables.h"

namespace {
constexpr COLORREF kInfoBackground = 0xEBDCDC;

const std::pair<const char*, unsigned> kAlphaItems[] = {
    {"Alpha Off", ALPHA_OFF}, {"Alpha On", ALPHA_ON}, {"Metal/Reflections", ALPHA_METAL},
    {"UNKNOWN!", ALPHA_UNKNOWN}, {"0x40000000", ALPHA_0X40000000}};
}  // namespace

// Format 2 and every value above 5 share the unknown text.
const char* getVertexFormatDescription(unsigned format) {
  switch (format) {
  case 0: return "\"Default\" (static)";
  case 1: return "\"Collision\" (internal)";
  case 2: return "(unknown format)";
  case 3: return "\"Weighted\" (2 weights/verrtx))";
  case 4: return "\"Cinematic\" (4 weights/vertex)";
  case 5: return "\"Grass\" (internal)";
  default: return "(unknown format)";
  }
}

// ---------------------------------------------------------------- file_info_dialog_child

file_info_dialog_child::file_info_dialog_child(rmv2_file** ppoModel)
    : m_ppoModel(ppoModel),
      m_oPath(dialog_item(this, IDC_INFO_PATH)),
      m_oShowButton(dialog_item(this, IDC_INFO_SHOW)),
      m_oVersion(dialog_item(this, IDC_INFO_VERSION)),
      m_oGame(dialog_item(this, IDC_INFO_GAME)),
      m_oSkeletonId(dialog_item(this, IDC_INFO_SKELETON)),
      m_oFormatText(dialog_item(this, IDC_INFO_FORMAT_TEXT)),
      m_oFormat(dialog_item(this, IDC_INFO_FORMAT)),
      m_oAlphaCombo(dialog_item(this, IDC_INFO_ALPHA)),
      m_oToAllButton(dialog_item(this, IDC_INFO_TO_ALL)),
      m_oLodGroup(dialog_item(this, IDC_INFO_LOD_GROUP)),
      m_oGroupName(dialog_item(this, IDC_INFO_GROUP_NAME)),
      m_oMaskCombo(dialog_item(this, IDC_INFO_MASK)) {
  m_nTemplateId = 169;
}

// Each call deletes the box's previous brush before making a new one. This is why showFileInfo can
// reapply it on every fill without piling up brushes.
void setInfoBackground(edit_box& box) {
  box.m_bCustomColors = true;
  box.m_nBackColor = kInfoBackground;
  if (box.m_hBackBrush) DeleteObject(box.m_hBackBrush);
  box.m_hBackBrush = CreateSolidBrush(kInfoBackground);
}

// Routing the alpha combo's CBN_SELCHANGE to setAlphaFlag is the reason each programmatic
// selection elsewhere is wrapped in m_bFilling.
bool file_info_dialog_child::onCreated() {
  for (edit_box* b : {&m_oPath, &m_oVersion, &m_oGame, &m_oSkeletonId}) setInfoBackground(*b);
  window::addNotifyHandler<file_info_dialog_child>(&m_oShowButton, BN_CLICKED, this,
                                                   &file_info_dialog_child::openModelFolder);
  window::addNotifyHandler<file_info_dialog_child>(&m_oToAllButton, BN_CLICKED, this,
                                                   &file_info_dialog_child::copyAlphaFlagToAllGroups);
  window::addNotifyHandler<file_info_dialog_child>(&m_oAlphaCombo, CBN_SELCHANGE, this,
                                                   &file_info_dialog_child::setAlphaFlag);
  return false;
}

// Enabled, the dialog gives its controls back the states they had when it
// was disabled; disabled, it locks them. A dialog disabled already keeps the
// states it remembered: locking again would remember its controls as locked.
bool file_info_dialog_child::enable() {
  // EnableWindow returns nonzero when the window was disabled before the call, so r is true only
  // when this call actually re-enabled it.
  const bool r = EnableWindow(m_hWnd, TRUE) != FALSE;
  restoreChildren();
  return r;
}

bool file_info_dialog_child::disable() {
  m_bWasEnabled = IsWindowEnabled(m_hWnd) != FALSE;
  // For the same reason, r is true here when the window was already disabled. In that case
  // m_bWasEnabled is false and the children are left as they are.
  const bool r = EnableWindow(m_hWnd, FALSE) != FALSE;
  if (m_bWasEnabled) setChildrenLocked(true);
  return r;
}

// The folder is stored before the validity check, so the Show button also opens the folder of a
// model that is not valid. The fields are written only for a valid model.
void file_info_dialog_child::showFileInfo(rmv2_file* poModel) {
  if (!poModel) return;
  m_strModelFolder = getPathDirectory(poModel->m_strPath);
  if (!poModel->m_bValid) return;
  m_bFilling = true;
  for (edit_box* b : {&m_oPath, &m_oVersion, &m_oGame, &m_oSkeletonId}) setInfoBackground(*b);
  m_oPath.setText(std::string(" ... "));
  m_oVersion.setText(std::string("..."));
  m_oGame.setText(std::string("..."));
  m_oSkeletonId.setText(std::string("..."));
  // The combo is only emptied here, and showGroupInfo adds the five alpha entries. showGroupInfo
  // therefore has to follow this call, or the entries appear twice.
  SendMessageA(m_oAlphaCombo.m_hWnd, CB_RESETCONTENT, 0, 0);
  m_oGame.setText(std::string(getGameVersionText(poModel->getVersion())));
  m_oPath.setText(poModel->m_strPath);
  m_oVersion.setText(std::to_string(poModel->getVersion()));
  m_oSkeletonId.setText(poModel->getSkeletonId());
  m_bFilling = false;
}

// Negative indices, a null group, or a LOD or group past the model's counts return early. Those
// cases leave the fields and the stored pair unchanged, so with 2 LODs, lod 2 is refused.
void file_info_dialog_child::showGroupInfo(rmv2_file* poModel, int lod, int group) {
  if (!poModel || lod < 0 || group < 0) return;
  RMV2_GROUP_HEADER* g = poModel->getGroup(static_cast<u32>(lod), static_cast<u32>(group));
  if (!g || static_cast<u32>(lod) >= poModel->getLodCount() ||
      static_cast<u32>(group) >= poModel->getGroupCount(static_cast<u32>(lod)))
    return;
  m_bFilling = true;
  // The stored pair tells setAlphaFlag which group the combo edits. m_nLod stays -1 until a group
  // is first shown, and setAlphaFlag takes -1 as "no group".
  m_nLod = lod;
  m_nGroup = group;
  m_oGroupName.setText(std::string(g->m_oGroupName.getText()));
  m_oFormat.setText(std::to_string(g->m_nVertexFormat));
  m_oFormatText.setText(std::string(getVertexFormatDescription(g->m_nVertexFormat)));
  // Lod 1 and group 3 are shown as L(1)G(3).
  m_oLodGroup.setText("L(" + std::to_string(lod) + ")G(" + std::to_string(group) + ")");

  SendMessageA(m_oMaskCombo.m_hWnd, CB_RESETCONTENT, 0, 0);
  m_oMaskCombo.addItem(std::to_string(g->m_oTrailingWord.m_nValue).c_str(), g->m_oTrailingWord.m_nValue);
  m_oMaskCombo.selectItem(g->m_oTrailingWord.m_nValue);

  // The alpha box was emptied by showFileInfo.
  for (const auto& it : kAlphaItems) m_oAlphaCombo.addItem(it.first, it.second);
  // A flag of no listed value shows as unknown, and so does a word in that
  // place that is no flag, whatever its value.
  const unsigned v = g->m_oAlphaFlag.m_nValue;
  // findItem is negative for a value not among the five entries, so a flag of 7 selects UNKNOWN!.
  if (!g->m_oAlphaFlag.m_bIsFlag || m_oAlphaCombo.findItem(v) < 0)
    m_oAlphaCombo.selectItem(ALPHA_UNKNOWN);
  else
    m_oAlphaCombo.selectItem(v);
  m_bFilling = false;
}

// The value is written through m_pValue straight into the model's group header. m_fnOnEdited runs
// only when the value really changes, so reselecting the current entry raises no edit.
long long file_info_dialog_child::setAlphaFlag(window_message*) {
  rmv2_file* m = model();
  if (m_bFilling || !m || m_nLod < 0) return 0;
  RMV2_GROUP_HEADER* g = m->getGroup(static_cast<u32>(m_nLod), static_cast<u32>(m_nGroup));
  if (!g) return 0;
  // A word that is no flag is other data: it takes no flag value, and the
  // box goes back to what the file holds there.
  if (!g->m_oAlphaFlag.m_bIsFlag) {
    m_bFilling = true;
    m_oAlphaCombo.selectItem(ALPHA_UNKNOWN);
    m_bFilling = false;
    return 0;
  }
  const unsigned v = m_oAlphaCombo.getSelectedItem();
  if (*g->m_oAlphaFlag.m_pValue == v) return 0;
  *g->m_oAlphaFlag.m_pValue = v;
  if (m_fnOnEdited) m_fnOnEdited();
  return 0;
}

// This needs a loaded model and a Yes answer. m_fnOnEdited fires once at the end, not once per
// group. For example, 3 LODs of 4 flag groups with 2 already at the value change 10 groups and
// raise one notification.
long long file_info_dialog_child::copyAlphaFlagToAllGroups(window_message*) {
  rmv2_file* m = model();
  if (!m || !m->m_bLoaded) return 0;
  if (messageBoxUtf8(m_hWnd, "This will copy the the selected alpha flag value to all groups in all LODs, continue?",
                       "Copy alpha flag value", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 0;
  // This can be ALPHA_UNKNOWN (5) when the shown group had an unlisted flag, and it is then
  // written like any other value.
  const unsigned v = m_oAlphaCombo.getSelectedItem();
  bool changed = false;
  for (u32 l = 0; l < m->getLodCount(); ++l)
    for (u32 gi = 0; gi < m->getGroupCount(l); ++gi) {
      RMV2_GROUP_HEADER* g = m->getGroup(l, gi);
      // Only real flags: other data in that place keeps its bytes.
      if (!g || !g->m_oAlphaFlag.m_bIsFlag || *g->m_oAlphaFlag.m_pValue == v) continue;
      *g->m_oAlphaFlag.m_pValue = v;
      changed = true;
    }
  if (changed && m_fnOnEdited) m_fnOnEdited();
  return 0;
}

long long file_info_dialog_child::openModelFolder(window_message*) {
  if (m_strModelFolder.empty()) return 0;
  runWindowsProgram("explorer.exe", m_strModelFolder);
  return 0;
}

// ---------------------------------------------------------------- panels kept by the main window

bool file_info_control::onCreated() {
  m_oGroupBox.createControl(this, "File Info: ", 0, WS_CHILD | BS_GROUPBOX, 0, 10, 10, 380, 220);
  m_aEdits[0].createControl(this, "...", 0, WS_CHILD, 125, 35, 35, 20);
  m_aEdits[0].createLabel("Format Version: ", 1, 0, 0, 0);
  m_aEdits[1].createControl(this, "...", 0, WS_CHILD, 225, 35, 150, 20);
  m_aEdits[1].createLabel("Used in: ", 1, 0, 0, 0);
  m_aEdits[2].createControl(this, "...", 0, WS_CHILD, 25, 80, 350, 20);
  m_aEdits[2].createLabel("Skeleton Id String:", 2, 0, 0, 0);
  for (int i = 0; i < 3; ++i) setInfoBackground(m_aEdits[i]);
  return true;
}

void file_info_control::showDots() {
  for (int i = 0; i < 3; ++i)
    if (m_aEdits[i].m_hWnd) setWindowTextUtf8(m_aEdits[i].m_hWnd, "...");
}

bool group_info_control::onCreated() {
  // The material's id, the vertex format's number, the group's and the
  // shader's names, each labelled on its left; then the box around them.
  struct field {
    int edit;
    const char* label;
  };
  const field fields[] = {{0, "Material String - and Id Number: "},
                          {4, "Vertex Format - and Id #"},
                          {2, "Group name:"},
                          {3, "Shader Name:"}};
  // The rows start at y 30 and step by 22, so they sit at 30, 52, 74 and 96.
  int y = 30;
  for (const field& f : fields) {
    m_aEdits[f.edit].createControl(this, m_aTexts[f.edit].c_str(), 0, WS_CHILD, 200, y, 170, 20);
    m_aEdits[f.edit].createLabel(f.label, 1, 0, 0, 0);
    y += 22;
  }
  m_oGroupBox.createControl(this, "Group Info:", 0, WS_CHILD | BS_GROUPBOX, 0, 10, 10, 380, 120);
  return true;
}

// The fields are cleared first, so a null model or one without groups leaves every field empty. A
// material id missing from g_oMaterialNames shows <UNKNOWN>.
void group_info_control::showGroup(rmv2_file* poModel) {
  clearFields();
  if (!poModel || poModel->getLodCount() == 0 || poModel->getGroupCount(0) == 0) return;
  RMV2_GROUP_HEADER* g = poModel->getGroup(0, 0);
  if (!g) return;
  auto it = g_oMaterialNames.find(static_cast<i32>(g->m_nMaterialId));
  m_aTexts[0] = std::to_string(g->m_nMaterialId);
  m_aTexts[1] = it == g_oMaterialNames.end() ? "<UNKNOWN>" : it->second;
  m_aTexts[2] = g->m_oGroupName.getText();
  m_aTexts[3] = g->m_oShaderName.getText();
  m_aTexts[4] = std::to_string(g->m_nVertexFormat);
  const u16 f = g->m_nVertexFormat;
  // Only formats 0, 3 and 4 get a name here; format 5, for example, leaves the text empty.
  m_aTexts[5] = f == 0 ? "Default" : f == 3 ? "Weighted" : f == 4 ? "Cinematic" : "";
  for (int i = 0; i < 7; ++i)
    if (m_aEdits[i].m_hWnd) setWindowTextUtf8(m_aEdits[i].m_hWnd, m_aTexts[i]);
}

// Both the stored text and any existing window are emptied, so an edit created later also starts
// blank.
void group_info_control::clearFields() {
  for (int i = 0; i < 7; ++i) {
    m_aTexts[i].clear();
    if (m_aEdits[i].m_hWnd) setWindowTextUtf8(m_aEdits[i].m_hWnd, "");
  }
}
