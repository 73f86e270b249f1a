// Variant mesh definitions read from disk, with their "wsmodel", material and
// nested definition files read from a mounted archive.
#include <gtest/gtest.h>
#include <functional>
#include "formats/rmv2_file.h"
#include "render/variant_mesh_def.h"
#include "tests/formats/format_builders.h"
#include "render/playback_box.h"
#include "tests/render/render_env.h"
#include "tests/support/unicode_names.h"

using rendertest::mounted_archive;

namespace {

const char* const kDefinition = R"(<VARIANT_MESH_DEFINITION>
  <SLOT name="head" attach_point="head">
    <VARIANT_MESH model="units/head.wsmodel"/>
  </SLOT>
  <SLOT name="body">
    <VARIANT_MESH model="units/body.rigid_model_v2"/>
  </SLOT>
  <VARIANT_MESH definition="units/nested.variantmeshdefinition" model="units/ignored.rigid_model_v2"/>
  <note>hello</note>
</VARIANT_MESH_DEFINITION>)";

const char* const kWsModel = R"(<model>
  <geometry>units/head.rigid_model_v2</geometry>
  <materials>
    <material part_index="0" lod_index="0">mat/skin.xml.material</material>
    <material part_index="1" lod_index="0">mat/missing.xml.material</material>
    <material part_index="2">mat/skin.xml.material</material>
    <material part_index="0" lod_index="1">mat/skin.xml.material</material>
    <material part_index="0" lod_index="4000000000">mat/skin.xml.material</material>
  </materials>
</model>)";

const char* const kMaterial = R"(<material>
  <textures>
    <texture><slot>s_diffuse</slot><source>tex/skin_d.dds</source></texture>
    <texture><slot>s_normal</slot><source>tex/skin_n.dds</source></texture>
    <texture><slot>s_unknown</slot><source>tex/other.dds</source></texture>
    <texture slot="s_mask"><source>tex/mask.dds</source></texture>
    <texture><slot>s_diffuse</slot><source>tex/skin_d2.dds</source></texture>
  </textures>
</material>)";

const char* const kNested = R"(<VARIANT_MESH_DEFINITION>
  <VARIANT_MESH model="units/nested.rigid_model_v2"/>
</VARIANT_MESH_DEFINITION>)";

std::string model(const std::string& skeleton) {
  vtest::rmv2_model_desc d;
  d.skeleton = skeleton;
  d.lods.push_back({vtest::makeGroup(0, 32, 3, "body")});
  const std::vector<u8> b = vtest::buildModel(d);
  return std::string(b.begin(), b.end());
}

std::vector<packtest::entry> standardEntries() {
  return {{"units\\head.wsmodel", kWsModel},
          {"mat\\skin.xml.material", kMaterial},
          {"units\\nested.variantmeshdefinition", kNested},
          {"units\\body.rigid_model_v2", model("")},
          {"units\\nested.rigid_model_v2", model("humanoid01")}};
}

// Every tag of the tree, depth first.
void forEachTag(const vmd_tree_node& n, const std::function<void(const vmd_tag_node&)>& fn) {
  for (const auto& [key, child] : n.children) {
    if (child->value) fn(*child->value);
    forEachTag(*child, fn);
  }
}

const vmd_tag_node* findTag(const variant_mesh_def& d, const std::function<bool(const vmd_tag_node&)>& pred) {
  const vmd_tag_node* found = nullptr;
  forEachTag(*d.m_poRoot, [&](const vmd_tag_node& t) {
    if (!found && pred(t)) found = &t;
  });
  return found;
}

struct loaded {
  std::unique_ptr<variant_mesh_def> def = std::make_unique<variant_mesh_def>();
  bool load(const mounted_archive& m, const std::string& xml) {
    const std::string path = m.path("unit.variantmeshdefinition");
    vtest::writeFile(path, xml);
    def->setRoot("VARIANT_TREE");
    def->clearModelList();
    return def->parseVMDFileFromDisk(path);
  }
};

}  // namespace

