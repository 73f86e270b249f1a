// DDS images become Direct3D 11 textures under Wine: levels, cube faces,
// sRGB forcing, the maximum size and the failures of bad bytes.
#include <gtest/gtest.h>
#include "platform/dds/dds_texture_loader.h"
#include "tests/platform/dds/dds_builder.h"
#include "tests/support/d3d_test_device.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using namespace DirectX;
using vtest::buildDds;
using vtest::chainBytes;
using vtest::ComPtr;
using vtest::dds_desc;

namespace {

class DdsTexture : public ::testing::Test {
 protected:
  // A fresh device per test; without one the test is skipped instead of failing.
  void SetUp() override {
    d = vtest::makeD3DTestDevice();
    if (!d.device) GTEST_SKIP() << "no Direct3D 11 device";
  }
  // The bytes of one subresource as Direct3D holds them, rows packed.
  std::vector<uint8_t> readBack(ID3D11Texture2D* tex, UINT subresource, size_t rowBytes, size_t rows) {
    // Keeps the size, levels, array size and format, which CopyResource needs to match. Only
    // usage, binding, CPU access and misc flags change, so the copy can be mapped for reading.
    D3D11_TEXTURE2D_DESC desc;
    tex->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(d.device->CreateTexture2D(&desc, nullptr, &staging))) return {};
    // Copies every subresource, so any level or face can then be mapped by index.
    d.context->CopyResource(staging.Get(), tex);
    D3D11_MAPPED_SUBRESOURCE m;
    // Direct3D numbers subresources as level + item x levels, so face 3 level 0 of a two-level
    // cube is 6.
    if (FAILED(d.context->Map(staging.Get(), subresource, D3D11_MAP_READ, 0, &m))) return {};
    std::vector<uint8_t> out(rowBytes * rows);
    // Copies row by row because RowPitch may exceed rowBytes. For block formats a row is a row of
    // 4x4 blocks, so an 8x8 BC1 level is 2 rows of 16 bytes. An empty result means the copy or map
    // failed.
    for (size_t r = 0; r < rows; ++r)
      memcpy(&out[r * rowBytes], static_cast<const uint8_t*>(m.pData) + r * m.RowPitch, rowBytes);
    d.context->Unmap(staging.Get(), subresource);
    return out;
  }
  // Device and context set in SetUp; the device is null when none could be made.
  vtest::d3d_test_device d;
};

// Null in gives null out. A resource that is not a 2D texture does too, since a failed
// QueryInterface leaves t empty.
ComPtr<ID3D11Texture2D> asTexture2D(ID3D11Resource* r) {
  ComPtr<ID3D11Texture2D> t;
  if (r) r->QueryInterface(IID_PPV_ARGS(&t));
  return t;
}

}  // namespace

TEST_F(DdsTexture, MipMappedBc1KeepsEveryLevel) {
  dds_desc s;
  s.width = s.height = 16;
  s.mipLevels = 3;
  s.fourCC = vtest::makeFourCC("DXT1");
  // 16x16 BC1 with three levels: 128 + 32 + 8 = 168 texel bytes.
  s.dataBytes = chainBytes(16, 16, 3, 8);
  const std::vector<uint8_t> bytes = buildDds(s);
  // No DX10 header, so the texels start right after the 4 + 124 header bytes.
  const uint8_t* texels = bytes.data() + 128;

  ComPtr<ID3D11Resource> res;
  ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_EQ(CreateDDSTextureFromMemory(d.device.Get(), bytes.data(), bytes.size(), &res, &view), S_OK)
      << ddsLoaderLastError();
  ComPtr<ID3D11Texture2D> tex = asTexture2D(res.Get());
  ASSERT_TRUE(tex);
  D3D11_TEXTURE2D_DESC desc;
  tex->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.MipLevels, 3u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_BC1_UNORM);
  D3D11_SHADER_RESOURCE_VIEW_DESC vd;
  view->GetDesc(&vd);
  EXPECT_EQ(vd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(vd.Texture2D.MipLevels, 3u);
  // Level 1 (8x8: two rows of two blocks) holds the file's bytes after level 0's 128.
  std::vector<uint8_t> level1 = readBack(tex.Get(), 1, 16, 2);
  ASSERT_EQ(level1.size(), 32u);
  // Level 0 is 4 x 4 blocks of 8 bytes = 128, so level 1's 32 bytes start at texels + 128.
  EXPECT_EQ(memcmp(level1.data(), texels + 128, 32), 0);

  // sRGB forcing picks the twin; the maximum size drops the top level.
  ComPtr<ID3D11ShaderResourceView> srgb;
  // Maximum size 8, default usage, shader-resource binding, no CPU access, no misc flags, sRGB
  // forced, and no texture pointer asked for.
  ASSERT_EQ(CreateDDSTextureFromMemoryEx(d.device.Get(), bytes.data(), bytes.size(), 8, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_SHADER_RESOURCE, 0, 0, true, nullptr, &srgb),
            S_OK)
      << ddsLoaderLastError();
  srgb->GetDesc(&vd);
  EXPECT_EQ(vd.Format, DXGI_FORMAT_BC1_UNORM_SRGB);
  // A maximum of 8 drops the 16x16 top level, leaving the 8x8 and 4x4 levels.
  EXPECT_EQ(vd.Texture2D.MipLevels, 2u);
  ComPtr<ID3D11Resource> small;
  // The view still yields its texture, though no resource pointer was asked for.
  srgb->GetResource(&small);
  asTexture2D(small.Get())->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 8u);
}

