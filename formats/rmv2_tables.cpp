/*
 * Turns numeric ids read from a model file into display names. A file-scope object's constructor
 * fills a global map of material type names at start-up, while texture slot types and file
 * versions map through fixed switches that fall back to a placeholder text.
 */
#include "formats/rmv2_tables.h"
#include <utility>

std::map<i32, std::string> g_oMaterialNames;

// Fills g_oMaterialNames from the pair list; ids already present are overwritten, so calling it
// again leaves the same map.
void buildMaterialNameTable() {
  // Assigned in list order; bow_wave and non_renderable stand twice.
  static const std::pair<const char*, i32> s_aPairs[] = {
      {"bow_wave", 22}, {"non_renderable", 26}, {"texture_combo_vertex_wind", 29}, {"texture_combo", 30},
      {"decal_waterfall", 31}, {"standard_simple", 32}, {"campaign_trees", 34}, {"point_light", 38},
      {"static_point_light", 45}, {"non_renderable", 26}, {"custom_terrain", 49}, {"weighted_cloth", 58},
      {"cloth", 60}, {"collision", 61}, {"collision_shape", 62}, {"tiled_dirtmap", 63},
      {"ship_ambientmap", 64}, {"weighted", 65}, {"projected_decal", 67}, {"default", 68},
      {"grass", 69}, {"weighted_skin", 70}, {"decal", 71}, {"decal_dirtmap", 72},
      {"dirtmap", 73}, {"tree", 74}, {"tree_leaf", 75}, {"weighted_decal", 77},
      {"weighted_decal_dirtmap", 78}, {"weighted_dirtmap", 79}, {"weighted_skin_decal", 80},
      {"weighted_skin_decal_dirtmap", 81}, {"weighted_skin_dirtmap", 82}, {"water", 83}, {"unlit", 84},
      {"weighted_unlit", 85}, {"terrain_blend", 86}, {"projected_decal_v2", 87}, {"ignore", 88},
      {"tree_billboard_material", 89}, {"water_displace_volume", 91}, {"rope", 93},
      {"campaign_vegetation", 94}, {"projected_decal_v3", 95}, {"weighted_texture_blend", 96},
      {"projected_decal_v4", 97}, {"global_terrain", 98}, {"decal_overlay", 99}, {"alpha_blend", 1},
      {"bow_wave", 22},
  };
  // The map is keyed by id, so the repeated pairs (22 bow_wave, 26 non_renderable) write the same
  // name again. It holds one entry per distinct id, iterated in id order, with 1 alpha_blend
  // first.
  for (const auto& p : s_aPairs) g_oMaterialNames[p.second] = p.first;
}

namespace {
struct material_table_builder {
  // Runs during this file's dynamic initialisation; g_oMaterialNames is defined earlier in the
  // same file, so it is constructed before this fills it.
  material_table_builder() { buildMaterialNameTable(); }
} g_oMaterialTableBuilder;
}  // namespace

const char* getTextureTypeName(u32 type) {
  switch (type) {
    case 0: return "Diffuse";
    case 1: return "Normal Map";
    case 3: return "Mask";
    case 5: return "Ambient Acclusion";
    case 7: return "Tiling Dirt UV2";
    case 8: return "Dirt Alpha Mask";
    case 10: return "Skin Mask";
    case 11: return "Specular";
    case 12: return "Gloss Map";
    case 13: return "Decal Dirt Map";
    case 14: return "Decal Dirt Mask";
    case 15: return "Decal Mask";
    case 17: return "Diffuse Damage";
    case 27: return "Base Colour";
    case 29: return "Material Map";
    case 200: return "...";
    // Ids between the listed ones, such as 2, 4 or 16, land here.
    default: return "[unknown type]";
  }
}

const char* getGameVersionText(u32 version) {
  switch (version) {
    case 6: return "Rome2/Atilla/Thrones";
    case 7: return "WH/WH2";
    case 8: return "Three Kingdoms";
    default: return "<error or unknown>";
  }
}
