// The cube's pixel shader (compiled when the view opens): the cube map along
// the interpolated direction.
TextureCube map : register(t0);
SamplerState SampleType : register(s0);

struct cube_output
{
    float4 position : SV_POSITION;
    float3 direction : TEXCOORD;
    float4 color : COLOR;
};

float4 main(cube_output input) : SV_TARGET
{
    return map.Sample(SampleType, input.direction);
}
