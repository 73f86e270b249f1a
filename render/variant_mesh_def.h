#pragma once
// A variant mesh definition opened in the 3D view's variant tree: the XML
// reading of vmd_document over the mounted archives' path tree, with every
// failure in getLastError() and the log.
#include <string>
#include "render/d3d_drawable.h"
#include "render/vmd_document.h"

class variant_mesh_def : public d3d_drawable, public vmd_document {
public:
  variant_mesh_def() = default;
  ~variant_mesh_def() override;

  HRESULT draw(ID3D11Device*, ID3D11DeviceContext*) override { return E_NOTIMPL; }

  read_result readInternalFile(const std::string& strPath, std::vector<u8>& vecBytes) override;
  void reportError(const std::string& strText) override;

  // Reads the definition file at strPath into vecBytes and checks that it is
  // XML with a root element, building nothing. False, with the message
  // parseVMDFileFromDisk gives, when it cannot be read or is no XML.
  bool readDefinitionFile(const std::string& strPath, std::vector<u8>& vecBytes);
  // Reads the definition file at strPath and builds its tag tree; id := 1.
  // False (message in getLastError()) when the file cannot be read or holds
  // an XML error.
  virtual bool parseVMDFileFromDisk(const std::string& strPath);
  // Writes the tags of the definition file itself back as XML.
  virtual bool writeXml(const std::string& strPath);
  // The skeleton id of the first listed model that names one; "" when none
  // does or nothing is mounted.
  std::string getSkeletonIdFromModels();
};
