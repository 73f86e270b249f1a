// Shared by the probe's stages (also checks that includes resolve beside the file).
struct vs_out
{
    float4 position : SV_POSITION;
    float4 weight : TEXCOORD0;
};
