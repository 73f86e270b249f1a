#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include "foundation/log_file.h"
#include "pack/pack_file.h"
#include "pack/path_node.h"
#include "tests/pack/pack_env.h"

using namespace packtest;

namespace {
path_node& tree() { return *pack_file::sm_poPathTree; }

archive animArchive(const std::string& skeletonData) {
  archive a;
  a.entries = {{"animations\\skeletons\\humanoid01.anim", skeletonData},
               {"models\\unit", "a file named like a folder"},
               {"models\\unit\\body.rigid_model_v2", "body"}};
  return a;
}
}  // namespace

TEST(PathTree, RootAndGlobals) {
  EXPECT_EQ(tree().name, "INTERNAL_FOLDERS");
  EXPECT_TRUE(tree().flag);
  EXPECT_EQ(tree().root, &tree());
  EXPECT_EQ(g_poPathTree, pack_file::sm_poPathTree);
  ASSERT_EQ(g_oPathTrees.count("INTERNAL_FOLDERS"), 1u);
  EXPECT_EQ(g_oPathTrees["INTERNAL_FOLDERS"], &tree());
}

TEST(PathTree, Lookups) {
  vtest::temp_dir dir("pt");
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "a.pack", animArchive("skel"))));
  pack_file_node* poSkel = tree().getNodeFromInternalPath("animations\\skeletons\\humanoid01.anim");
  ASSERT_NE(poSkel, nullptr);
  const struct {
    const char* path;
    pack_file_node* expected;
  } cases[] = {
      {"Animations/Skeletons/Humanoid01.anim", poSkel},  // any case, either separator
      {"animations\\skeletons", nullptr},                // a folder
      {"animations\\nothing\\humanoid01.anim", nullptr}, // a missing folder
      {"animations\\skeletons\\humanoid02.anim", nullptr},
      {"", nullptr},                                     // the root holds no file
      {"\\animations\\skeletons\\humanoid01.anim", nullptr},  // empty first segment
      {"animations\\skeletons\\humanoid01.anim\\", poSkel},   // a trailing separator ends the walk
      {"animations\\skeletons\\humanoid01.anim\\\\x", poSkel},
      {"models\\\\unit\\body.rigid_model_v2", nullptr},  // the walk stops at "models"
  };
  for (const auto& c : cases) EXPECT_EQ(tree().getNodeFromInternalPath(c.path), c.expected) << c.path;
  // A file and a folder of one name share the node: the file is found.
  ASSERT_NE(tree().getNodeFromInternalPath("models\\unit"), nullptr);
  EXPECT_EQ(tree().getNodeFromInternalPath("models\\unit")->m_nSize, 26u);
  EXPECT_EQ(tree().getNodeFromInternalPath(std::string("readme\0.txt", 11)), nullptr);
}

