#pragma once
// The texture set of a loaded RigidModel v2 model: per LOD and group its
// textures (type, file name, folder), the distinct texture file names, and
// the extraction of the matching DDS files from the mounted archives.
#include <map>
#include <string>
#include <vector>
#include <windows.h>
#include "foundation/types.h"

class rmv2_file;
class pack_file_node;

class texture_info {
public:
  virtual ~texture_info() = default;
  std::string m_strName;  // file name, lower case
  std::string m_strPath;  // folder, lower case
  u32 m_nType = 0;
};

class textures_rmv2 {
public:
  textures_rmv2() = default;
  virtual ~textures_rmv2();
  textures_rmv2(const textures_rmv2&) = delete;
  textures_rmv2& operator=(const textures_rmv2&) = delete;

  // Fills the per-group records and the names list from the model.
  void collectTextures(rmv2_file* poModel);
  // Extracts every archive entry whose file name is one of the names into
  // the folder; the status text counts the files written.
  bool extractDdsFiles(const std::string& strFolder);
  // The entry stored under the name, or null.
  pack_file_node* findTexture(const std::string& strName) const;
  // Frees the byte buffers (the keys stay).
  void clear();
  // Before the archives are freed: drops every entry of theirs (the hits of
  // the last extraction, the entries by name) and the bytes read from them.
  void forgetArchiveEntries();

  // Where an extraction reports: a progress bar and a status text (either may
  // be null). The texture panel sets them.
  void setReportWindows(HWND hProgress, HWND hStatus) {
    m_hProgress = hProgress;
    m_hStatus = hStatus;
  }

  rmv2_file* m_poModel = nullptr;  // not owned
  std::string m_strModelFolder;
  std::map<std::string, std::vector<u8>*> m_oTextureBytes;  // owned buffers
  std::vector<pack_file_node*> m_vecHits;                  // not owned
  std::vector<std::vector<std::map<u32, texture_info>>> m_vecTextures;
  std::vector<std::string> m_vecNames;
  std::map<std::string, pack_file_node*> m_oEntriesByName;  // not owned
  u32 m_nWrittenCount = 0;
  std::string m_strStatus;

private:
  HWND m_hProgress = nullptr;
  HWND m_hStatus = nullptr;
};
