// Model vertex shader: skins the vertex by its four bones when the model is
// animated (or bound to a bone), then places it with the model rotation, the
// world, view and projection matrices.
#include "view_constants.hlsli"
#include "model_interface.hlsli"

// The skinning matrices, one per bone: the bone's inverse bind matrix times
// its animated matrix, multiplied out on the CPU once a frame. Each takes
// three rows of this buffer (entry 3 b + j): column j of the matrix, so that
// a row vector v maps to (dot(v, row 0), dot(v, row 1), dot(v, row 2)). The
// fourth column of a bone matrix is always (0, 0, 0, 1).
Buffer<float4> skinRows : register(t0);

struct model_vertex_input
{
    float3 position : POSITION;
    float2 tex : TEXCOORD;
    float3 normal : NORMAL;
    float3 tangent : TANGENT;
    float3 binormal : BINORMAL;
    float4 weights : BLENDWEIGHTS;
    uint4 bones : BLENDINDICES;
};

float3 rotateDirection(float3 v)
{
    v = normalize(mul(v, (float3x3)rot_y));
    v = normalize(mul(v, (float3x3)rot_x));
    return normalize(mul(v, (float3x3)mWorld));
}

float4 boneColor(uint bone, float weight)
{
    float b = (float)(bone % 8u) / 7.0;
    return float4(weight, b, 1.0 - b, 1.0);
}

model_pixel_input main(model_vertex_input input)
{
    model_pixel_input output;
    float4 position = float4(input.position, 1.0);
    float3 normal = input.normal;
    float3 tangent = input.tangent;
    float3 binormal = input.binormal;

    if (static_model != 1 || is_weapon == 1)
    {
        if (is_weapon == 1)
        {
            position = mul(position, mWeapon);
            normal = mul(normal, (float3x3)mWeapon);
            tangent = mul(tangent, (float3x3)mWeapon);
            binormal = mul(binormal, (float3x3)mWeapon);
        }
        float3 skinnedPosition = float3(0.0, 0.0, 0.0);
        float3 skinnedNormal = float3(0.0, 0.0, 0.0);
        float3 skinnedTangent = float3(0.0, 0.0, 0.0);
        float3 skinnedBinormal = float3(0.0, 0.0, 0.0);
        uint firstBone = min(input.bones.x, 255u);
        [unroll]
        for (int i = 0; i < 4; ++i)
        {
            uint bone = min(input.bones[i], 255u);
            // A later bone equal to the first one is skipped.
            float w = (i > 0 && bone == firstBone) ? 0.0 : input.weights[i];
            float4 c0 = skinRows.Load(3u * bone);
            float4 c1 = skinRows.Load(3u * bone + 1u);
            float4 c2 = skinRows.Load(3u * bone + 2u);
            skinnedPosition += w * float3(dot(position, c0), dot(position, c1), dot(position, c2));
            skinnedNormal += w * float3(dot(normal, c0.xyz), dot(normal, c1.xyz), dot(normal, c2.xyz));
            skinnedTangent += w * float3(dot(tangent, c0.xyz), dot(tangent, c1.xyz), dot(tangent, c2.xyz));
            skinnedBinormal += w * float3(dot(binormal, c0.xyz), dot(binormal, c1.xyz), dot(binormal, c2.xyz));
        }
        // The weighted sum of the bones' placements: a vertex without
        // weights lands on the origin.
        position = float4(skinnedPosition, 1.0);
        normal = skinnedNormal;
        tangent = skinnedTangent;
        binormal = skinnedBinormal;
    }

    float4 world = mul(position, rot_y);
    world = mul(world, rot_x);
    world = mul(world, mWorld);
    output.worldPosition = world.xyz;
    output.position = mul(mul(world, View), Projection);

    output.normal = rotateDirection(normal);
    output.tangent = rotateDirection(tangent);
    output.binormal = rotateDirection(binormal);
    output.normalEnv = normalize(mul(normalize(input.normal), (float3x3)mRotEnv));

    output.tex = float2(input.tex.x, 1.0 - input.tex.y);
    float3 eye = ViewI[3].xyz;
    output.eyePosition = eye;
    output.viewDirection = normalize(eye - world.xyz);
    output.viewDirection4 = float4(output.viewDirection, 0.0);
    output.weights = input.weights;
    output.boneColor1 = boneColor(input.bones.x, input.weights.x);
    output.boneColor2 = boneColor(input.bones.y, input.weights.y);
    output.boneColor3 = boneColor(input.bones.z, input.weights.z);
    output.boneColor4 = boneColor(input.bones.w, input.weights.w);
    output.boneColor5 = input.weights;
    return output;
}