// The tree of the index reader: on the first question every node is there,
// with its parent up to the root and its children all the way down.
TEST(PathTree, TreeNodeFromPath) {
  vtest::temp_dir dir("pt");
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "a.pack", animArchive("skel"))));
  path_tree_node* poFile = tree().getTreeNodeFromPath("animations\\skeletons\\humanoid01.anim");
  ASSERT_NE(poFile, g_spoEmptyTreeNode.get());
  EXPECT_EQ(poFile->key, "humanoid01.anim");
  EXPECT_EQ(poFile->value, tree().getNodeFromInternalPath("animations\\skeletons\\humanoid01.anim"));
  EXPECT_TRUE(poFile->children.empty());
  EXPECT_EQ(poFile->root, &tree());
  ASSERT_NE(poFile->parent, nullptr);
  EXPECT_EQ(poFile->parent->key, "skeletons");
  ASSERT_NE(poFile->parent->parent, nullptr);
  EXPECT_EQ(poFile->parent->parent->key, "animations");
  EXPECT_EQ(poFile->parent->parent->parent, &tree());
  EXPECT_EQ(tree().children.at("animations").get(), poFile->parent->parent);

  // Reached from the root, the other branch holds its whole subtree: the
  // file "unit" is also the folder of body.rigid_model_v2.
  path_tree_node* poModels = tree().children.at("models").get();
  ASSERT_EQ(poModels->children.count("unit"), 1u);
  path_tree_node* poUnit = poModels->children.at("unit").get();
  EXPECT_EQ(poUnit->parent, poModels);
  EXPECT_EQ(poUnit->value, tree().getNodeFromInternalPath("models\\unit"));
  ASSERT_EQ(poUnit->children.count("body.rigid_model_v2"), 1u);
  EXPECT_EQ(poUnit->children.at("body.rigid_model_v2")->value,
            tree().getNodeFromInternalPath("models\\unit\\body.rigid_model_v2"));
  EXPECT_EQ(tree().getTreeNodeFromPath("models/unit"), poUnit);

  path_tree_node* poFolder = tree().getTreeNodeFromPath("animations/skeletons");
  ASSERT_NE(poFolder, g_spoEmptyTreeNode.get());
  EXPECT_EQ(poFolder->key, "skeletons");
  EXPECT_EQ(poFolder->value, nullptr);
  // No lower-casing here, and a missing segment gives the shared empty node.
  EXPECT_EQ(tree().getTreeNodeFromPath("Animations\\skeletons"), g_spoEmptyTreeNode.get());
  EXPECT_EQ(tree().getTreeNodeFromPath("animations\\skel"), g_spoEmptyTreeNode.get());
  EXPECT_TRUE(g_spoEmptyTreeNode->key.empty());
  EXPECT_EQ(tree().getTreeNodeFromPath(""), &tree());
  // An empty segment ends the walk at the node reached.
  EXPECT_EQ(tree().getTreeNodeFromPath("models\\\\x"), poModels);

  // A later archive files into the nodes already handed out.
  archive more;
  more.entries = {{"models\\unit\\head.rigid_model_v2", "head"}, {"animations\\skeletons\\humanoid01.anim", "later"}};
  pack_file oMore;
  ASSERT_TRUE(oMore.loadPackFile(writeArchive(dir, "b.pack", more)));
  ASSERT_EQ(poUnit->children.count("head.rigid_model_v2"), 1u);
  EXPECT_EQ(poUnit->children.at("head.rigid_model_v2")->parent, poUnit);
  ASSERT_NE(poFile->value, nullptr);
  EXPECT_EQ(poFile->value->m_nSize, 5u);
}

// A tree node lists its children ordered by key, whatever the order in which
// the archives filed them; a child that is a file carries its packed file.
TEST(PathTree, ChildrenAreOrderedByKey) {
  vtest::temp_dir dir("pt");
  archive a;
  a.entries = {{"m\\zeta.txt", "z"}, {"m\\Alpha\\x.txt", "x"}, {"m\\beta.txt", "b"}, {"m\\_u.txt", "u"}};
  archive b;
  b.entries = {{"m\\Beta.txt", "B"}, {"m\\a.txt", "a"}};
  pack_file oSet;
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "a.pack", a)));
  ASSERT_TRUE(oSet.loadPackFile(writeArchive(dir, "b.pack", b)));
  path_tree_node* poFolder = tree().getTreeNodeFromPath("m");
  ASSERT_NE(poFolder, g_spoEmptyTreeNode.get());
  std::vector<std::string> keys;
  for (const auto& c : poFolder->children) keys.push_back(c.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"_u.txt", "a.txt", "alpha", "beta.txt", "zeta.txt"}));
  EXPECT_EQ(poFolder->children["alpha"]->value, nullptr);
  EXPECT_EQ(poFolder->children["alpha"]->parent, poFolder);
  // The later archive's entry is the one filed under beta.txt.
  ASSERT_NE(poFolder->children["beta.txt"]->value, nullptr);
  EXPECT_EQ(poFolder->children["beta.txt"]->value, tree().getNodeFromInternalPath("m/BETA.txt"));
  EXPECT_EQ(poFolder->children["beta.txt"]->value->m_nSize, 1u);
  std::unique_ptr<u8[]> p(poFolder->children["beta.txt"]->value->readData(false));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 'B');
  EXPECT_EQ(tree().getTreeNodeFromPath("m\\alpha")->children.size(), 1u);
}

