float4 main() : SV_TARGET
{
    float4 colour = float4(0.25, 0.5, 0.75, 1.0);
    float3 truncated = colour;
    return float4(truncated, 1.0);
}