TEST(VariantMeshDef, DefinitionWsModelMaterialsAndNestedDefinition) {
  mounted_archive m(standardEntries());
  ASSERT_TRUE(m.mounted());
  loaded l;
  ASSERT_TRUE(l.load(m, kDefinition));
  variant_mesh_def& d = *l.def;
  EXPECT_EQ(d.m_strName, "unit.variantmeshdefinition");
  EXPECT_EQ(d.getId(), 1u);
  // The wsmodel's geometry, the plain model, then the nested definition's; the
  // model beside a definition is not followed.
  EXPECT_EQ(d.m_vecModels, (std::vector<std::string>{"units/head.rigid_model_v2", "units/body.rigid_model_v2",
                                                     "units/nested.rigid_model_v2"}));

  const vmd_tag_node* head = findTag(d, [](const vmd_tag_node& t) { return t.m_strModel == "units/head.wsmodel"; });
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->m_strModelPath, "units/head.rigid_model_v2");
  EXPECT_EQ(head->m_bReferenced, 1);
  // LOD 0 keeps its three parts when LOD 1 is added; the out-of-range LOD is skipped.
  ASSERT_EQ(head->m_vecMaterials.size(), 2u);
  ASSERT_EQ(head->m_vecMaterials[0].size(), 3u);
  EXPECT_EQ(head->m_vecMaterials[1].size(), 1u);
  const vmd_material& skin = head->m_vecMaterials[0][0];
  EXPECT_EQ(skin.m_strMaterialPath, "mat/skin.xml.material");
  EXPECT_EQ(skin.m_strDiffuse, "tex/skin_d2.dds");  // the later texture of a slot wins
  EXPECT_EQ(skin.m_strNormal, "tex/skin_n.dds");
  EXPECT_EQ(skin.m_strMask, "");  // slot given as an attribute sets nothing
  EXPECT_EQ(head->m_vecMaterials[0][1].m_strMaterialPath, "mat/missing.xml.material");
  EXPECT_EQ(head->m_vecMaterials[0][1].m_strDiffuse, "");
  EXPECT_EQ(head->m_vecMaterials[0][2].m_strDiffuse, "tex/skin_d2.dds");

  const vmd_tag_node* slot = findTag(d, [](const vmd_tag_node& t) { return t.m_strElement == "SLOT"; });
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->m_strAttachPoint, "head");

  // The nested definition's tags hang under the tag that named it, marked referenced.
  const vmd_tag_node* nested =
      findTag(d, [](const vmd_tag_node& t) { return t.m_strModel == "units/nested.rigid_model_v2"; });
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->m_bReferenced, 1);
  const vmd_tag_node* ref = findTag(d, [](const vmd_tag_node& t) { return !t.m_strDefinition.empty(); });
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->m_bReferenced, 1);
  EXPECT_EQ(ref->m_strModelPath, "");

  // Text content: the element's text, and a child tag for its text node.
  const vmd_tree_node* noteNode = nullptr;
  forEachTag(*d.m_poRoot, [&](const vmd_tag_node& t) {
    if (t.m_strElement == "note") noteNode = t.m_poTreeNode;
  });
  ASSERT_NE(noteNode, nullptr);
  EXPECT_EQ(noteNode->value->m_strText, "hello");
  ASSERT_EQ(noteNode->children.size(), 1u);
  EXPECT_EQ(noteNode->children.begin()->second->value->m_strElement, "");
  EXPECT_EQ(noteNode->children.begin()->second->value->m_strText, "hello");

  // The skeleton id comes from the first model that names one.
  EXPECT_EQ(d.getSkeletonIdFromModels(), "humanoid01");

  // Writing back keeps the definition's own elements only, each text once
  // where the definition has it (not again as an element of its own).
  const std::string xml = d.writeXmlText();
  EXPECT_NE(xml.find("units/body.rigid_model_v2"), std::string::npos);
  EXPECT_EQ(xml.find("units/nested.rigid_model_v2"), std::string::npos);
  EXPECT_NE(xml.find("<note>hello</note>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("hello"), xml.rfind("hello")) << xml;
  EXPECT_EQ(xml.find(":anonymous"), std::string::npos) << xml;
  // A file that cannot be created: false, with the reason.
  EXPECT_FALSE(d.writeXml(m.path("no_such_folder\\unit.xml")));
  EXPECT_NE(getLastError().find("cannot create"), std::string::npos) << getLastError();

  // A second load keeps counting tag keys upward.
  const u32 nBefore = g_nVmdTagId;
  ASSERT_TRUE(l.load(m, kDefinition));
  EXPECT_GT(g_nVmdTagId, nBefore);
  EXPECT_EQ(d.m_poRoot->children.begin()->first, "id_" + std::to_string(nBefore));
}

TEST(VariantMeshDef, FailuresLeaveTheirMessage) {
  struct fail_case {
    const char* what;
    std::string definition;
    std::vector<packtest::entry> entries;
    const char* phrase;
    bool loads;
  };
  const std::string wsTag = "<d><VARIANT_MESH model=\"units/x.wsmodel\"/></d>";
  const fail_case cases[] = {
      {"XML error in the definition", "<d><a></d>", {}, "XML ERROR\r\n:", false},
      {"missing wsmodel", wsTag, {}, "variant_mesh_def::fillTag(): pfn = nullptr: problem findinh path", true},
      {"malformed wsmodel", wsTag, {{"units\\x.wsmodel", "<model><geometry>"}},
       "variant_mesh_def::parseFileFromMemory(): load XML data from memory failed: ", true},
      {"missing material", wsTag,
       {{"units\\x.wsmodel", "<model><materials><m>mat/none.material</m></materials></model>"}},
       "variant_mesh_def::parseXMLMaterial_FromInternalPath(): ppfnFile == nullptr", true},
      {"malformed nested definition", "<d><V definition=\"n.vmd\"/></d>", {{"n.vmd", "<<"}},
       "load XML data from memory failed", true},
  };
  for (const fail_case& c : cases) {
    SCOPED_TRACE(c.what);
    mounted_archive m(c.entries.empty() ? std::vector<packtest::entry>{{"unrelated.txt", "x"}} : c.entries);
    loaded l;
    clearLastError();
    EXPECT_EQ(l.load(m, c.definition), c.loads);
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    if (!c.loads) {
      EXPECT_NE(getLastError().find(" Offset: "), std::string::npos);
      EXPECT_TRUE(l.def->m_vecTags.empty());
    }
  }
}

TEST(VariantMeshDef, SelfReferencesAndDeepNestingStop) {
  // a refers to itself; b and c refer to each other; d0 .. d39 form a chain.
  std::vector<packtest::entry> entries = {
      {"defs\\a.vmd", "<d><V definition=\"defs/A.vmd\"/><V model=\"a.rigid_model_v2\"/></d>"},
      {"defs\\b.vmd", "<d><V definition=\"defs/c.vmd\"/></d>"},
      {"defs\\c.vmd", "<d><V definition=\"defs\\b.vmd\"/></d>"}};
  for (int i = 0; i < 40; ++i)
    entries.push_back({"defs\\d" + std::to_string(i) + ".vmd",
                       "<d><V definition=\"defs/d" + std::to_string(i + 1) + ".vmd\"/></d>"});
  mounted_archive m(entries);
  struct loop_case {
    const char* start;
    const char* phrase;
  };
  for (const loop_case& c : {loop_case{"defs/a.vmd", "refers back to itself"},
                             loop_case{"defs/b.vmd", "refers back to itself"},
                             loop_case{"defs/d0.vmd", "nested deeper than"}}) {
    SCOPED_TRACE(c.start);
    loaded l;
    clearLastError();
    EXPECT_TRUE(l.load(m, std::string("<root><V definition=\"") + c.start + "\"/></root>"));
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
  }
  // Elements nested deeper than the limit are left out with a message.
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "<e>";
  for (int i = 0; i < 400; ++i) deep += "</e>";
  loaded l;
  EXPECT_TRUE(l.load(m, deep));
  EXPECT_NE(getLastError().find("nested deeper than"), std::string::npos) << getLastError();
}

TEST(VariantMeshDef, NothingMountedFindsNoSkeletonAndNoFiles) {
  freeVirtualFileSystem();
  vtest::temp_dir dir("vdvmd");
  const std::string path = dir / "u.variantmeshdefinition";
  vtest::writeFile(path, kDefinition);
  variant_mesh_def d;
  d.setRoot("VARIANT_TREE");
  ASSERT_TRUE(d.parseVMDFileFromDisk(path));
  EXPECT_EQ(d.getSkeletonIdFromModels(), "");
  EXPECT_EQ(d.m_vecModels, (std::vector<std::string>{"units/body.rigid_model_v2"}));
  // A missing file is an error too.
  clearLastError();
  EXPECT_FALSE(d.parseVMDFileFromDisk(dir / "none.variantmeshdefinition"));
  EXPECT_NE(getLastError().find("XML ERROR"), std::string::npos);
}

// A model attribute is a "wsmodel" file when the text after its last "."
// past the first character is "wsmodel": ".wsmodel" alone names a plain
// model. The skeleton id comes from the first listed model that names one,
// read from its header whatever the rest of its bytes hold (here a model cut
// in its groups); a listed model the archives lack is passed over. A
// material file cut short gives the textures it names before the cut.
TEST(VariantMeshDef, ExtensionsModelsTheArchivesLackAndCutFiles) {
  const std::string whole = model("humanoid01");
  mounted_archive m(
      {{"units\\cut.rigid_model_v2", whole.substr(0, whole.size() - 40)},
       {".wsmodel", "<model><geometry>units/other.rigid_model_v2</geometry></model>"},
       {"units\\a.wsmodel",
        "<model><geometry>units/cut.rigid_model_v2</geometry><materials><m>mat/cut.material</m></materials></model>"},
       {"mat\\cut.material",
        "<material><textures><texture><slot>s_diffuse</slot><source>tex/d.dds</source></texture><texture><slot>"}});
  ASSERT_TRUE(m.mounted());
  loaded l;
  ASSERT_TRUE(l.load(m, "<D><VARIANT_MESH model=\".wsmodel\"/><VARIANT_MESH model=\"units/missing.rigid_model_v2\"/>"
                        "<VARIANT_MESH model=\"units/a.wsmodel\"/></D>"));
  variant_mesh_def& d = *l.def;
  EXPECT_EQ(d.m_vecModels, (std::vector<std::string>{".wsmodel", "units/missing.rigid_model_v2",
                                                     "units/cut.rigid_model_v2"}));
  const vmd_tag_node* bare = findTag(d, [](const vmd_tag_node& t) { return t.m_strModel == ".wsmodel"; });
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->m_strModelPath, ".wsmodel");
  EXPECT_EQ(bare->m_bReferenced, 0);
  const vmd_tag_node* ws = findTag(d, [](const vmd_tag_node& t) { return t.m_strModel == "units/a.wsmodel"; });
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->m_vecMaterials[0][0].m_strDiffuse, "tex/d.dds");
  EXPECT_EQ(ws->m_vecMaterials[0][0].m_strNormal, "");
  EXPECT_EQ(d.getSkeletonIdFromModels(), "humanoid01");
}