TEST(PathTree, LaterArchiveWinsAndFreedValuesDrop) {
  vtest::temp_dir dir("pt");
  auto poFirst = std::make_unique<pack_file>();
  ASSERT_TRUE(poFirst->loadPackFile(writeArchive(dir, "a.pack", animArchive("first"))));
  {
    pack_file oSecond;
    ASSERT_TRUE(oSecond.loadPackFile(writeArchive(dir, "b.pack", animArchive("second!"))));
    pack_file_node* po = tree().getNodeFromInternalPath("animations\\skeletons\\humanoid01.anim");
    ASSERT_NE(po, nullptr);
    EXPECT_EQ(po->m_nSize, 7u);
    EXPECT_EQ(po->m_strPackPath, dir / "b.pack");
    EXPECT_EQ(tree().getIndexedCount(), 3u);
  }
  // The later set is gone: its values leave the tree (the earlier values
  // they replaced are not brought back) and nothing reaches freed nodes.
  EXPECT_EQ(tree().getNodeFromInternalPath("animations\\skeletons\\humanoid01.anim"), nullptr);
  // Folders stay, as tree nodes are never removed; they hold no value.
  path_tree_node* poMade = tree().getTreeNodeFromPath("models\\unit");
  ASSERT_NE(poMade, g_spoEmptyTreeNode.get());
  EXPECT_EQ(poMade->value, nullptr);
  ASSERT_TRUE(poFirst->loadPackFile(writeArchive(dir, "c.pack", animArchive("third"))));
  EXPECT_EQ(tree().getNodeFromInternalPath("animations\\skeletons\\humanoid01.anim")->m_nSize, 5u);
  poFirst.reset();
  EXPECT_EQ(tree().getIndexedCount(), 0u);
  EXPECT_EQ(tree().getNodeFromInternalPath("models\\unit"), nullptr);
}

// Lookups from several threads while archives are filed and dropped: each
// lookup finds its file or nothing, never a freed node.
TEST(PathTree, ConcurrentLookupsDuringMounts) {
  vtest::temp_dir dir("pt");
  archive a;
  for (int i = 0; i < 2000; ++i) a.entries.push_back({"f\\file" + std::to_string(i) + ".txt", std::to_string(i)});
  std::string path = writeArchive(dir, "many.pack", a);
  pack_file oStable;
  ASSERT_TRUE(oStable.loadPackFile(writeArchive(dir, "stable.pack", animArchive("skel"))));
  std::atomic<bool> bStop{false};
  std::atomic<int> nBad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int i = t; !bStop; i = (i + 7) % 2000) {
        pack_file_node* po = tree().getNodeFromInternalPath("f\\file" + std::to_string(i) + ".txt");
        if (po && po->m_nSize != std::to_string(i).size()) ++nBad;
        if (!tree().getNodeFromInternalPath("models\\unit\\body.rigid_model_v2")) ++nBad;
      }
    });
  archive more;
  for (int i = 0; i < 3000; ++i) more.entries.push_back({"g\\more" + std::to_string(i) + ".txt", "m"});
  std::string morePath = writeArchive(dir, "more.pack", more);
  // Every set lives until the readers are done: a node found by a lookup
  // belongs to its set, and the readers look at the nodes they find.
  std::vector<std::unique_ptr<pack_file>> sets;
  for (int round = 0; round < 20; ++round) {
    // The set grows while its first archive's entries are being looked up.
    sets.push_back(std::make_unique<pack_file>());
    EXPECT_TRUE(sets.back()->loadPackFile(path));
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(sets.back()->loadPackFile(morePath));
  }
  bStop = true;
  for (auto& th : readers) th.join();
  sets.clear();
  EXPECT_EQ(nBad.load(), 0);
}

