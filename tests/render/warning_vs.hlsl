struct vertex_in
{
    float3 position : POSITION;
    float4 colour : COLOR;
};

float4 main(vertex_in v) : SV_POSITION
{
    float3 truncated = v.colour;
    return float4(v.position + truncated, 1.0);
}
