// Editing texture paths, the texture preview, clearing the fields, saving,
// patching, Copy and the DDS extraction buttons.
#include <algorithm>
#include <cstring>
#include "app/app_info.h"
#include "app/main_window.h"
#include "app/model_edits.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/wide_path.h"
#include "formats/rmv2_file.h"
#include "formats/rmv2_tables.h"
#include "gui/main_process.h"

// ---------------------------------------------------------------- fields

std::string main_window::fieldPath(int k) {
  if (k < 0 || k >= TEXTURE_FIELD_COUNT) return std::string();
  return m_oTexturePanel.m_aFields[k].getPath();
}

RMV2_TEXTURE* main_window::selectedTexture(int k) {
  // A model that could not be read is still the window's model: only the
  // groups its reading got to have textures.
  if (!m_poRMV2File || k < 0 || k >= TEXTURE_FIELD_COUNT) return nullptr;
  RMV2_GROUP_HEADER* g = m_poRMV2File->getGroup(static_cast<u32>(m_oSelector.m_nLod), static_cast<u32>(m_oSelector.m_nGroup));
  if (!g || static_cast<u32>(k) >= g->m_nTextureCount || static_cast<u32>(m_oSelector.m_nLod) >= m_poRMV2File->getLodCount() ||
      static_cast<u32>(m_oSelector.m_nGroup) >= m_poRMV2File->getGroupCount(static_cast<u32>(m_oSelector.m_nLod)))
    return nullptr;
  return g->m_poTextures[k];
}

long long main_window::onTextureFieldEdit(window_message* poMessage) {
  if (m_nProgramEdits > 0 || !poMessage) return 0;
  const long long k = poMessage->m_oFilter.m_nFirst;
  if (RMV2_TEXTURE* t = selectedTexture(static_cast<int>(k))) setTexturePath(*m_poRMV2File, *t, fieldPath(static_cast<int>(k)));
  return 0;
}

long long main_window::onTextureOpenDds(window_message* poMessage) {
  if (!poMessage) return 1;
  const long long k = poMessage->m_oFilter.m_nFirst;
  if (k < 0 || k >= TEXTURE_FIELD_COUNT) return 1;
  file_dialog d;
  if (!d.openMultiple(this, "Choose DDS G", " Texture Files (*.dds)\0*.dds\0All Files (*.*)\0*.*\0")) return 1;
  texture_field& f = m_oTexturePanel.m_aFields[k];
  f.m_oFileNameBox.setText(getFileNameFromPath(d.m_strFilePath));
  if (RMV2_TEXTURE* t = selectedTexture(static_cast<int>(k))) {
    setTexturePath(*m_poRMV2File, *t, fieldPath(static_cast<int>(k)));
    m_bEdited = true;
    updateTitle();
  }
  m_aTextureFolders[static_cast<size_t>(k)] = getPathDirectory(d.m_strFilePath);
  updateTexturePreview();
  return 1;
}

// The edited mark stays as it is; closing or opening another model still asks
// about what this changed.
long long main_window::onFillAllLodsInGroup(window_message*) {
  if (!m_poRMV2File) return 0;
  const u32 group = static_cast<u32>(m_oSelector.m_nGroup);
  for (u32 lod = 0; lod < m_poRMV2File->getLodCount(); ++lod) {
    if (group >= m_poRMV2File->getGroupCount(lod)) continue;
    RMV2_GROUP_HEADER* g = m_poRMV2File->getGroup(lod, group);
    if (!g) continue;
    for (u32 t = 0; t < g->m_nTextureCount && t < TEXTURE_FIELD_COUNT; ++t) {
      RMV2_TEXTURE* poTexture = g->m_poTextures[t];
      const std::string path = fieldPath(static_cast<int>(t));
      if (!poTexture || poTexture->m_oPath.getText() == path) continue;
      setTexturePath(*m_poRMV2File, *poTexture, path);
      m_bUnmarkedEdits = true;
    }
  }
  return 0;
}

void main_window::onLodGroupSelected(int lod, int group) {
  // A model that could not be read is still the window's model: the panels
  // show what it has read (nothing of a LOD or group it lacks). After an FBX
  // file there is none.
  if (!m_poRMV2File) return;
  program_edit_scope scope(*this);
  m_oTexturePanel.fillFromGroup(m_poRMV2File, static_cast<unsigned>(lod), static_cast<unsigned>(group));
  m_oFileInfo.showFileInfo(m_poRMV2File);
  m_oFileInfo.showGroupInfo(m_poRMV2File, lod, group);
}

