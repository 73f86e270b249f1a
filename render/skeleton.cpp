/*
 * Feeds the skeleton's bones to the GPU. fillSkinningRows packs each bone's skinning matrix into
 * three rows for the model vertex shader, and the skeleton class draws the bone lines.
 * createBuffers sizes dynamic buffers to the root node's geometry and, once init has stored a
 * context, fills them through updateBuffers. updateBuffers copies the root's points and index
 * pairs into the upload arrays, never past the buffers' size. draw binds the line shaders of slot
 * 1 and draws the index count of the last successful upload, and the bone-matrix accessors look
 * bones up by index in the root's node map.
 */
#include "render/skeleton.h"
#include <commctrl.h>
#include <cstring>
#include "gui/window.h"
#include "render/playback_box.h"
#include "render/render_constants.h"

using namespace DirectX;

namespace {

XMFLOAT4X4 identityMatrix() {
  XMFLOAT4X4 m;
  XMStoreFloat4x4(&m, XMMatrixIdentity());
  return m;
}

// Entries a dynamic buffer holds, from its size.
u32 bufferEntries(ID3D11Buffer* poBuffer, u32 nStride) {
  if (!poBuffer) return 0;
  D3D11_BUFFER_DESC d{};
  poBuffer->GetDesc(&d);
  // Rounds down, so a 16-byte index buffer holds 8 u16 entries.
  return d.ByteWidth / nStride;
}

// Copies bytes to the start of a buffer: by UpdateSubresource into a default
// buffer (the call queues the bytes, so a frame never waits for the frames
// before it to finish), or through a discarding map of a dynamic one.
HRESULT upload(ID3D11DeviceContext* poContext, ID3D11Buffer* poBuffer, const void* pData, size_t nBytes) {
  D3D11_BUFFER_DESC d{};
  poBuffer->GetDesc(&d);
  // A dynamic buffer is mapped and discarded even for 0 bytes; the default path below returns at
  // once for 0 bytes.
  if (d.Usage == D3D11_USAGE_DYNAMIC) {
    D3D11_MAPPED_SUBRESOURCE m{};
    const HRESULT hr = poContext->Map(poBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m);
    if (!SUCCEEDED(hr)) return hr;
    if (nBytes) std::memcpy(m.pData, pData, nBytes);
    poContext->Unmap(poBuffer, 0);
    return S_OK;
  }
  if (!nBytes) return S_OK;
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(nBytes), 1, 1};
  poContext->UpdateSubresource(poBuffer, 0, &box, pData, 0, 0);
  return S_OK;
}

}  // namespace

// pRows must hold MAX_BONE_MATRICES x 3 entries; with identity matrices for both, bone b gets rows
// (1,0,0,0), (0,1,0,0) and (0,0,1,0).
void fillSkinningRows(const ModelViewProjectionConstantBuffer& c, XMFLOAT4* pRows) {
  for (u32 b = 0; b < MAX_BONE_MATRICES; ++b) {
    // (inverse x tranforms) transposed is tranforms transposed x inverse
    // transposed: the images as they are.
    const XMFLOAT4X4& t = c.tranforms[b];
    const XMFLOAT4X4& inv = c.inverse[b];
    // Row j, entry k is (t x inv)[j][k]; the fourth row of the product is not written.
    for (u32 j = 0; j < SKINNING_ROWS_PER_BONE; ++j) {
      f32 r[4];
      for (u32 k = 0; k < 4; ++k)
        r[k] = t.m[j][0] * inv.m[0][k] + t.m[j][1] * inv.m[1][k] + t.m[j][2] * inv.m[2][k] + t.m[j][3] * inv.m[3][k];
      pRows[b * SKINNING_ROWS_PER_BONE + j] = XMFLOAT4(r[0], r[1], r[2], r[3]);
    }
  }
}

skeleton::~skeleton() = default;

HRESULT skeleton::init(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  m_poDevice = poDevice;
  m_poContext = poContext;
  return 0;
}

