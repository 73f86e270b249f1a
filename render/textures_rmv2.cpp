#include "render/textures_rmv2.h"

textures_rmv2::~textures_rmv2() { clear(); }
void textures_rmv2::collectTextures(rmv2_file*) {}
bool textures_rmv2::extractDdsFiles(const std::string&) { return true; }
pack_file_node* textures_rmv2::findTexture(const std::string& strName) const {
  auto it = m_oEntriesByName.find(strName);
  return it == m_oEntriesByName.end() ? nullptr : it->second;
}
void textures_rmv2::clear() {
  for (auto& entry : m_oTextureBytes) {
    delete entry.second;
    entry.second = nullptr;
  }
}