// At most 255 sets file into the tree at once: the next one's archive is left
// out with the reason, and a set freed makes room again.
TEST(PathTree, SetsPastTheLimitAreLeftOut) {
  vtest::temp_dir dir("pt");
  archive a;
  a.entries = {{"limit\\a.txt", "a"}};
  const std::string path = writeArchive(dir, "a.pack", a);
  std::vector<std::unique_ptr<pack_file>> sets;
  for (;;) {
    sets.push_back(std::make_unique<pack_file>());
    if (!sets.back()->loadPackFile(path)) break;
    ASSERT_LE(sets.size(), 255u);
  }
  EXPECT_NE(getLastError().find("too many archive sets are mounted"), std::string::npos) << getLastError();
  ASSERT_EQ(sets.back()->m_vecSkipped.size(), 1u);
  EXPECT_EQ(sets.back()->getFileCount(), 0u);
  sets.erase(sets.begin());
  EXPECT_TRUE(sets.back()->loadPackFile(path));
  EXPECT_EQ(sets.back()->getFileCount(), 1u);
}

// Segments split at either separator; an empty one marks the end of a walk.
TEST(PathTree, NextPathSegment) {
  const struct {
    const char* path;
    std::vector<std::string> segments;  // up to and including the first empty one
  } cases[] = {
      {"Animations/Skeletons\\Humanoid01.anim", {"Animations", "Skeletons", "Humanoid01.anim", ""}},
      {"", {""}},
      {"\\a", {""}},
      {"a\\\\b", {"a", ""}},
      {"a/", {"a", ""}},
      {"file", {"file", ""}},
  };
  for (const auto& c : cases) {
    path_node::walk_state oWalk(c.path);
    std::vector<std::string> got;
    do got.push_back(path_node::getNextPathSegment(oWalk));
    while (!got.back().empty());
    EXPECT_EQ(got, c.segments) << c.path;
  }
  // Past the end the walk keeps answering the empty segment.
  path_node::walk_state oWalk("a\\\\b");
  path_node::getNextPathSegment(oWalk);
  path_node::getNextPathSegment(oWalk);
  EXPECT_EQ(path_node::getNextPathSegment(oWalk), "b");
  EXPECT_EQ(path_node::getNextPathSegment(oWalk), "");
  EXPECT_EQ(path_node::getNextPathSegment(oWalk), "");
}

TEST(PathTree, PlainTreeNodeAddChild) {
  tree_node<std::string, int> oRoot;
  oRoot.root = &oRoot;
  auto* poA = oRoot.addChild("a");
  EXPECT_EQ(poA->parent, &oRoot);
  EXPECT_EQ(poA->root, &oRoot);
  auto* poB = poA->addChild("b");
  EXPECT_EQ(poB->root, &oRoot);
  poA->value = 1;
  EXPECT_NE(oRoot.addChild("a"), poA);  // replaces the old child
  EXPECT_EQ(oRoot.findChild("a")->value, 0);
  EXPECT_EQ(oRoot.children.size(), 1u);
}

// A set takes more archives than a 16-bit index can number: the entry of the
// last one still names its own archive.
TEST(PathTree, ASetTakesMoreThan65535Archives) {
  vtest::temp_dir dir("pt");
  archive a;
  a.entries = {{"many\\shared.txt", "a"}};
  const std::string path = writeArchive(dir, "a.pack", a);
  archive last;
  last.entries = {{"many\\last.txt", "last"}};
  const std::string lastPath = writeArchive(dir, "last.pack", last);
  pack_file oSet;
  for (u32 i = 0; i < 65536; ++i) ASSERT_TRUE(oSet.loadPackFile(path)) << i << ": " << getLastError();
  ASSERT_TRUE(oSet.loadPackFile(lastPath)) << getLastError();
  EXPECT_TRUE(oSet.m_vecSkipped.empty());
  pack_file_node* poLast = tree().getNodeFromInternalPath("many\\last.txt");
  ASSERT_NE(poLast, nullptr);
  EXPECT_EQ(poLast->m_strPackPath, lastPath);
  pack_file_node* poShared = tree().getNodeFromInternalPath("many\\shared.txt");
  ASSERT_NE(poShared, nullptr);
  EXPECT_EQ(poShared->m_strPackPath, path);
}
