// The cube's vertex shader (compiled when the view opens).
cbuffer ModelViewProjectionConstantBuffer : register(b0)
{
    matrix mWorld;
    matrix View;
    matrix Projection;
    matrix ViewI;
    float3 cameraPosition;
    float padding0;
    float3 cameraLookAt;
    float padding1;
    float4 translate;
};

struct cube_input
{
    float3 position : POSITION;
    float4 color : COLOR;
};

struct cube_output
{
    float4 position : SV_POSITION;
    float3 direction : TEXCOORD;
    float4 color : COLOR;
};

cube_output main(cube_input input)
{
    cube_output output;
    float4 p = float4(input.position, 1.0) - float4(cameraPosition, 1.0);
    p = mul(p, mWorld);
    p = mul(p, View);
    output.position = mul(p, Projection);
    output.direction = input.position - cameraPosition;
    output.color = input.color;
    return output;
}
