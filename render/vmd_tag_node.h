#pragma once
// One element of a variant mesh definition (or of a file it references): its
// attributes, its text, the model it shows and the materials of a "wsmodel".
// Tags live in a tree keyed by generated ids ("id_0", "id_1", ...).
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <pugixml.hpp>
#include "foundation/types.h"
#include "pack/tree_node.h"
#include "render/vmd_material.h"

class vmd_tag_node;
using vmd_tree_node = tree_node<std::string, std::shared_ptr<vmd_tag_node>>;
// Materials of a tag, indexed [LOD][part].
using vmd_material_list = std::vector<std::vector<vmd_material>>;

// An element as plain data: name, text and attributes.
struct vmd_xml_element {
  std::string m_strName;
  std::string m_strValue;
  std::map<std::string, std::string> m_oAttributes;
  std::string m_strExtra1;
  std::string m_strExtra2;

  void fromNode(const pugi::xml_node& oNode);
  // Appends this element (or, for a text node's copy, its text) under parent;
  // the node appended.
  pugi::xml_node toNode(pugi::xml_node& oParent) const;
};

class vmd_tag_node {
public:
  vmd_tag_node() = default;
  vmd_tag_node(const vmd_tag_node&) = default;
  vmd_tag_node& operator=(const vmd_tag_node&) = default;
  virtual ~vmd_tag_node() = default;

  std::string m_strElement;        // the element's name; empty for a text node
  std::string m_strName;           // attribute "name"
  std::string m_strModel;          // attribute "model"
  std::string m_strImposterModel;  // attribute "imposter_model"
  std::string m_strAttachPoint;    // attribute "attach_point"
  std::string m_strDefinition;     // attribute "definition"
  std::string m_strText;           // the element's text
  // Internal path of the model this tag shows: the "model" attribute of a
  // plain model, the "geometry" text of a "wsmodel".
  std::string m_strModelPath;
  vmd_material_list m_vecMaterials{std::vector<vmd_material>(1)};
  // Set when the tag loaded a referenced file or was built from one.
  u8 m_bReferenced = 0;
  // The XML node the tag was built from; valid while its document lives
  // (documents of referenced files are emptied once their tags are built).
  pugi::xml_node m_oXmlNode;
  vmd_tree_node* m_poParentTreeNode = nullptr;  // not owned
  vmd_tree_node* m_poTreeNode = nullptr;        // not owned
  // The document of the file this tag references, while it is read.
  std::shared_ptr<pugi::xml_document> m_spoDocument;
  vmd_xml_element m_oElement;
};
