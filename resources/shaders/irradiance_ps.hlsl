// The model's alternate pixel shader: shades without the model's textures,
// from the normal, light 0 and the irradiance cube map.
#include "light_constants.hlsli"
#include "model_interface.hlsli"

SamplerState SampleType : register(s0);
TextureCube tex_cube_diffuse : register(t2);

float4 main(model_pixel_input input) : SV_TARGET
{
    float3 N = normalize(input.normal);
    if (dot(N, input.viewDirection) < 0.0)
        N = -N;
    float3 albedo = float3(0.6, 0.6, 0.6);
    float3 irradiance = tex_cube_diffuse.Sample(SampleType, normalize(mul(N, (float3x3)mRotEnv))).rgb;
    float3 Li = normalize(-light[0].lightDirection);
    float cosLi = saturate(dot(N, Li));
    float3 c = albedo * (cosLi * light[0].radiannce * light[0].diffuseFactor +
                         irradiance * light[0].ambientFactor + light[0].ambientLight.rgb);
    if (debug_flags.scale_by_one_over_pi)
        c = c / 3.14159265;
    c = c * exposure / (c * exposure + 1.0);
    return float4(c, 1.0);
}
