// The light constants of the 3D view's pixel shaders.

struct point_light
{
    int is_active;
    float3 position;
    float3 att;
    float range;
    float4 color;
};

struct Light
{
    float3 lightDirection;
    float radiannce;
    float4 ambientLight;
    float4 diffuseColor;
    float4 specularColor;
    float ambientFactor;
    float diffuseFactor;
    float specularFactor;
    float roughnessFactor;
    point_light oPointLight;
};

struct _debug_flags
{
    uint scale_by_one_over_pi;
    uint smoothness_channel;
    uint flagh3;
    uint flagh4;
};

cbuffer LightBuffer : register(b0)
{
    matrix mRotEnv;
    Light light[2];
    int show_reflections;
    uint is_diffuse_linear;
    uint is_specular_linear;
    int has_alpha;
    float3 eyePosistion;
    float exposure;
    _debug_flags debug_flags;
};