void main_window::updateTexturePreview() {
  auto fileNameOf = [this](int k) {
    return k < 0 ? std::string() : std::string(m_oTexturePanel.m_aFields[k].m_oFileNameBox.readText());
  };
  auto folderOf = [this](int k) { return k < 0 ? std::string() : m_aTextureFolders[static_cast<size_t>(k)]; };
  if (m_oTexturePanel.findFieldByType(27) < 0) {
    const unsigned slots[4] = {0, 1, 2, 4};
    const unsigned types[4] = {0, 1, 11, 12};
    for (int i = 0; i < 4; ++i)
      m_oView.setTextureSlot(slots[i], fileNameOf(m_oTexturePanel.findFieldByType(types[i])), std::string());
  } else {
    const unsigned types[3] = {27, 1, 29};
    for (unsigned i = 0; i < 3; ++i) {
      const int k = m_oTexturePanel.findFieldByType(types[i]);
      m_oView.setTextureSlot(i, fileNameOf(k), folderOf(k));
    }
  }
}

bool main_window::resetFields() {
  program_edit_scope scope(*this);
  for (texture_field& f : m_oTexturePanel.m_aFields) {
    f.m_oTypeCombo.selectByData(TEXTURE_TYPE_NONE);
    f.m_oFolderBox.setText(std::string("..."));
    f.m_oFileNameBox.setText(std::string("..."));
    f.setLocked(1, true);
  }
  for (check_box_group* g : {&m_oTexturePanel.m_oUnlockGroup, &m_oTexturePanel.m_oSecondGroup}) {
    g->m_oCheckedProperty.set(false);
    g->setEnabled(false, true);
  }
  SendMessageA(m_oSelector.m_oLodCombo.m_hWnd, CB_RESETCONTENT, 0, 0);
  SendMessageA(m_oSelector.m_oGroupCombo.m_hWnd, CB_RESETCONTENT, 0, 0);
  m_oView.clearTextureSlots();
  for (std::string& s : m_aTextureFolders) s.clear();
  m_oGroupInfoPanel.clearFields();
  m_oFileInfoPanel.showDots();
  m_oRenderButton.setEnabled(false, true);
  setModelItemsEnabled(false);
  m_oTexturePanel.m_oExtractButton.setEnabled(false, true);
  m_oTexturePanel.m_oSelectDirButton.setEnabled(false, true);
  m_oTexturePanel.m_oOpenDirButton.setEnabled(false, true);
  m_oFileInfo.disable();
  return true;
}

// ---------------------------------------------------------------- saving

bool main_window::hasUnsavedEdits() const { return hasModel() && (m_bEdited || m_bUnmarkedEdits); }

bool main_window::askToSaveEdits() {
  if (!hasUnsavedEdits()) return true;
  // One question at a time: a second close while it is asked waits for it.
  if (m_bAsking) return false;
  m_bAsking = true;
  const std::string name = getFileNameFromPath(m_poRMV2File->m_strPath);
  const int answer = messageBoxUtf8(m_hWnd, "Save the changes to " + name + " before closing it?", g_strAppName,
                                    MB_YESNOCANCEL | MB_ICONWARNING);
  m_bAsking = false;
  if (answer == IDNO) return true;
  if (answer != IDYES) return false;
  return saveFile(m_poRMV2File->m_strPath);
}

namespace {
// A read-only file is never replaced: Windows refuses it, while Wine would
// replace it and clear its flag.
bool isReadOnlyFile(const std::string& path) {
  const DWORD attr = getPathAttributes(path);
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY) && (attr & FILE_ATTRIBUTE_READONLY);
}
}  // namespace

bool main_window::saveFile(const std::string& path) {
  if (!m_poRMV2File) return false;
  if (isReadOnlyFile(path)) {
    showError("Cannot save: " + path + " is read-only.\r\nThe file was not changed. Save it under another name "
              "(Save As...), or clear its read-only attribute first.");
    return false;
  }
  // The texture paths and alpha flags of every group that has textures go
  // into the file bytes; a group without textures keeps its flag as read.
  m_poRMV2File->writeBackEdits();
  if (!m_poRMV2File->saveToDisk(path)) {
    showError(getLastError());
    return false;
  }
  m_bEdited = false;
  m_bUnmarkedEdits = false;
  updateTitle();
  return true;
}

