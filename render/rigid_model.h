#pragma once
// The drawable form of a RigidModel v2 model: the groups of its first LOD as
// GPU meshes with their DDS textures from the mounted archives, drawn with
// the view's shared constant buffers.
#include <array>
#include <memory>
#include <string>
#include <vector>
#include "formats/rmv2_file.h"
#include "render/d3d_drawable.h"
#include "render/vmd_material.h"

class pack_file_node;

// Entries of a texture-view row.
enum : u32 { TEX_DIFFUSE = 0, TEX_NORMAL = 1, TEX_SPECULAR = 2, TEX_MASK = 3, TEX_GLOSS = 4, TEX_ROW_SIZE = 8 };
// Slots of the pixel-shader table the draws use.
enum : u32 { MODEL_PS_STANDARD = 0, MODEL_PS_ALTERNATE = 1, MODEL_PS_TABLE_SIZE = 12 };

using vmd_material_table = std::vector<std::vector<vmd_material>>;

// A texture record's path as 8-bit text, whichever layout (narrow or UTF-16)
// the model keeps it in.
std::string getTexturePath(const RMV2_TEXTURE* poTexture);

class rigid_model : public d3d_drawable {
public:
  rigid_model();
  ~rigid_model() override;

  HRESULT init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  HRESULT draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) override;
  // The model frees its meshes with releaseMeshes.
  void release() override {}

  // Frees every mesh and texture view; the model can be built again.
  virtual void releaseMeshes();
  // Builds LOD 0 of a parsed model. attachBone -1 keeps the vertices' own
  // skinning; from 0 on binds every vertex wholly to that bone. Every group
  // gets its buffers; then the groups get their textures in order, until a
  // group's diffuse or normal texture is not in the archives: that ends the
  // build without a message, leaving the later groups without textures. A
  // texture found whose bytes are no usable DDS image gets no view and the
  // build goes on. True when no group's diffuse or normal texture was
  // missing; false otherwise, and for a null model.
  virtual bool buildFromRmv2File(rmv2_file* poModel, int attachBone);
  // One mesh without textures from decoded vertices and u16 indices.
  virtual bool setMesh(const std::vector<RMV2_VERTEX>& vecVertices, const std::vector<u16>& vecIndices);
  // Reads a packed model by its internal path and builds it; false with a
  // text in getLastError() when the path tree or the entry is missing. Bytes
  // that are no model build a model without meshes.
  virtual bool getFromInternalPath(const std::string& strInternalPath, u32 attachBone);
  virtual HRESULT drawWithConstants(ID3D11DeviceContext* poContext);
  virtual HRESULT drawWireframe(ID3D11DeviceContext* poContext);
  virtual HRESULT drawAlternate(ID3D11DeviceContext* poContext);
  // Sets mesh i's constants in the CPU images only.
  virtual void setSubMeshConstants(ID3D11DeviceContext* poContext, u32 nMesh);

  // Shared shaders and layout assigned by the owner.
  void setShaders(ID3D11VertexShader* poVertexShader, ID3D11InputLayout* poLayout, ID3D11PixelShader* poStandard,
                  ID3D11PixelShader* poAlternate);

  size_t getMeshCount() const { return m_vecLods.empty() ? 0 : m_vecLods[0].size(); }
  sub_mesh* getMesh(size_t i) const { return i < getMeshCount() ? m_vecLods[0][i].get() : nullptr; }
  ID3D11ShaderResourceView* getTextureView(size_t mesh, u32 entry) const;

  std::string m_strFileName;
  std::string m_strPath;
  std::string m_strSkeletonId;
  std::string m_strInternalPath;
  // One row per mesh of LOD 0 (as many as the model has groups).
  std::vector<std::array<com_ptr<ID3D11ShaderResourceView>, TEX_ROW_SIZE>> m_vecTextureViews;
  com_ptr<ID3D11PixelShader> m_aPixelShaderTable[MODEL_PS_TABLE_SIZE];
  pack_file_node* m_poPackEntry = nullptr;  // not owned
  u32 m_nAttached = 0;
  u32 m_nStatic = 0;
  std::vector<std::vector<std::unique_ptr<sub_mesh>>> m_vecLods;
  const vmd_material_table* m_poMaterialTable = nullptr;  // not owned

private:
  enum class draw_kind { plain, with_constants, wireframe, alternate };
  HRESULT drawMeshes(ID3D11DeviceContext* poContext, draw_kind kind);
  // Loads one texture into row nRow, entry nEntry; false only when the path
  // is not in the archives (bytes that are no usable DDS leave no view).
  bool loadTexture(const std::string& strPath, size_t nRow, u32 nEntry, u8* pSrgbFlag);
  // The phases of buildFromRmv2File: one mesh per group of LOD 0, a group's
  // buffers, a group's textures (false when its diffuse or normal texture is
  // not in the archives).
  void resetMeshes(u32 nGroups);
  void buildGroupBuffers(rmv2_file& oModel, u32 g, int attachBone, std::vector<model_vertex>& vecScratch);
  bool loadGroupTextures(rmv2_file& oModel, u32 g);
};
