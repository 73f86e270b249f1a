// The 3D view's device and what it makes with it: the Direct3D 11 device and
// context, the swap chain and its render target, the depth buffer, blend,
// rasterizer and sampler states, the shaders and input layouts, the constant
// buffers, the drawables' GPU objects, and their release.
//
// Threads: the user-interface thread creates everything while it opens the
// view (GFXinit, under the frame lock); the render thread resizes the swap
// chain before a frame (renderFrame), as does captureFrame on the
// user-interface thread; releaseGFX runs on the close helper (or on the
// user-interface thread when opening fails or the view is destroyed open).
// Each of them holds the frame lock.
#include "render/d3d_window.h"
#include <GL/gl.h>
#include <algorithm>
#include "foundation/helpers.h"
#include "render/d3d_window_detail.h"
#include "render/dds_texture.h"
#include "render/present_guard.h"
#include "resources/resource.h"

using namespace DirectX;
using namespace d3d_view;

namespace {

constexpr DXGI_FORMAT kBackBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
constexpr DXGI_FORMAT kDepthFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;

// Light 1's point light and light 0's switch, each time the view opens.
void setLightDefaults() {
  point_light& p = g_oLightConstants.light[1].oPointLight;
  p.color = XMFLOAT4(1, 1, 1, 1);
  p.position = XMFLOAT3(1.0f, 1.0f, -1.0f);
  p.range = 100.0f;
  p.att = XMFLOAT3(0.0f, 0.2f, 0.0f);
  p.is_active = 1;
  g_oLightConstants.light[0].oPointLight.is_active = 0;
}

// The renderer string of the system's OpenGL (empty when it has none), read
// through a context on a hidden window made for it.
std::string openGlRenderer() {
  std::string strRenderer;
  HWND hWnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hWnd) return strRenderer;
  if (HDC hDC = GetDC(hWnd)) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    const int nFormat = ChoosePixelFormat(hDC, &pfd);
    if (nFormat && SetPixelFormat(hDC, nFormat, &pfd)) {
      if (HGLRC hGL = wglCreateContext(hDC)) {
        if (wglMakeCurrent(hDC, hGL)) {
          if (const GLubyte* p = glGetString(GL_RENDERER)) strRenderer = reinterpret_cast<const char*>(p);
          wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(hGL);
      }
    }
    ReleaseDC(hWnd, hDC);
  }
  DestroyWindow(hWnd);
  return strRenderer;
}

// Whether a renderer's name is that of one rasterising on the processor.
bool isSoftwareName(const std::string& strName) {
  const std::string lower = toLower(strName);
  return lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
         lower.find("software") != std::string::npos;
}

// Whether the adapter rasterises on the processor (Windows' basic render
// driver, or Mesa's llvmpipe and softpipe under Wine): anisotropic filtering
// there costs seconds a frame for a model seen from afar.
bool isSoftwareAdapter(ID3D11Device* poDevice) {
  com_ptr<IDXGIDevice> spoDxgi;
  com_ptr<IDXGIAdapter> spoAdapter;
  DXGI_ADAPTER_DESC desc{};
  if (!poDevice || FAILED(poDevice->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(spoDxgi.ReleaseAndGetAddressOf()))) ||
      FAILED(spoDxgi->GetAdapter(spoAdapter.ReleaseAndGetAddressOf())) || FAILED(spoAdapter->GetDesc(&desc)))
    return false;
  const std::string strAdapter = wideToUtf8(desc.Description);
  if (desc.VendorId == 0x1414 || isSoftwareName(strAdapter)) return true;
  // Wine names a made-up card whatever draws; its OpenGL renderer tells.
  // (On Windows the adapter's own name is the truth.) The system's renderer
  // stays the same while the program runs: asked once.
  if (!present_guard::runsUnderWine()) return false;
  static const std::string strRenderer = openGlRenderer();
  return isSoftwareName(strRenderer);
}