// A referenced file the archives list but whose bytes cannot be read (its
// archive cut short after mounting) leaves its tag without children or
// model path, with a message that names it.
TEST(VariantMeshDef, AReferencedFileThatCannotBeReadLeavesItsTagEmpty) {
  mounted_archive m(
      std::vector<packtest::entry>{{"units\\x.wsmodel", "<model><geometry>units/x.rigid_model_v2</geometry></model>"}});
  ASSERT_TRUE(m.mounted());
  vtest::writeFile(m.path("data\\data.pack"), std::string(8, '\0'));
  loaded l;
  clearLastError();
  ASSERT_TRUE(l.load(m, "<d><VARIANT_MESH model=\"units/x.wsmodel\"/></d>"));
  EXPECT_EQ(getLastError(), "variant_mesh_def::fillTag(): cannot read units/x.wsmodel");
  const vmd_tag_node* ws = findTag(*l.def, [](const vmd_tag_node& t) { return t.m_strElement == "VARIANT_MESH"; });
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->m_strModelPath, "");
  EXPECT_TRUE(ws->m_poTreeNode->children.empty());
  EXPECT_TRUE(l.def->m_vecModels.empty());
}

// The two slots no command uses: slot 12 answers false; the other reader of
// bytes checks that they are XML and builds the definition's own document
// again under the root.
TEST(VariantMeshDef, SpareSlotsAnswerAsTheyShould) {
  mounted_archive m(standardEntries());
  loaded l;
  ASSERT_TRUE(l.load(m, kDefinition));
  variant_mesh_def& d = *l.def;
  EXPECT_FALSE(d.reserved12());

  const size_t nTags = d.m_vecTags.size();
  const size_t nTop = d.m_poRoot->children.size();
  vmd_tag_node tag;
  const std::string bad = "<a><b></a>";
  clearLastError();
  EXPECT_FALSE(d.parseFileFromMemory(std::vector<u8>(bad.begin(), bad.end()), tag));
  EXPECT_NE(getLastError().find("variant_mesh_def::parseFileFromMemory(): load XML data from memory failed: "),
            std::string::npos)
      << getLastError();
  EXPECT_EQ(d.m_vecTags.size(), nTags);

  const std::string good = "<other><x/></other>";
  EXPECT_TRUE(d.parseFileFromMemory(std::vector<u8>(good.begin(), good.end()), tag));
  EXPECT_EQ(tag.m_spoDocument, nullptr);
  // The definition's own elements once more, not the given bytes' elements.
  EXPECT_EQ(d.m_vecTags.size(), 2 * nTags);
  EXPECT_EQ(d.m_poRoot->children.size(), nTop + 1);
  EXPECT_EQ(d.m_vecTags[nTags]->m_strElement, "VARIANT_MESH_DEFINITION");
}

