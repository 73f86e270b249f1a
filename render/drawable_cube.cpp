#include "render/drawable_cube.h"

HRESULT drawable_cube::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) { return d3d_drawable::init(poDevice, poContext); }
HRESULT drawable_cube::draw(ID3D11Device*, ID3D11DeviceContext*) { return 1; }
void drawable_cube::release() { d3d_drawable::release(); }
HRESULT drawable_cube::createFromResources(ID3D11Device*, ID3D11DeviceContext*, u16, u16) { return 0; }
