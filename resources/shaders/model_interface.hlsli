// What the model vertex shader hands to the two model pixel shaders.

struct model_pixel_input
{
    float4 position : SV_POSITION;
    float2 tex : TEXCOORD0;
    float3 normal : NORMAL0;
    float3 normalEnv : NORMAL1;
    float3 tangent : TANGENT0;
    float3 binormal : BINORMAL0;
    float3 worldPosition : TEXCOORD1;
    float4 viewDirection4 : TEXCOORD2;
    float4 weights : TEXCOORD3;
    float3 eyePosition : TEXCOORD4;
    float3 viewDirection : TEXCOORD5;
    float4 boneColor1 : COLOR1;
    float4 boneColor2 : COLOR2;
    float4 boneColor3 : COLOR3;
    float4 boneColor4 : COLOR4;
    float4 boneColor5 : COLOR5;
};