// A shader from compiled bytes embedded as resource id: create(bytes, size)
// makes it. The bytes stay in the module; pSize and ppBytes, when given, get
// them. A missing resource leaves "<szWho>: resource <id> is missing".
template <typename Create>
HRESULT createShaderFromResource(const char* szWho, u16 id, u32* pSize, const u8** ppBytes, Create create) {
  u32 nSize = 0;
  const u8* pBytes = findResourceBytes(id, &nSize);
  if (!pBytes || nSize == 0) {
    setLastError(std::string(szWho) + ": resource " + std::to_string(id) + " is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  if (pSize) *pSize = nSize;
  if (ppBytes) *ppBytes = pBytes;
  return create(pBytes, nSize);
}
}  // namespace

HRESULT d3d_window::createDevice() {
  // The device first, then what the swap chain's samples depend on, then
  // the objects every frame binds.
  HRESULT hr = createDeviceAndContext();
  if (FAILED(hr)) return hr;
  chooseSampleCount();
  hr = createBlendState();
  if (SUCCEEDED(hr)) hr = createSwapChain();
  if (SUCCEEDED(hr)) hr = createRenderTarget();
  if (SUCCEEDED(hr)) hr = createConstantBuffers();
  if (SUCCEEDED(hr)) hr = createBoneRows();
  if (SUCCEEDED(hr)) hr = createFrameQuery();
  if (SUCCEEDED(hr)) hr = createShaders();
  if (SUCCEEDED(hr)) hr = createInputLayouts();
  if (FAILED(hr)) return hr;
  return createDepthStencil();
}

HRESULT d3d_window::createDeviceAndContext() {
  // No single-threaded flag: the user-interface thread creates objects while
  // the render thread draws. No debug layer: it is not installed everywhere.
  const D3D_FEATURE_LEVEL aLevels[] = {D3D_FEATURE_LEVEL_11_0};
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, aLevels, 1, D3D11_SDK_VERSION,
                                 m_spoDevice.ReleaseAndGetAddressOf(), nullptr, m_spoContext.ReleaseAndGetAddressOf());
  const bool bWarp = FAILED(hr);
  if (bWarp)
    hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, aLevels, 1, D3D11_SDK_VERSION,
                           m_spoDevice.ReleaseAndGetAddressOf(), nullptr, m_spoContext.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  logLine("Device created. Sucess");
  m_bSoftwareRenderer = bWarp || isSoftwareAdapter(m_spoDevice.Get());
  return hr;
}

void d3d_window::chooseSampleCount() {
  // The largest sample count up to 8 that the back-buffer format supports.
  m_nSampleCount = 1;
  m_nSampleQuality = 0;
  // None on a software renderer: there each sample costs the processors as
  // much as a pixel.
  for (u32 n : {8u, 4u, 2u}) {
    if (m_bSoftwareRenderer) break;
    UINT nLevels = 0;
    if (SUCCEEDED(m_spoDevice->CheckMultisampleQualityLevels(kBackBufferFormat, n, &nLevels)) && nLevels > 0) {
      m_nSampleCount = n;
      break;
    }
  }
}

HRESULT d3d_window::createBlendState() {
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0].BlendEnable = FALSE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
  blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  HRESULT hr = m_spoDevice->CreateBlendState(&blend, m_spoBlendState.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  const f32 aFactor[4] = {0, 0, 0, 0};
  m_spoContext->OMSetBlendState(m_spoBlendState.Get(), aFactor, 0xFFFFFFFF);
  return hr;
}

