#pragma once
// Reading variant mesh definitions: the definition's XML becomes a tree of
// vmd_tag_node; "wsmodel" files and nested definitions named by its elements
// are read through readInternalFile and built under the tags that name them,
// and the material files of a "wsmodel" fill its material table. Every model
// path met is collected in order.
//
// This part reads only bytes it is given: it needs no window, archive or GPU
// (the archive access and the error reporting are virtual, see
// variant_mesh_def). Nesting is bounded: a file that refers back to a file
// being read, XML nested deeper than VMD_MAX_XML_DEPTH, or references nested
// deeper than VMD_MAX_FILE_DEPTH stop with a message.
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <pugixml.hpp>
#include "foundation/types.h"
#include "render/vmd_tag_node.h"

constexpr u32 VMD_MAX_XML_DEPTH = 256;
constexpr u32 VMD_MAX_FILE_DEPTH = 32;
// Referenced files read for one definition, counting repeats: a file named
// many times at many levels must not multiply without end.
constexpr u32 VMD_MAX_FILES_READ = 4096;
// Materials index LODs and groups of a model: at most 255 of each.
constexpr u32 VMD_MAX_MATERIAL_INDEX = 255;

// The counter behind generated tag keys; never reset.
extern u32 g_nVmdTagId;
// "id_" + the counter, which then advances.
std::string makeTagId();
// Tree name -> root of the tag tree of that name.
extern std::map<std::string, std::shared_ptr<vmd_tree_node>> g_oVariantTrees;

// Sets the material at [lod][part], growing the table as needed (nothing is
// shortened).
void setWsModelMaterial(vmd_material_list& table, u32 lod, u32 part, const vmd_material& material);

class vmd_document {
public:
  enum read_result { READ_OK, READ_NO_TREE, READ_NOT_FOUND, READ_FAILED };

  vmd_document() = default;
  virtual ~vmd_document();
  vmd_document(const vmd_document&) = delete;
  vmd_document& operator=(const vmd_document&) = delete;

  // The bytes of an archive entry; the default has no archives.
  virtual read_result readInternalFile(const std::string& strPath, std::vector<u8>& vecBytes);
  // Where failures go; the default keeps the text in m_strLastError.
  virtual void reportError(const std::string& strText);

  // A new root tree node named name, entered in g_oVariantTrees. False.
  virtual bool setRoot(const std::string& strName);
  virtual u32 clearModelList();
  virtual bool clear();
  // A slot without a task of its own: answers false.
  virtual bool reserved12() { return false; }
  // Parses a definition held in memory (read from the file named strPath) and
  // builds its tag tree under the root. False on an XML error.
  bool parseVMDFromMemory(const u8* pBytes, size_t nSize, const std::string& strPath);
  virtual bool buildTree();
  // Parses bytes into the tag's document; false, with the parser's text
  // reported, when they are no XML.
  bool loadDocument(const u8* pBytes, size_t nSize, vmd_tag_node& oTag);
  // Loads the bytes into oTag's document to check that they are XML (false,
  // with the parser's text reported, when they are not), then builds the
  // definition's own document again under the root and empties oTag's
  // document. The tags already built stay: the own tree then holds them twice.
  virtual bool parseFileFromMemory(const std::vector<u8>& vecBytes, vmd_tag_node& oTag);
  // Reads a nested definition into oTag's document and builds it under oTag.
  virtual bool parseFileFromMemory(const u8* pBytes, size_t nSize, vmd_tag_node& oTag);
  virtual bool buildSubtree(vmd_tag_node& oTag);
  // Reads a "wsmodel": the model path and the material table of oTag.
  virtual bool parseWsModelFromMemory(const u8* pBytes, size_t nSize, vmd_tag_node& oTag);
  // Fills material's texture sources from the material file at strPath.
  // False (after a message when the file is missing or unreadable).
  virtual bool parseXMLMaterial_FromInternalPath(const std::string& strPath, vmd_material& oMaterial);
  // Follows a tag's "wsmodel" or nested definition, or records its model.
  // False in every case; failures leave their message.
  virtual bool fillTag(vmd_tag_node& oTag);
  // The tags not built from referenced files, as XML.
  std::string writeXmlText();

  std::string m_strName;                 // file name of the loaded definition
  std::vector<std::string> m_vecModels;  // every model path met, in order
  vmd_tree_node* m_poRoot = nullptr;     // owned through g_oVariantTrees
  pugi::xml_document m_oDocument;
  std::vector<std::shared_ptr<vmd_tag_node>> m_vecTags;
  std::string m_strLastError;

protected:
  std::shared_ptr<vmd_tag_node> addTag(vmd_tree_node& oParent, const pugi::xml_node& oXml, bool bReferenced);
  // Builds tags for the children of oXml under oParent; false when the XML is
  // nested too deep.
  bool walkChildren(const pugi::xml_node& oXml, vmd_tree_node& oParent, bool bReferenced, bool bKeepTags, u32 nDepth);
  // Reads the referenced file at strPath into vecBytes, checking the chain of
  // files being read. False after a message.
  bool readReferenced(const std::string& strPath, std::vector<u8>& vecBytes);

  std::shared_ptr<vmd_tree_node> m_spoRoot;
  // Lower-cased paths of the referenced files being read, outermost first.
  std::vector<std::string> m_vecReading;
  u32 m_nXmlDepth = 0;  // depth of the element being walked, across files
  u32 m_nFilesRead = 0;  // referenced files read since the definition's own
};

// The tag fields of one element (attributes, text, element copy).
void fillTagFromXml(vmd_tag_node& oTag, const pugi::xml_node& oXml, vmd_tree_node* poOwn, vmd_tree_node* poParent);
