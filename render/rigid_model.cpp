#include "render/rigid_model.h"

rigid_model::rigid_model() { m_vecLods.resize(1); }
rigid_model::~rigid_model() = default;
HRESULT rigid_model::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) { return d3d_drawable::init(poDevice, poContext); }
HRESULT rigid_model::draw(ID3D11Device*, ID3D11DeviceContext*) { return 0; }
void rigid_model::releaseMeshes() { m_vecLods.clear(); m_vecTextureViews.clear(); }
bool rigid_model::buildFromRmv2File(rmv2_file*, int) { return false; }
bool rigid_model::setMesh(const std::vector<RMV2_VERTEX>&, const std::vector<u16>&) { return false; }
bool rigid_model::getFromInternalPath(const std::string&, u32) { return false; }
HRESULT rigid_model::drawWithConstants(ID3D11DeviceContext*) { return 0; }
HRESULT rigid_model::drawWireframe(ID3D11DeviceContext*) { return 0; }
HRESULT rigid_model::drawAlternate(ID3D11DeviceContext*) { return 0; }
void rigid_model::setSubMeshConstants(ID3D11DeviceContext*, u32) {}
void rigid_model::setShaders(ID3D11VertexShader*, ID3D11InputLayout*, ID3D11PixelShader*, ID3D11PixelShader*) {}
ID3D11ShaderResourceView* rigid_model::getTextureView(size_t, u32) const { return nullptr; }
