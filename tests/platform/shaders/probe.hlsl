// A probe of what the view's shaders need from the build-time compiler and
// that Wine's Direct3D 11 runs: a cbuffer matrix array indexed per vertex in
// an unrolled loop, sqrt, SampleLevel on a cube, the ?: operator and
// SV_IsFrontFace.
#include "probe_common.hlsli"

cbuffer bones : register(b0)
{
    row_major matrix view_projection;
    row_major matrix bone[64];
};

TextureCube environment : register(t0);
SamplerState point_sampler : register(s0);

struct vs_in
{
    float3 position : POSITION;
    uint4 index : BLENDINDICES;
    float4 weight : BLENDWEIGHT;
};

vs_out vs_main(vs_in v)
{
    float4 p = 0;
    [unroll]
    for (int i = 0; i < 4; ++i)
        p += v.weight[i] * mul(float4(v.position, 1.0), bone[v.index[i]]);
    vs_out o;
    o.position = mul(p, view_projection);
    o.weight = v.weight;
    return o;
}

float4 ps_main(vs_out v, bool front : SV_IsFrontFace) : SV_TARGET
{
    float3 dir = front ? float3(1.0, 0.0, 0.0) : float3(-1.0, 0.0, 0.0);
    float3 c = environment.SampleLevel(point_sampler, dir, 0.0).rgb;
    return float4(sqrt(c), 1.0);
}
