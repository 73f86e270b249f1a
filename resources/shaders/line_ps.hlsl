// Bone lines and cubes: the interpolated colour.
struct line_output
{
    float4 position : SV_POSITION;
    float4 color : COLOR;
};

float4 main(line_output input) : SV_TARGET
{
    return input.color;
}
