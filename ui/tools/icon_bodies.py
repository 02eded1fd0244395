#!/usr/bin/env python3
"""Writes the C++ table of icon glyph bodies from lucide-static's SVG files.

Usage: icon_bodies.py ICONS_CPP LUCIDE_ICON_DIR OUTPUT_CPP
The glyph names are read from the icon_names table in ICONS_CPP, so the mapping lives in one place.
"""
import re
import sys

names_src, icon_dir, out_path = sys.argv[1:4]
names = re.findall(r'\{"[A-Za-z]+", "([a-z0-9-]+)"\}', open(names_src, encoding="utf-8").read())
if len(names) != 69:
    sys.exit(f"icon_bodies: expected 69 icon names, found {len(names)}")

def body(name):
    svg = open(f"{icon_dir}/{name}.svg", encoding="utf-8").read()
    inner = svg[svg.index(">", svg.index("<svg")) + 1 : svg.rindex("</svg>")]
    return "".join(line.strip() for line in inner.splitlines())

def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'

with open(out_path, "w", encoding="utf-8") as out:
    out.write("// Generated from lucide-static by ui/tools/icon_bodies.py; do not edit.\n")
    out.write('#include "logic/icons.hpp"\n\nnamespace tarnwick::ui {\n\n')
    out.write("const std::array<std::string_view, icon_count> icon_bodies = {{\n")
    for n in names:
        out.write(f"    {cpp_string(body(n))},\n")
    out.write("}};\n\n} // namespace tarnwick::ui\n")