long long main_window::onFileSave(window_message*) {
  if (!hasModel()) return 0;
  saveFile(m_poRMV2File->m_strPath);
  return 1;
}

long long main_window::onFileSaveAs(window_message*) {
  if (!hasModel()) return 0;
  m_oOpenDialog.m_strInitialFile = m_poRMV2File->m_strBaseName;
  if (m_oOpenDialog.saveFile(this, "Save .rigid_model_v2 File",
                             "RMV2 Files (*.rigid_model_v2)\0*.rigid_model_v2\0All Files (*.*)\0*.*\0") &&
      !m_oOpenDialog.m_strFilePath.empty())
    saveFile(m_oOpenDialog.m_strFilePath);
  return 1;
}

long long main_window::onPatchToVersion7(window_message*) {
  // The patch itself refuses a model it could not read and a read-only
  // target; neither is reported.
  if (!m_poRMV2File) return 0;
  const u32 version = m_poRMV2File->getVersion();
  if (version < 7) {
    file_dialog d;
    if (!d.saveFileWithFilters(this, "Save Patched RigidModel File",
                               {{"Rigid Model v2 Files (*.rigid_model_v2)", "*.rigid_model_v2"}, {"All File (*.*", "*.*"}}) ||
        d.m_strFilePath.empty())
      return 0;
    m_poRMV2File->patchToVersion7(d.m_strFilePath);
    return 1;
  }
  const char* text = version == 7   ? "This RigidModel file is already version 7!"
                     : version == 8 ? "This RigidModel file is version 8 (Three Kingdoms), and cannot be patched!"
                                    : "";
  messageBoxUtf8(g_oNullWindow.m_hWnd, text, "Invalid Operation Requested!", MB_ICONERROR);
  return 0;
}

long long main_window::onReset(window_message*) {
  if (!hasModel()) return 0;
  if (messageBoxUtf8(m_hWnd, "Are you sure you want to clear all fields?", "Clear", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 0;
  return resetFields();
}

long long main_window::onCopy(window_message*) {
  if (!hasModel()) return 0;
  if (!OpenClipboard(m_hWnd)) return 0;
  // The selection counts characters of the box's UTF-16 text: it is taken
  // from that text, and the clipboard gets it as UTF-16 too.
  edit_box& box = m_oTexturePanel.m_aFields[0].m_oFileNameBox;
  DWORD start = 0, end = 0;
  SendMessageW(box.m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  std::wstring text(static_cast<size_t>(std::max(GetWindowTextLengthW(box.m_hWnd), 0)) + 1, L'\0');
  text.resize(static_cast<size_t>(std::max(GetWindowTextW(box.m_hWnd, &text[0], static_cast<int>(text.size())), 0)));
  if (end > text.size()) end = static_cast<DWORD>(text.size());
  if (start > end) start = end;
  const std::wstring selected = text.substr(start, end - start);
  const std::string copy = wideToUtf8(selected.c_str());
  m_vecCopyBuffer.assign(copy.begin(), copy.end());
  m_vecCopyBuffer.push_back(0);
  EmptyClipboard();
  const size_t nBytes = (selected.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, nBytes)) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, selected.c_str(), nBytes);
      GlobalUnlock(mem);
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
  return 1;
}

// ---------------------------------------------------------------- DDS files

long long main_window::onExtractDds(window_message*) {
  // After a failed open the texture set is still the one of the model read
  // before.
  if (!m_poRMV2File) return 0;
  std::string folder = m_strOutputFolder.empty() ? getPathDirectoryCStr(m_poRMV2File->m_strPath.c_str()) : m_strOutputFolder;
  button& b = m_oTexturePanel.m_oExtractButton;
  b.setText(std::string("Searching.."));
  b.setEnabled(false, true);
  // The texture set collected when the model was opened.
  m_oTextures.extractDdsFiles(folder);
  b.setText(std::string("Extract DDS"));
  b.setEnabled(true, true);
  return 1;
}

long long main_window::onSelectFolder(window_message*) {
  file_dialog d;
  if (d.pickFolder(this, "Select Folder") != ERROR_CANCELLED) m_strOutputFolder = d.m_strPickedFolder;
  return 0;
}

long long main_window::onOpenFolder(window_message*) {
  std::string folder = m_strOutputFolder;
  if (folder.empty() && m_poRMV2File) folder = getPathDirectory(m_poRMV2File->m_strPath);
  if (folder.empty()) return 1;
  runWindowsProgram("explorer.exe", folder);
  return 1;
}
