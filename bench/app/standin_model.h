#pragma once
// A version-8 model shaped like the character models a modder opens most:
// 4 LODs, weighted and cinematic groups (strides 28 and 36), six textures
// per group, a skeleton id, and 977 KB in all (23,610 vertices).
#include <string>
#include <vector>
#include "tests/formats/format_builders.h"

namespace vbench {

inline std::vector<u8> buildStandInModel() {
  using namespace vtest;
  rmv2_model_desc desc;
  desc.version = 8;
  desc.skeleton = "humanoid01";
  // Vertices per group, LOD by LOD: each LOD about half the one before.
  const std::vector<std::vector<u32>> lods = {{3750, 3000, 2200, 1600, 1200, 900, 500},
                                              {2100, 1500, 1100, 800, 600, 450},
                                              {1050, 750, 550, 400},
                                              {520, 370, 270}};
  const char* const parts[] = {"head", "body", "legs", "arms", "cape", "hair", "shield"};
  const std::pair<u32, const char*> kinds[] = {{27, "base_colour"}, {1, "normal"},  {29, "material_map"},
                                               {3, "mask"},         {8, "dirtmask"}, {7, "dirtmap"}};
  for (size_t l = 0; l < lods.size(); ++l) {
    desc.lods.emplace_back();
    for (size_t g = 0; g < lods[l].size(); ++g) {
      const bool cinematic = g % 3 != 2;
      const std::string part = parts[g % 7];
      rmv2_group_desc group = makeGroup(cinematic ? 4 : 3, cinematic ? 36 : 28, lods[l][g], part);
      group.material = cinematic ? 70 : 65;
      group.shader = "weighted4_skin";
      group.folder = "variantmeshes/wh_variantmodels/hu1/emp/emp_karl_franz/tex/";
      group.textures.clear();
      for (const auto& k : kinds)
        group.textures.emplace_back(k.first, group.folder + "emp_karl_franz_" + part + "_01_" + k.second + ".dds");
      desc.lods.back().push_back(group);
    }
  }
  return buildModel(desc);
}

}  // namespace vbench
