float4 main() : SV_TARGET
{
    return undeclared_colour;
}
