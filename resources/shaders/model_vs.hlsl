// Model vertex shader: skins the vertex by its four bones when the model is
// animated (or bound to a bone), then places it with the model rotation, the
// world, view and projection matrices.
#include "view_constants.hlsli"
#include "model_interface.hlsli"

// The skinning matrices: the tranforms and inverse arrays of the constant
// buffer, as the view copies them each frame into a buffer of rows (entry
// 4 b + r: row r of tranforms[b]; from 1024 on the same for inverse). A
// buffer fetch per row keeps the shader small where a constant array indexed
// per vertex would be copied whole for every vertex.
Buffer<float4> boneRows : register(t0);

matrix boneMatrix(uint first)
{
    // Rows as stored (transposed): the matrix is their transpose.
    return transpose(float4x4(boneRows.Load(first), boneRows.Load(first + 1), boneRows.Load(first + 2),
                              boneRows.Load(first + 3)));
}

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

    // A vertex without bone weights keeps its own position.
    float weightSum = input.weights.x + input.weights.y + input.weights.z + input.weights.w;
    if ((static_model != 1 || is_weapon == 1) && weightSum > 0.0001)
    {
        float4 skinnedPosition = float4(0.0, 0.0, 0.0, 0.0);
        float3 skinnedNormal = float3(0.0, 0.0, 0.0);
        float3 skinnedTangent = float3(0.0, 0.0, 0.0);
        float3 skinnedBinormal = float3(0.0, 0.0, 0.0);
        [unroll]
        for (int i = 0; i < 4; ++i)
        {
            uint bone = min(input.bones[i], 255u);
            // A later bone equal to the first one is skipped.
            float w = (i > 0 && bone == min(input.bones[0], 255u)) ? 0.0 : input.weights[i];
            matrix m = mul(boneMatrix(1024u + 4u * bone), boneMatrix(4u * bone));
            if (is_weapon == 1)
                m = mul(mWeapon, m);
            skinnedPosition += w * mul(position, m);
            skinnedNormal += w * mul(normal, (float3x3)m);
            skinnedTangent += w * mul(tangent, (float3x3)m);
            skinnedBinormal += w * mul(binormal, (float3x3)m);
        }
        position = float4(skinnedPosition.xyz, 1.0);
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