// Reading a definition file checks it without building anything; what a
// broken one says.
TEST(VariantMeshDef, ReadingTheFileChecksItFirst) {
  vtest::temp_dir dir("vdvmdread");
  struct read_case {
    const char* what;
    const char* bytes;  // null: no file
    bool ok;
    const char* phrase;
  };
  const read_case cases[] = {
      {"well-formed", "<VARIANT_MESH_DEFINITION/>", true, ""},
      {"unclosed element", "<VARIANT_MESH_DEFINITION><SLOT></VARIANT_MESH_DEFINITION>", false, " Offset: "},
      {"no element at all", "<!-- nothing -->", false, "XML ERROR\r\n:"},
      {"empty file", "", false, "XML ERROR\r\n:"},
      {"no file", nullptr, false, "File was not found"},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / (std::string(c.what) + ".variantmeshdefinition");
    if (c.bytes) vtest::writeFile(path, c.bytes);
    variant_mesh_def d;
    clearLastError();
    std::vector<u8> bytes;
    EXPECT_EQ(d.readDefinitionFile(path, bytes), c.ok);
    EXPECT_NE(getLastError().find(c.phrase), std::string::npos) << getLastError();
    EXPECT_EQ(d.m_poRoot, nullptr);
    EXPECT_TRUE(d.m_vecTags.empty());
    if (c.ok) EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
}

TEST(VariantMeshDef, ReadsAndWritesUnderUnicodeNames) {
  freeVirtualFileSystem();
  vtest::temp_dir dir("vdvmdu8");
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(vtest::makeDir(folder));
    const std::string path = folder + "\\" + n.m_pszUtf8 + ".variantmeshdefinition";
    vtest::writeFile(path, kDefinition);
    EXPECT_EQ(getFileSizeOnDisk(path), std::string(kDefinition).size());
    variant_mesh_def d;
    d.setRoot("VARIANT_TREE");
    ASSERT_TRUE(d.parseVMDFileFromDisk(path)) << getLastError();
    EXPECT_EQ(d.m_vecModels, (std::vector<std::string>{"units/body.rigid_model_v2"}));
    const std::string out = folder + "\\" + n.m_pszUtf8 + ".xml";
    ASSERT_TRUE(d.writeXml(out)) << getLastError();
    EXPECT_EQ(vtest::readFile(out), d.writeXmlText());
  }
}
