#pragma once
// One material of a "wsmodel": the texture sources that replace a model
// group's own texture paths.
#include <string>

struct vmd_material {
  std::string m_strMaterialPath;
  std::string m_strNormal;
  std::string m_strDiffuse;
  std::string m_strSpecular;
  std::string m_strGloss;
  std::string m_strMask;
};
