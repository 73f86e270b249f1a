#pragma once
// A tree keyed by path segments: each node owns its children through
// shared pointers, ordered by key; the root names the tree and points at itself.
#include <map>
#include <memory>
#include <string>
#include <vector>

template <typename K, typename V>
class tree_node {
public:
  tree_node() = default;
  virtual ~tree_node() = default;
  tree_node(const tree_node&) = delete;
  tree_node& operator=(const tree_node&) = delete;

  // Makes a child under key, replacing (and releasing) any child that held
  // that key. The tree keeps the child; the pointer is not an owner.
  tree_node* addChild(K key) {
    auto spoChild = std::make_shared<tree_node>();
    spoChild->key = key;
    spoChild->parent = this;
    spoChild->root = parent ? root : this;
    tree_node* poChild = spoChild.get();
    children[std::move(key)] = std::move(spoChild);
    return poChild;
  }

  // The child under key, or null.
  tree_node* findChild(const K& k) const {
    auto it = children.find(k);
    return it == children.end() ? nullptr : it->second.get();
  }

  K key{};
  V value{};
  std::string name;
  bool flag = false;
  std::vector<tree_node*> links;
  tree_node* parent = nullptr;
  tree_node* root = nullptr;
  std::vector<tree_node*> extra;
  std::map<K, std::shared_ptr<tree_node>> children;
};
