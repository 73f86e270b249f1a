// Constant buffers of the 3D view. Matrices arrive transposed from the CPU and
// are read column-major, so row vectors multiply them on the left: mul(v, M).

cbuffer ModelViewProjectionConstantBuffer : register(b0)
{
    matrix mWorld;
    matrix View;
    matrix Projection;
    matrix ViewI;
    matrix mRotEnv;
    float3 cameraPosition;
    int is_weapon;
    float3 cameraLookAt;
    int static_model;
    float4 color;
    matrix rot_x;
    matrix rot_y;
    matrix rot_z;
    matrix mWeapon;
    float4 rot;
    matrix tranforms[256];
    matrix inverse[256];
};
