#pragma once
// Saving a scene as a binary FBX file and reading one back into a scene.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/fbx/fbx_record.h"
#include "platform/fbx/fbx_scene.h"

class FbxStatus {
public:
  enum EStatusCode { eSuccess = 0, eFailure };
  const char* GetErrorString() const { return m_strError.empty() ? "No error" : m_strError.c_str(); }
  EStatusCode GetCode() const { return m_strError.empty() ? eSuccess : eFailure; }
  void setError(const std::string& text) { m_strError = text; }
  void clear() { m_strError.clear(); }

private:
  std::string m_strError;
};

class FbxExporter : public FbxObject {
public:
  FBX_CREATE(FbxExporter)
  // Takes the path to write; false when its folder does not exist. The file
  // is created only by Export, once the bytes are ready. Format 0 (or -1) is
  // binary FBX, the only one.
  bool Initialize(const char* path, int format = -1, FbxIOSettings* settings = nullptr);
  // "FBX201400" (the default) writes FBX 7400; "FBX201100" to "FBX202000"
  // pick 7100 to 7700. False for any other text.
  bool SetFileExportVersion(const char* version);
  // Writes the scene into the file. A scene that cannot be written leaves
  // any file at the path untouched.
  bool Export(FbxScene* scene, bool nonBlocking = false);
  FbxStatus& GetStatus() { return m_oStatus; }
  void Destroy(bool recursive = false) override;

  // The scene as file records (what Export writes).
  static void buildRecords(FbxScene* scene, fbx_record& root, std::uint32_t version);

private:
  std::string m_strPath;
  std::ofstream m_oOut;
  std::uint32_t m_nVersion = 7400;
  FbxStatus m_oStatus;
  bool m_bReady = false;
};

class FbxImporter : public FbxObject {
public:
  FBX_CREATE(FbxImporter)
  ~FbxImporter() override;
  // Opens the file (it stays open until Import). Format -1 lets the importer
  // detect it.
  bool Initialize(const char* path, int format = -1, FbxIOSettings* settings = nullptr);
  // Fills the scene from the file, read a piece at a time: nodes and their
  // hierarchy, skeleton and null attributes, meshes (points, polygons, first
  // normal element), global unit and frame rate, animation stacks, layers,
  // curve nodes (their X, Y and Z channels) and curves. Each object is made
  // as the reader reaches it; of the rest only the global settings, the node
  // template and the connections are held until the end of the file.
  bool Import(FbxScene* scene, bool nonBlocking = false);
  // Bytes in memory instead of a file (tests, benchmarks).
  bool InitializeFromMemory(const std::string& bytes);
  FbxStatus& GetStatus() { return m_oStatus; }
  int fileVersion() const { return static_cast<int>(m_nVersion); }
  // What the last Import looked at to match what it read, all told: every
  // record looked at to find a record by its name (fbx_record::lookups),
  // the property entries of objects and of the node template, the channels
  // of curve nodes and the members of takes (its cost beyond reading the
  // bytes).
  std::uint64_t lookupSteps() const { return m_nLookupSteps; }
  void Destroy(bool recursive = false) override;

  // Builds scene objects from parsed records; false with a text in error.
  static bool buildScene(const fbx_record& root, FbxScene* scene, std::string& error);

private:
  void closeFile();
  std::string m_strBytes;
  std::FILE* m_pFile = nullptr;
  std::uint64_t m_nFileSize = 0;
  std::uint32_t m_nVersion = 0;
  std::uint64_t m_nLookupSteps = 0;
  FbxStatus m_oStatus;
  bool m_bReady = false;
};
