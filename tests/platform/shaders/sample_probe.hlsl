// Reads texels of a cube map for the tests: pixel i of a one-row target
// holds the cube's texel along directions[i].xyz at level directions[i].w.
cbuffer probe : register(b0)
{
    float4 directions[16];
};

TextureCube cube_map : register(t0);
SamplerState point_sampler : register(s0);

float4 vs_main(uint id : SV_VertexID) : SV_POSITION
{
    // One clockwise triangle over the whole target.
    float2 p = float2(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0);
    return float4(p, 0.5, 1.0);
}

float4 ps_main(float4 position : SV_POSITION) : SV_TARGET
{
    float4 d = directions[(uint)position.x];
    return cube_map.SampleLevel(point_sampler, d.xyz, d.w);
}