HRESULT skeleton::draw(ID3D11Device* poDevice, ID3D11DeviceContext* poContext) {
  if (!poContext) return E_POINTER;
  poContext->RSSetState(m_spoRasterizerSolid.Get());
  poContext->PSSetShader(m_aPixelShaders[1].Get(), nullptr, 0);
  poContext->VSSetShader(m_aVertexShaders[1].Get(), nullptr, 0);
  poContext->RSSetState(m_spoRasterizerSolid.Get());
  // Nothing loaded, or no buffers to draw from: the states only.
  if (!m_bLoaded || !m_spoVertexBuffer || !m_spoIndexBuffer) return 0;
  // The shared constant images are uploaded here, before the line geometry is bound.
  if (g_pMVPConstantBuffer) poContext->UpdateSubresource(g_pMVPConstantBuffer, 0, nullptr, &g_oMVPConstants, 0, 0);
  if (g_pLightConstantBuffer) poContext->UpdateSubresource(g_pLightConstantBuffer, 0, nullptr, &g_oLightConstants, 0, 0);
  const UINT stride = sizeof(line_vertex), offset = 0;
  ID3D11Buffer* pVB = m_spoVertexBuffer.Get();
  poContext->IASetVertexBuffers(0, 1, &pVB, &stride, &offset);
  poContext->IASetIndexBuffer(m_spoIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
  // A line list: each pair of indices is one bone segment, as updateBuffers writes them.
  poContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  poContext->IASetInputLayout(m_aInputLayouts[1].Get());
  poContext->PSSetShader(m_aPixelShaders[1].Get(), nullptr, 0);
  poContext->VSSetShader(m_aVertexShaders[1].Get(), nullptr, 0);
  // The indices uploaded: those that fit the buffers.
  poContext->DrawIndexed(m_nIndexCount, 0, 0);
  return 0;
}

HRESULT skeleton::updateBuffers(ID3D11DeviceContext* poContext) {
  // Nothing to copy or nowhere to copy it: returns S_OK and the index count stays as it was.
  if (!m_bLoaded || !m_poRoot || !poContext || !m_spoVertexBuffer || !m_spoIndexBuffer) return 0;
  const skeleton_node& root = *m_poRoot;
  const u32 nMaxVertices = bufferEntries(m_spoVertexBuffer.Get(), sizeof(line_vertex));
  const u32 nMaxIndices = bufferEntries(m_spoIndexBuffer.Get(), sizeof(u16));
  // What does not fit is left out; indices past the vertices written go too.
  const u32 nVertices = static_cast<u32>(std::min<size_t>(root.m_vecVertices.size(), nMaxVertices));
  m_vecLineVertices.resize(nVertices);
  for (u32 i = 0; i < nVertices; ++i) {
    line_vertex& v = m_vecLineVertices[i];
    v.position[0] = root.m_vecVertices[i].x;
    v.position[1] = root.m_vecVertices[i].y;
    v.position[2] = root.m_vecVertices[i].z;
    v.color[0] = 1.0f;
    v.color[1] = 0.85f;
    v.color[2] = 0.2f;
    v.color[3] = 1.0f;
  }
  m_vecLineIndices.clear();
  // Only whole pairs are copied, so a trailing odd index is dropped; for example, with room for 8
  // indices and 12 in the root, the copy stops after 4 pairs.
  for (size_t i = 0; i + 1 < root.m_vecIndices.size() && m_vecLineIndices.size() + 2 <= nMaxIndices; i += 2) {
    // A pair that names a vertex left out above is skipped, so no line points past the uploaded
    // vertices.
    if (root.m_vecIndices[i] >= nVertices || root.m_vecIndices[i + 1] >= nVertices) continue;
    m_vecLineIndices.push_back(root.m_vecIndices[i]);
    m_vecLineIndices.push_back(root.m_vecIndices[i + 1]);
  }
  HRESULT hr = upload(poContext, m_spoVertexBuffer.Get(), m_vecLineVertices.data(), nVertices * sizeof(line_vertex));
  if (SUCCEEDED(hr))
    hr = upload(poContext, m_spoIndexBuffer.Get(), m_vecLineIndices.data(), m_vecLineIndices.size() * sizeof(u16));
  if (!SUCCEEDED(hr)) return hr;
  // Updated only after both uploads succeed, so a failed upload keeps the earlier count.
  m_nIndexCount = static_cast<u32>(m_vecLineIndices.size());
  return S_OK;
}

HRESULT skeleton::createBuffers(ID3D11Device* poDevice) {
  if (!poDevice || !m_poRoot) return E_POINTER;
  // At least 1 vertex and 2 indices, because a buffer of zero bytes cannot be created.
  const u32 nVertices = std::max<u32>(1, static_cast<u32>(m_poRoot->m_vecVertices.size()));
  const u32 nIndices = std::max<u32>(2, static_cast<u32>(m_poRoot->m_vecIndices.size()));
  D3D11_BUFFER_DESC d{};
  d.Usage = D3D11_USAGE_DYNAMIC;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  d.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  d.ByteWidth = nVertices * sizeof(line_vertex);
  // The old buffers go first, so a failed creation leaves none rather than stale ones.
  m_spoVertexBuffer.Reset();
  m_spoIndexBuffer.Reset();
  HRESULT hr = poDevice->CreateBuffer(&d, nullptr, &m_spoVertexBuffer);
  if (!SUCCEEDED(hr)) return hr;
  d.BindFlags = D3D11_BIND_INDEX_BUFFER;
  // Rounded up to 16 bytes: 3 indices take 6 bytes and get 16, and bufferEntries then reports 8.
  d.ByteWidth = ((nIndices * sizeof(u16)) + 15) & ~15u;
  hr = poDevice->CreateBuffer(&d, nullptr, &m_spoIndexBuffer);
  if (!SUCCEEDED(hr)) return hr;
  // Filled right away only when init has stored a context.
  return m_poContext ? updateBuffers(m_poContext) : S_OK;
}

long long skeleton::onPlayPause(window* poButton) {
  const u32 nState = togglePlayPause();
  // A state that is neither playing nor paused leaves the button text as it is.
  if (poButton && nState == STATE_PLAYING) poButton->setText("||");
  if (poButton && nState == STATE_PAUSED) poButton->setText("|>");
  return 1;
}

u32 skeleton::getBoneCount() const {
  if (!m_poRoot || m_poRoot->m_oNodeMap.empty()) return 0;
  // The last key in the map's order plus one, capped at MAX_BONE_MATRICES; keys 0, 1 and 5 give 6
  // slots, and slots 2 to 4 read as identity.
  return static_cast<u32>(std::min<i64>(m_poRoot->m_oNodeMap.rbegin()->first + 1, MAX_BONE_MATRICES));
}

XMFLOAT4X4 skeleton::getAnimatedMatrix(u32 i) const {
  if (!m_poRoot) return identityMatrix();
  auto it = m_poRoot->m_oNodeMap.find(static_cast<i32>(i));
  return it == m_poRoot->m_oNodeMap.end() ? identityMatrix() : it->second->m_xmWorld;
}

XMFLOAT4X4 skeleton::getInverseBindMatrix(u32 i) const {
  if (!m_poRoot) return identityMatrix();
  auto it = m_poRoot->m_oNodeMap.find(static_cast<i32>(i));
  return it == m_poRoot->m_oNodeMap.end() ? identityMatrix() : it->second->m_xmInverseWorld;
}

void skeleton::setInverseBindMatrix(u32 i, const XMFLOAT4X4& m) {
  if (!m_poRoot) return;
  auto it = m_poRoot->m_oNodeMap.find(static_cast<i32>(i));
  // An index without a bone is ignored.
  if (it != m_poRoot->m_oNodeMap.end()) it->second->m_xmInverseWorld = m;
}

void skeleton::onFrameShown(u64 nFrame) {
  HWND hBar = playback_box::getProgressBar();
  if (!hBar) return;
  // From the render thread: a posted position never waits on the interface thread.
  PostMessageA(hBar, PBM_SETPOS, static_cast<WPARAM>(nFrame), 0);
}
