#!/usr/bin/env python3
"""Writes a header holding only the enumerations of a Windows SDK header.

The HLSL compiler is built natively for the build machine, yet its sources
take a few enumerations (shader variable classes and types, resource
dimensions) from two Windows headers. MinGW-w64 installs those headers; this
copies their enum typedefs, which need nothing else, into a header the host
compiler can read.

usage: win_enums.py <windows header> <output header>
"""
import re
import sys

src, out = sys.argv[1], sys.argv[2]
text = open(src, encoding="latin-1").read()
text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
text = re.sub(r"//[^\n]*", "", text)
blocks = re.findall(r"typedef\s+enum\s+\w*\s*\{[^{}]*\}\s*\w+\s*(?:,\s*\*?\s*\w+\s*)*;", text)
if not blocks:
    sys.exit(f"win_enums.py: no enumerations found in {src}")
guard = re.sub(r"\W", "_", out.split("/")[-1]).upper()
with open(out, "w") as f:
    f.write(f"/* Enumerations taken from {src} by win_enums.py. */\n")
    f.write(f"#ifndef {guard}\n#define {guard}\n")
    for b in blocks:
        f.write(b + "\n\n")
    f.write("#endif\n")