HRESULT d3d_window::createSwapChain() {
  com_ptr<IDXGIDevice2> spoDxgiDevice;
  com_ptr<IDXGIAdapter> spoAdapter;
  HRESULT hr = m_spoDevice.As(&spoDxgiDevice);
  if (SUCCEEDED(hr)) hr = spoDxgiDevice->GetAdapter(spoAdapter.GetAddressOf());
  if (SUCCEEDED(hr)) hr = spoAdapter->GetParent(IID_PPV_ARGS(m_spoFactory.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return hr;

  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = 0;
  desc.Height = 0;
  desc.Format = kBackBufferFormat;
  desc.Stereo = FALSE;
  desc.SampleDesc.Count = m_nSampleCount;
  desc.SampleDesc.Quality = m_nSampleQuality;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_BACK_BUFFER;
  desc.BufferCount = 3;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  return m_spoFactory->CreateSwapChainForHwnd(m_spoDevice.Get(), m_hWnd, &desc, nullptr, nullptr,
                                               m_spoSwapChain.ReleaseAndGetAddressOf());
}

HRESULT d3d_window::createRenderTarget() {
  com_ptr<ID3D11Texture2D> spoBackBuffer;
  HRESULT hr = m_spoSwapChain->GetBuffer(0, IID_PPV_ARGS(spoBackBuffer.GetAddressOf()));
  if (FAILED(hr)) return hr;
  logLine("Swapchain. Sucess");
  hr = m_spoDevice->CreateRenderTargetView(spoBackBuffer.Get(), nullptr, m_spoRenderTarget.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ID3D11RenderTargetView* apTargets[1] = {m_spoRenderTarget.Get()};
  m_spoContext->OMSetRenderTargets(1, apTargets, nullptr);
  logLine("Render Targe. Sucess");

  GetClientRect(m_hWnd, &m_oClientRect);
  m_oViewport = D3D11_VIEWPORT{0, 0, static_cast<f32>(m_oClientRect.right), static_cast<f32>(m_oClientRect.bottom),
                               0.0f, 1.0f};
  m_spoContext->RSSetViewports(1, &m_oViewport);
  return hr;
}

HRESULT d3d_window::createConstantBuffers() {
  D3D11_BUFFER_DESC cb{};
  cb.Usage = D3D11_USAGE_DEFAULT;
  cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  cb.ByteWidth = sizeof(ModelViewProjectionConstantBuffer);
  D3D11_SUBRESOURCE_DATA init{&g_oMVPConstants, 0, 0};
  HRESULT hr = m_spoDevice->CreateBuffer(&cb, &init, m_spoMVPBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  cb.ByteWidth = sizeof(LightBuffer);
  init.pSysMem = &g_oLightConstants;
  hr = m_spoDevice->CreateBuffer(&cb, &init, m_spoLightBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  g_pMVPConstantBuffer = m_spoMVPBuffer.Get();
  g_pLightConstantBuffer = m_spoLightBuffer.Get();
  return hr;
}

HRESULT d3d_window::createBoneRows() {
  D3D11_BUFFER_DESC rows{};
  rows.Usage = D3D11_USAGE_DEFAULT;
  rows.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  rows.ByteWidth = sizeof(m_aSkinningRows);
  fillSkinningRows(g_oMVPConstants, m_aSkinningRows.data());
  const D3D11_SUBRESOURCE_DATA init{m_aSkinningRows.data(), 0, 0};
  HRESULT hr = m_spoDevice->CreateBuffer(&rows, &init, m_spoBoneRows.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  D3D11_SHADER_RESOURCE_VIEW_DESC rowsView{};
  rowsView.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  rowsView.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  rowsView.Buffer.FirstElement = 0;
  rowsView.Buffer.NumElements = rows.ByteWidth / 16;
  return m_spoDevice->CreateShaderResourceView(m_spoBoneRows.Get(), &rowsView, m_spoBoneRowsView.ReleaseAndGetAddressOf());
}

HRESULT d3d_window::createFrameQuery() {
  // One frame queued at most: a frame shows the input taken before it.
  com_ptr<IDXGIDevice1> spoDxgiDevice1;
  if (SUCCEEDED(m_spoDevice.As(&spoDxgiDevice1))) spoDxgiDevice1->SetMaximumFrameLatency(1);
  D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
  return m_spoDevice->CreateQuery(&query, m_spoFrameDone.ReleaseAndGetAddressOf());
}

HRESULT d3d_window::createInputLayouts() {
  HRESULT hr = m_spoDevice->CreateInputLayout(g_aModelVertexLayout, 7, m_pModelVertexShaderCode,
                                              m_nModelVertexShaderSize, m_spoModelLayout.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return m_spoDevice->CreateInputLayout(g_aLineVertexLayout, 2, m_pLineVertexShaderCode, m_nLineVertexShaderSize,
                                        m_spoLineLayout.ReleaseAndGetAddressOf());
}

HRESULT d3d_window::createPixelShaderFromResource(ID3D11Device* poDevice, ID3D11PixelShader** ppShader, u16 id,
                                                  u32* pSize, const u8** ppBytes) {
  return createShaderFromResource("d3d_window::createPixelShaderFromResource()", id, pSize, ppBytes,
                                  [&](const u8* pBytes, u32 nSize) {
                                    return poDevice->CreatePixelShader(pBytes, nSize, nullptr, ppShader);
                                  });
}

HRESULT d3d_window::createVertexShaderFromResource(ID3D11Device* poDevice, ID3D11VertexShader** ppShader, u16 id,
                                                   u32* pSize, const u8** ppBytes) {
  return createShaderFromResource("d3d_window::createVertexShaderFromResource()", id, pSize, ppBytes,
                                  [&](const u8* pBytes, u32 nSize) {
                                    return poDevice->CreateVertexShader(pBytes, nSize, nullptr, ppShader);
                                  });
}

HRESULT d3d_window::createShaders() {
  ID3D11Device* d = m_spoDevice.Get();
  HRESULT hr = createPixelShaderFromResource(d, m_spoPbrPixelShader.ReleaseAndGetAddressOf(), IDR_SHADER_104);
  if (SUCCEEDED(hr))
    hr = createPixelShaderFromResource(d, m_spoIrradiancePixelShader.ReleaseAndGetAddressOf(), IDR_SHADER_222);
  if (SUCCEEDED(hr)) hr = createPixelShaderFromResource(d, m_spoLinePixelShader.ReleaseAndGetAddressOf(), IDR_SHADER_254);
  if (SUCCEEDED(hr))
    hr = createVertexShaderFromResource(d, m_spoModelVertexShader.ReleaseAndGetAddressOf(), IDR_SHADER_223,
                                        &m_nModelVertexShaderSize, &m_pModelVertexShaderCode);
  if (SUCCEEDED(hr))
    hr = createVertexShaderFromResource(d, m_spoLineVertexShader.ReleaseAndGetAddressOf(), IDR_SHADER_159,
                                        &m_nLineVertexShaderSize, &m_pLineVertexShaderCode);
  if (FAILED(hr)) return hr;
  m_aModels[0].m_aPixelShaderTable[MODEL_PS_ALTERNATE] = m_spoIrradiancePixelShader;
  return hr;
}

HRESULT d3d_window::createRasterizerStates() {
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  desc.CullMode = D3D11_CULL_NONE;
  desc.FrontCounterClockwise = TRUE;
  desc.DepthClipEnable = FALSE;
  desc.ScissorEnable = FALSE;
  desc.MultisampleEnable = TRUE;
  desc.AntialiasedLineEnable = TRUE;
  return m_spoDevice->CreateRasterizerState(&desc, m_spoRasterizerSolid.ReleaseAndGetAddressOf());
}

HRESULT d3d_window::createSamplers() {
  struct sampler_row {
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
    UINT anisotropy;
  };
  const sampler_row aRows[5] = {
      {D3D11_FILTER_ANISOTROPIC, D3D11_TEXTURE_ADDRESS_WRAP, 16},
      {D3D11_FILTER_ANISOTROPIC, D3D11_TEXTURE_ADDRESS_CLAMP, 16},
      {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 16},
      {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 0},
      {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 0},
  };
  HRESULT hr = S_OK;
  for (u32 i = 0; i < 5; ++i) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = aRows[i].filter;
    desc.AddressU = desc.AddressV = desc.AddressW = aRows[i].address;
    desc.MipLODBias = 0;
    desc.MaxAnisotropy = aRows[i].anisotropy;
    // On a software renderer anisotropic filtering stalls the view:
    // trilinear filtering there.
    if (m_bSoftwareRenderer && desc.Filter == D3D11_FILTER_ANISOTROPIC) {
      desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
      desc.MaxAnisotropy = 1;
    }
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.MinLOD = 0;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    hr = m_spoDevice->CreateSamplerState(&desc, m_aSamplers[i].ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
  }
  return hr;
}

HRESULT d3d_window::createDepthStencil() {
  if (!m_spoDevice || !m_spoContext) return E_POINTER;
  GetClientRect(m_hWnd, &m_oClientRect);
  const u32 nWidth = static_cast<u32>(std::max<LONG>(m_oClientRect.right, 1));
  const u32 nHeight = static_cast<u32>(std::max<LONG>(m_oClientRect.bottom, 1));
  m_nClientWidth = static_cast<i32>(nWidth);
  m_nClientHeight = static_cast<i32>(nHeight);
  m_spoDepthState.Reset();
  m_spoDepthView.Reset();
  m_spoDepthTexture.Reset();

  D3D11_TEXTURE2D_DESC tex{};
  tex.Width = nWidth;
  tex.Height = nHeight;
  tex.MipLevels = 1;
  tex.ArraySize = 1;
  tex.Format = kDepthFormat;
  tex.SampleDesc.Count = m_nSampleCount;
  tex.SampleDesc.Quality = m_nSampleQuality;
  tex.Usage = D3D11_USAGE_DEFAULT;
  tex.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  HRESULT hr = m_spoDevice->CreateTexture2D(&tex, nullptr, m_spoDepthTexture.GetAddressOf());
  if (FAILED(hr)) return hr;

  D3D11_DEPTH_STENCIL_VIEW_DESC view{};
  view.Format = kDepthFormat;
  view.ViewDimension = m_nSampleCount > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
  hr = m_spoDevice->CreateDepthStencilView(m_spoDepthTexture.Get(), &view, m_spoDepthView.GetAddressOf());
  if (FAILED(hr)) return hr;

  D3D11_DEPTH_STENCIL_DESC ds{};
  ds.DepthEnable = TRUE;
  ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  ds.DepthFunc = D3D11_COMPARISON_LESS;
  ds.StencilEnable = FALSE;
  ds.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  ds.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  hr = m_spoDevice->CreateDepthStencilState(&ds, m_spoDepthState.GetAddressOf());
  if (FAILED(hr)) return hr;
  m_spoContext->OMSetDepthStencilState(m_spoDepthState.Get(), 1);
  g_oMVPConstants.Projection =
      storeTransposed(XMMatrixPerspectiveFovLH(1.2217305f, aspectOf(m_nClientWidth, m_nClientHeight), 0.1f, 100.0f));
  return S_OK;
}

bool d3d_window::resizeSwapChain() {
  if (!m_spoContext || !m_spoDevice) return false;
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  if (!m_spoRenderTarget || !m_spoSwapChain) return false;
  // A minimised view has no area: keep the buffers until it has one again.
  if (rc.right <= 0 || rc.bottom <= 0) return false;
  m_spoContext->OMSetRenderTargets(0, nullptr, nullptr);
  m_spoRenderTarget.Reset();
  HRESULT hr = m_spoSwapChain->ResizeBuffers(2, static_cast<UINT>(rc.right), static_cast<UINT>(rc.bottom),
                                             DXGI_FORMAT_UNKNOWN, 0);
  com_ptr<ID3D11Texture2D> spoBackBuffer;
  if (SUCCEEDED(hr)) hr = m_spoSwapChain->GetBuffer(0, IID_PPV_ARGS(spoBackBuffer.GetAddressOf()));
  if (SUCCEEDED(hr))
    hr = m_spoDevice->CreateRenderTargetView(spoBackBuffer.Get(), nullptr, m_spoRenderTarget.GetAddressOf());
  if (SUCCEEDED(hr)) {
    ID3D11RenderTargetView* apTargets[1] = {m_spoRenderTarget.Get()};
    m_spoContext->OMSetRenderTargets(1, apTargets, nullptr);
    m_oViewport = D3D11_VIEWPORT{0, 0, static_cast<f32>(rc.right), static_cast<f32>(rc.bottom), 0.0f, 1.0f};
    m_spoContext->RSSetViewports(1, &m_oViewport);
    m_nClientWidth = rc.right;
    m_nClientHeight = rc.bottom;
    hr = createDepthStencil();
  }
  if (FAILED(hr)) {
    // No target to draw into: no more frames. The window's thread says why,
    // once, and closes the view.
    char szCode[16];
    snprintf(szCode, sizeof(szCode), "0x%08lX", static_cast<unsigned long>(hr));
    const std::string strText = "d3d_window::resizeSwapChain(): the view could not follow the new size " +
                                std::to_string(rc.right) + " x " + std::to_string(rc.bottom) + " (" + szCode + ")";
    setLastError(strText);
    m_spoRenderTarget.Reset();
    if (!m_bGraphicsFailed) {
      m_strGraphicsFailure = strText;
      m_bGraphicsFailed = true;
      if (m_hWnd) PostMessageA(m_hWnd, WM_VIEW_GRAPHICS_FAILED, 0, 0);
    }
    return false;
  }
  return true;
}

HRESULT d3d_window::loadMesh(rmv2_file* poModel) {
  m_bReady = false;
  u32 nSize = 0;
  const u8* pLookup = findResourceBytes(IDR_DDS_253, &nSize);
  if (!pLookup) {
    setLastError("d3d_window::loadMesh(): resource 253 is missing");
    return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  HRESULT hr = createTextureFromDds(m_spoDevice.Get(), pLookup, nSize, 0, false,
                                    m_spoLookupTexture.ReleaseAndGetAddressOf(), m_spoLookupView.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;

  rigid_model& oModel = m_aModels[0];
  hr = oModel.init(m_spoDevice.Get(), m_spoContext.Get());
  if (FAILED(hr)) return hr;
  oModel.setShaders(m_spoModelVertexShader.Get(), m_spoModelLayout.Get(), m_spoPbrPixelShader.Get(),
                    m_spoIrradiancePixelShader.Get());

  m_oAnimSkeleton.init(m_spoDevice.Get(), m_spoContext.Get());
  m_oAnimSkeleton.m_aInputLayouts[1] = m_spoLineLayout;
  m_oAnimSkeleton.m_aVertexShaders[1] = m_spoLineVertexShader;
  m_oAnimSkeleton.m_aPixelShaders[1] = m_spoLinePixelShader;
  m_oAnimSkeleton.m_spoRasterizerSolid = m_spoRasterizerSolid;
  m_oBindPose.init(m_spoDevice.Get(), m_spoContext.Get());

  // Without its diffuse or normal textures the model is drawn with the
  // irradiance shader.
  if (poModel && !oModel.buildFromRmv2File(poModel, -1))
    oModel.m_aPixelShaderTable[MODEL_PS_STANDARD] = m_spoIrradiancePixelShader;

  m_oVariant.init(m_spoDevice.Get(), m_spoContext.Get());
  m_oVariant.m_aVertexShaders[0] = m_spoModelVertexShader;
  m_oVariant.m_aInputLayouts[0] = m_spoModelLayout;
  m_oVariant.m_aPixelShaders[2] = m_spoPbrPixelShader;
  m_oVariant.m_aPixelShaders[3] = m_spoIrradiancePixelShader;

  setLightDefaults();
  m_bReady = true;
  return 0;
}

HRESULT d3d_window::createSkeletonBuffers() {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = D3D_SKELETON_BUFFER_ENTRIES * sizeof(u16);
  // Filled with UpdateSubresource each frame, which queues the bytes: under
  // Wine a discarding map of a dynamic buffer waits for the renderer to
  // finish every frame queued before it, and the view stopped answering.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
  HRESULT hr = m_spoDevice->CreateBuffer(&desc, nullptr, m_oAnimSkeleton.m_spoIndexBuffer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  desc.ByteWidth = D3D_SKELETON_BUFFER_ENTRIES * sizeof(line_vertex);
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.StructureByteStride = sizeof(line_vertex);
  m_oAnimSkeleton.m_nVertexStride = sizeof(line_vertex);
  return m_spoDevice->CreateBuffer(&desc, nullptr, m_oAnimSkeleton.m_spoVertexBuffer.ReleaseAndGetAddressOf());
}

int d3d_window::releaseGFX() {
  auto lock = lockFrame();
  stopUsingGFX();
  releaseFrameObjects();
  detachDrawables();
  releaseDeviceObjects();

  g_oLightConstants.light[0].ambientFactor = 1.0f;
  g_oLightConstants.light[0].specularFactor = 1.0f;
  g_oLightConstants.light[0].radiannce = 1.0f;
  return 0;
}

void d3d_window::stopUsingGFX() {
  m_aModels[0].releaseMeshes();
  m_oVariant.release();
  m_oRenderThread.requestStop();
  unloadAnimation();
  if (m_spoContext) {
    m_spoContext->ClearState();
    m_spoContext->Flush();
  }
}

void d3d_window::releaseFrameObjects() {
  m_spoDepthState.Reset();
  m_spoMVPBuffer.Reset();
  g_pMVPConstantBuffer = nullptr;
  g_bRenderLoop = false;
  m_bOpen = false;
  m_spoModelLayout.Reset();
  m_spoModelVertexShader.Reset();
  m_spoLightBuffer.Reset();
  g_pLightConstantBuffer = nullptr;
  m_spoBoneRowsView.Reset();
  m_spoBoneRows.Reset();
  m_spoFrameDone.Reset();
  m_vecGroupTextures.clear();
  m_vecSkinnedBuffers.clear();
}

void d3d_window::detachDrawables() {
  // Shared objects the drawables were given.
  for (rigid_model& oModel : m_aModels) {
    oModel.setShaders(nullptr, nullptr, nullptr, nullptr);
    oModel.m_spoRasterizerSolid.Reset();
    oModel.m_poDevice = nullptr;
    oModel.m_poContext = nullptr;
  }
  for (skeleton* poSkeleton : {&m_oAnimSkeleton, &m_oBindPose}) {
    poSkeleton->release();
    for (auto& sp : poSkeleton->m_aInputLayouts) sp.Reset();
    for (auto& sp : poSkeleton->m_aVertexShaders) sp.Reset();
    for (auto& sp : poSkeleton->m_aPixelShaders) sp.Reset();
    poSkeleton->m_spoRasterizerSolid.Reset();
    poSkeleton->m_poDevice = nullptr;
    poSkeleton->m_poContext = nullptr;
  }
  for (auto& sp : m_oVariant.m_aInputLayouts) sp.Reset();
  for (auto& sp : m_oVariant.m_aVertexShaders) sp.Reset();
  for (auto& sp : m_oVariant.m_aPixelShaders) sp.Reset();
  m_oVariant.m_spoRasterizerSolid.Reset();
  m_oVariant.m_poDevice = nullptr;
  m_oVariant.m_poContext = nullptr;
  m_oEnvCube.release();
  m_oIrradianceCube.release();
  m_oGeometry.release();
}

void d3d_window::releaseDeviceObjects() {
  m_spoLineLayout.Reset();
  m_spoLineVertexShader.Reset();
  m_spoPbrPixelShader.Reset();
  m_spoIrradiancePixelShader.Reset();
  m_spoLinePixelShader.Reset();
  m_pModelVertexShaderCode = m_pLineVertexShaderCode = nullptr;
  m_nModelVertexShaderSize = m_nLineVertexShaderSize = 0;
  for (auto& sp : m_aSamplers) sp.Reset();
  m_spoRasterizerSolid.Reset();
  m_spoBlendState.Reset();
  m_spoLookupView.Reset();
  m_spoLookupTexture.Reset();
  m_spoDepthView.Reset();
  m_spoDepthTexture.Reset();
  m_spoRenderTarget.Reset();
  m_spoSwapChain.Reset();
  m_spoContext.Reset();
  m_spoDevice.Reset();
  // The factory's hidden window can only be destroyed on the thread that
  // made it: from the close helper the window's thread releases it (in
  // finishClose).
  if (!m_hWnd || GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) m_spoFactory.Reset();
}
