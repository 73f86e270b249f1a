// Bone lines and cubes: placed like the model, in one constant colour.
#include "view_constants.hlsli"

struct line_input
{
    float3 position : POSITION;
    float4 color : COLOR;
};

struct line_output
{
    float4 position : SV_POSITION;
    float4 color : COLOR;
};

line_output main(line_input input)
{
    line_output output;
    float4 p = mul(float4(input.position, 1.0), rot_y);
    p = mul(p, rot_x);
    p = mul(p, mWorld);
    p = mul(p, View);
    output.position = mul(p, Projection);
    output.color = float4(0.8, 0.9, 1.0, 1.0);
    return output;
}
