// The model's standard pixel shader: physically based shading with the
// model's diffuse, normal, specular and gloss maps, one direct light and
// image-based light from the two cube maps and the BRDF look-up texture.
#include "light_constants.hlsli"
#include "model_interface.hlsli"

SamplerState SampleType : register(s0);
SamplerState spBRDF_Sampler : register(s1);
SamplerState s_normal : register(s2);

TextureCube tex_cube_specular : register(t0);
TextureCube tex_cube_diffuse : register(t2);
Texture2D specularBRDF_LUT : register(t5);
Texture2D shaderTextures[5] : register(t6);

static const float PI = 3.14159265;

float3 fresnelSchlick(float3 f0, float cosTheta)
{
    return f0 + (1.0 - f0) * pow(1.0 - cosTheta, 5.0);
}

float ndfGGX(float cosLh, float roughness)
{
    float alpha = roughness * roughness;
    float alphaSq = alpha * alpha;
    float denom = (cosLh * cosLh) * (alphaSq - 1.0) + 1.0;
    return alphaSq / (PI * denom * denom);
}

float gaSchlickG1(float cosTheta, float k)
{
    return cosTheta / (cosTheta * (1.0 - k) + k);
}

float gaSchlickGGX(float cosLi, float cosLo, float roughness)
{
    float r = roughness + 1.0;
    float k = (r * r) / 8.0;
    return gaSchlickG1(cosLi, k) * gaSchlickG1(cosLo, k);
}

float4 main(model_pixel_input input) : SV_TARGET
{
    float3 N0 = normalize(input.normal);
    float3 T = normalize(input.tangent);
    float3 B = normalize(input.binormal);
    // The side of a face the eye sees is lit: the basis turns to face the
    // eye. (Turned on the faces the rasteriser calls front-facing instead, a
    // model's outer side, which faces the eye and is wound so, would turn
    // away from the light.)
    float3 V = normalize(input.viewDirection);
    if (dot(N0, V) < 0.0)
    {
        N0 = -N0;
        T = -T;
        B = -B;
    }

    float4 diffuseSample = shaderTextures[0].Sample(SampleType, input.tex);
    float3 diffuse = diffuseSample.rgb;
    if (is_diffuse_linear)
        diffuse = pow(abs(diffuse), 2.2);
    float alpha = diffuseSample.a;
    if (has_alpha == 1)
        clip(alpha - 0.5);

    float4 specularSample = shaderTextures[2].Sample(SampleType, input.tex);
    float3 specular = specularSample.rgb;
    if (is_specular_linear)
        specular = pow(abs(specular), 2.2);
    float4 normalSample = shaderTextures[1].Sample(s_normal, input.tex);
    float4 gloss = shaderTextures[4].Sample(SampleType, input.tex);

    float smoothness = gloss.r;
    if (debug_flags.smoothness_channel == 2)
        smoothness = specularSample.a;
    else if (debug_flags.smoothness_channel == 3)
        smoothness = gloss.g;
    float roughness = saturate((1.0 - smoothness) * light[0].roughnessFactor);

    // Tangent-space normal: x from red times alpha, y from green, z rebuilt.
    float2 xy = float2(normalSample.r * normalSample.a, normalSample.g) * 2.0 - 1.0;
    float z = sqrt(saturate(1.0 - dot(xy, xy)));
    float3 tangentNormal = float3(xy.y, z, xy.x);
    float3 N = normalize(tangentNormal.x * T + tangentNormal.y * N0 + tangentNormal.z * B);

    float cosLo = max(dot(N, V), 0.0001);
    float3 F0 = specular;

    // Direct light from light 0.
    float3 Li;
    float3 radiance;
    if (light[0].oPointLight.is_active)
    {
        float3 toLight = light[0].oPointLight.position - input.worldPosition;
        float d = length(toLight);
        Li = toLight / max(d, 0.0001);
        float3 att = light[0].oPointLight.att;
        float falloff = 1.0 / max(att.x + att.y * d + att.z * d * d, 0.0001);
        if (d > light[0].oPointLight.range)
            falloff = 0.0;
        radiance = light[0].oPointLight.color.rgb * falloff;
    }
    else
    {
        Li = normalize(-light[0].lightDirection);
        radiance = light[0].radiannce.xxx;
    }
    float3 Lh = normalize(Li + V);
    float cosLi = max(0.0, dot(N, Li));
    float cosLh = max(0.0, dot(N, Lh));
    float3 F = fresnelSchlick(F0, max(0.0, dot(Lh, V)));
    float D = ndfGGX(cosLh, roughness);
    float G = gaSchlickGGX(cosLi, cosLo, roughness);
    float3 kd = (1.0 - F) * diffuse;
    if (debug_flags.scale_by_one_over_pi)
        kd = kd / PI;
    float3 specularBRDF = (F * D * G) / max(4.0 * cosLi * cosLo, 0.0001);
    float3 direct = (kd + specularBRDF) * radiance * cosLi * light[0].radiannce;

    // Image-based light: the irradiance along the vertex normal turned with
    // the environment, its diffuse part weighted by the direct light's Fresnel
    // term as the diffuse light is.
    float3 irradiance = tex_cube_diffuse.Sample(SampleType, normalize(input.normalEnv)).rgb;
    float3 diffuseIBL = (1.0 - F) * diffuse * irradiance;
    if (!debug_flags.scale_by_one_over_pi)
        diffuseIBL = diffuseIBL / PI;
    float3 R = reflect(-V, N);
    float3 specularIrradiance =
        tex_cube_specular.SampleLevel(SampleType, normalize(mul(R, (float3x3)mRotEnv)), 4.0 * roughness).rgb;
    float2 brdf = specularBRDF_LUT.Sample(spBRDF_Sampler, float2(cosLo, 1.0 - roughness)).rg;
    float3 specularIBL = (F0 * brdf.x + brdf.y) * specularIrradiance;
    float3 ambient = (diffuseIBL + specularIBL) * light[0].ambientFactor;

    float3 c = show_reflections ? specularIBL : direct + ambient;
    c = c * exposure / (c * exposure + 1.0);
    return float4(c, alpha);
}
