/* hlslc: compiles one HLSL shader to a DXBC shader object at build time.
 *
 *   hlslc <profile> <entry point> <input.hlsl> <output.cso>
 *
 * The profile is a shader-model string such as vs_5_0 or ps_5_0. Quoted
 * includes are looked up beside the including file, then beside the input.
 * On success the output holds the DXBC container Direct3D 11 takes in
 * CreateVertexShader / CreatePixelShader; on failure the compiler's messages
 * go to stderr, nothing is written and the exit code is 1.
 *
 *   hlslc --disassemble <shader.cso>
 *
 * prints the instructions of a compiled shader object (for reading what the
 * compiler made of a shader).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vkd3d_shader.h"

/* The debug channel of the compiler's own diagnostics (VKD3D_DEBUG). */
const char *const vkd3d_dbg_env_name = "VKD3D_DEBUG";

static char g_input_dir[4096];

static int read_file(const char *path, struct vkd3d_shader_code *out)
{
    FILE *f = fopen(path, "rb");
    long size;
    void *data;

    if (!f)
        return 0;
    if (fseek(f, 0, SEEK_END) || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET))
    {
        fclose(f);
        return 0;
    }
    if (!(data = malloc(size ? (size_t)size : 1)) || fread(data, 1, (size_t)size, f) != (size_t)size)
    {
        free(data);
        fclose(f);
        return 0;
    }
    fclose(f);
    out->code = data;
    out->size = (size_t)size;
    return 1;
}

static int open_include(const char *filename, bool local, const char *parent_data, void *context,
        struct vkd3d_shader_code *out)
{
    char path[8192];

    (void)local;
    (void)parent_data;
    (void)context;
    if (filename[0] == '/')
        return read_file(filename, out) ? VKD3D_OK : VKD3D_ERROR;
    snprintf(path, sizeof(path), "%s%s", g_input_dir, filename);
    if (read_file(path, out))
        return VKD3D_OK;
    return read_file(filename, out) ? VKD3D_OK : VKD3D_ERROR;
}

static void close_include(const struct vkd3d_shader_code *code, void *context)
{
    (void)context;
    free((void *)code->code);
}

static int disassemble(const char *input)
{
    struct vkd3d_shader_compile_info info = {0};
    struct vkd3d_shader_code code, text = {0};
    char *messages = NULL;
    int ret;

    if (!read_file(input, &code))
    {
        fprintf(stderr, "hlslc: cannot read %s: %s\n", input, strerror(errno));
        return 1;
    }
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.source = code;
    info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
    info.target_type = VKD3D_SHADER_TARGET_D3D_ASM;
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    info.source_name = input;
    ret = vkd3d_shader_compile(&info, &text, &messages);
    if (messages && *messages)
        fputs(messages, stderr);
    vkd3d_shader_free_messages(messages);
    free((void *)code.code);
    if (ret < 0)
        return 1;
    fwrite(text.code, 1, text.size, stdout);
    vkd3d_shader_free_shader_code(&text);
    return 0;
}

int main(int argc, char **argv)
{
    struct vkd3d_shader_hlsl_source_info hlsl_info = {0};
    struct vkd3d_shader_preprocess_info preprocess_info = {0};
    struct vkd3d_shader_compile_info info = {0};
    struct vkd3d_shader_code source, dxbc = {0};
    const char *profile, *entry, *input, *output, *slash;
    char *messages = NULL;
    FILE *f;
    int ret;

    if (argc == 3 && !strcmp(argv[1], "--disassemble"))
        return disassemble(argv[2]);
    if (argc != 5)
    {
        fprintf(stderr, "usage: hlslc <profile> <entry point> <input.hlsl> <output.cso>\n");
        return 2;
    }
    profile = argv[1];
    entry = argv[2];
    input = argv[3];
    output = argv[4];

    if (!read_file(input, &source))
    {
        fprintf(stderr, "hlslc: cannot read %s: %s\n", input, strerror(errno));
        return 1;
    }
    if ((slash = strrchr(input, '/')) && (size_t)(slash - input + 1) < sizeof(g_input_dir))
        memcpy(g_input_dir, input, (size_t)(slash - input + 1));

    preprocess_info.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO;
    preprocess_info.pfn_open_include = open_include;
    preprocess_info.pfn_close_include = close_include;

    hlsl_info.type = VKD3D_SHADER_STRUCTURE_TYPE_HLSL_SOURCE_INFO;
    hlsl_info.next = &preprocess_info;
    hlsl_info.entry_point = entry;
    hlsl_info.profile = profile;

    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &hlsl_info;
    info.source = source;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = VKD3D_SHADER_TARGET_DXBC_TPF;
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    info.source_name = input;

    ret = vkd3d_shader_compile(&info, &dxbc, &messages);
    if (messages && *messages)
        fputs(messages, stderr);
    vkd3d_shader_free_messages(messages);
    free((void *)source.code);
    if (ret < 0)
    {
        fprintf(stderr, "hlslc: %s (%s, entry %s) failed to compile (error %d)\n", input, profile, entry, ret);
        return 1;
    }

    if (!(f = fopen(output, "wb")) || fwrite(dxbc.code, 1, dxbc.size, f) != dxbc.size || fclose(f))
    {
        fprintf(stderr, "hlslc: cannot write %s: %s\n", output, strerror(errno));
        vkd3d_shader_free_shader_code(&dxbc);
        remove(output);
        return 1;
    }
    vkd3d_shader_free_shader_code(&dxbc);
    return 0;
}