TEST_F(DdsTexture, CubeMapsFromEitherHeader) {
  // Legacy header: 4x4 RGBA faces with two levels.
  dds_desc legacy;
  legacy.width = legacy.height = 4;
  legacy.mipLevels = 2;
  legacy.pfFlags = 0x41;
  legacy.bitCount = 32;
  legacy.masks[0] = 0xFF;
  legacy.masks[1] = 0xFF00;
  legacy.masks[2] = 0xFF0000;
  legacy.masks[3] = 0xFF000000;
  legacy.caps2 = 0x200 | 0xFC00;
  // Each face is 4x4 plus 2x2 at 4 bytes: 64 + 16 = 80 bytes, 480 for six.
  legacy.dataBytes = 6 * chainBytes(4, 4, 2, 0, 4);
  // DX10 header: a BC6H cube as the view's environment maps are stored.
  dds_desc dx10;
  dx10.dx10 = true;
  dx10.dxgiFormat = 95;
  dx10.width = dx10.height = 8;
  dx10.mipLevels = 4;
  dx10.miscFlag = 4;
  // Each face holds 8x8, 4x4, 2x2 and 1x1 BC6H levels of 64, 16, 16 and 16 bytes = 112; six faces
  // take 672.
  dx10.dataBytes = 6 * chainBytes(8, 8, 4, 16);

  for (const dds_desc& s : {legacy, dx10}) {
    SCOPED_TRACE(s.dx10 ? "DX10" : "legacy");
    const std::vector<uint8_t> bytes = buildDds(s);
    ComPtr<ID3D11Resource> res;
    ComPtr<ID3D11ShaderResourceView> view;
    // As the view asks for its cubes: cube flag and sRGB forcing.
    ASSERT_EQ(CreateDDSTextureFromMemoryEx(d.device.Get(), bytes.data(), bytes.size(), 0, D3D11_USAGE_DEFAULT,
                                           D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE, true, &res,
                                           &view),
              S_OK)
        << ddsLoaderLastError();
    D3D11_TEXTURE2D_DESC desc;
    asTexture2D(res.Get())->GetDesc(&desc);
    // The DX10 description keeps arraySize 1, yet a cube becomes six slices.
    EXPECT_EQ(desc.ArraySize, 6u);
    EXPECT_EQ(desc.MipLevels, s.mipLevels);
    EXPECT_TRUE(desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE);
    D3D11_SHADER_RESOURCE_VIEW_DESC vd;
    view->GetDesc(&vd);
    EXPECT_EQ(vd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
    EXPECT_EQ(vd.TextureCube.MipLevels, s.mipLevels);
    // Forcing sRGB turns RGBA into its twin; BC6H has none and keeps its format.
    EXPECT_EQ(vd.Format, s.dx10 ? DXGI_FORMAT_BC6H_UF16 : DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    if (!s.dx10) {
      // Face 3, level 0 comes after three faces of 64 + 16 bytes.
      std::vector<uint8_t> face = readBack(asTexture2D(res.Get()).Get(), 3 * 2, 16, 4);
      ASSERT_EQ(face.size(), 64u);
      EXPECT_EQ(memcmp(face.data(), bytes.data() + 128 + 3 * 80, 64), 0);
    }
  }
}

TEST_F(DdsTexture, CubeFlagOnAFlatImageMakesAFlatTexture) {
  // The look-up table is loaded with the cube flag too: a single float image.
  dds_desc s;
  s.width = s.height = 4;
  // Code 116 is read as four 32-bit floats per texel: 4 x 4 x 16 = 256 bytes.
  s.fourCC = 116;
  s.dataBytes = 4 * 4 * 16;
  const std::vector<uint8_t> bytes = buildDds(s);
  ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_EQ(CreateDDSTextureFromMemoryEx(d.device.Get(), bytes.data(), bytes.size(), 0, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE, true, nullptr,
                                         &view),
            S_OK)
      << ddsLoaderLastError();
  D3D11_SHADER_RESOURCE_VIEW_DESC vd;
  view->GetDesc(&vd);
  // The caller's cube flag does not turn a flat image into a cube: the view stays plain 2D.
  EXPECT_EQ(vd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(vd.Format, DXGI_FORMAT_R32G32B32A32_FLOAT);
}

TEST_F(DdsTexture, FailuresLeaveNoTextureAndSayWhy) {
  dds_desc s;
  s.width = s.height = 8;
  s.fourCC = vtest::makeFourCC("DXT1");
  s.dataBytes = chainBytes(8, 8, 1, 8);
  std::vector<uint8_t> good = buildDds(s);
  // 8x8 BC1 is four 8-byte blocks; dropping the last 8 bytes leaves 24, one block short.
  std::vector<uint8_t> cut(good.begin(), good.end() - 8);

  // Non-null placeholders that are never dereferenced; the checks show the loader writes null to
  // both on failure.
  ID3D11Resource* res = reinterpret_cast<ID3D11Resource*>(1);
  ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
  EXPECT_EQ(CreateDDSTextureFromMemory(d.device.Get(), cut.data(), cut.size(), &res, &view),
            HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(view, nullptr);
  EXPECT_NE(ddsLoaderLastError().find("truncated texel data"), std::string::npos) << ddsLoaderLastError();

  EXPECT_EQ(CreateDDSTextureFromMemory(d.device.Get(), good.data(), good.size(), nullptr, nullptr), E_INVALIDARG);
  // A maximum size of 2 against an 8x8 image with one level leaves no level that fits. The call
  // reports not supported and replaces the error text.
  EXPECT_EQ(CreateDDSTextureFromMemoryEx(d.device.Get(), good.data(), good.size(), 2, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_SHADER_RESOURCE, 0, 0, false, &res, nullptr),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(res, nullptr);
  EXPECT_NE(ddsLoaderLastError().find("larger than the maximum size 2"), std::string::npos) << ddsLoaderLastError();

  // A success clears the text.
  ComPtr<ID3D11ShaderResourceView> ok;
  // A success empties the last-error text, so the failure's message cannot be read after it.
  ASSERT_EQ(CreateDDSTextureFromMemory(d.device.Get(), good.data(), good.size(), nullptr, &ok), S_OK);
  EXPECT_EQ(ddsLoaderLastError(), "");

  // A missing file reports path-not-found rather than invalid data.
  EXPECT_EQ(CreateDDSTextureFromFile(d.device.Get(), "Z:\\no\\such\\file.dds", nullptr, &view),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(view, nullptr);
}

TEST_F(DdsTexture, NarrowFileNamesAreUtf8) {
  dds_desc s;
  s.width = s.height = 8;
  s.fourCC = vtest::makeFourCC("DXT1");
  s.dataBytes = chainBytes(8, 8, 1, 8);
  const std::vector<uint8_t> good = buildDds(s);
  vtest::temp_dir dir("ddsu8");
  // Each name reaches the loader only as a narrow UTF-8 path.
  for (const auto& n : vtest::kUnicodeNames) {
    const std::string path = dir / (std::string(n.m_pszUtf8) + ".dds");
    vtest::writeFile(path, good);
    ComPtr<ID3D11ShaderResourceView> view;
    EXPECT_EQ(CreateDDSTextureFromFile(d.device.Get(), path.c_str(), nullptr, &view), S_OK)
        << n.m_pszUtf8 << ": " << ddsLoaderLastError();
    EXPECT_NE(view, nullptr);
  }
}
