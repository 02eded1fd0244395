#!/usr/bin/env python3
"""Writes the strength estimator's word lists and keyboard graphs as a C++ source file.

Run as: strength_data.py <frequency_lists.py> <adjacency_graphs.py> <output.cpp>

The inputs are the data modules of Debian's python3-zxcvbn. They are read as Python literals
(never imported), so any Python 3 runs this, whatever its module path. The lists keep their
published order, which is their rank; the graphs keep each key's neighbour slots, an empty text
standing for a slot with no key.
"""

import ast
import sys

LISTS = ("passwords", "english_wikipedia", "female_names", "surnames", "us_tv_and_film",
         "male_names")
GRAPHS = ("qwerty", "dvorak", "keypad", "mac_keypad")


def literal(path, name):
    with open(path, encoding="utf-8") as source:
        tree = ast.parse(source.read(), path)
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == name for t in node.targets):
            return ast.literal_eval(split_calls(node.value))
    sys.exit(f"{path}: no {name} in it")


def split_calls(node):
    """Folds the one call the lists are written with, "a,b,c".split(","), into a list literal."""
    for field, value in ast.iter_fields(node):
        if isinstance(value, list):
            setattr(node, field, [split_calls(v) if isinstance(v, ast.AST) else v for v in value])
        elif isinstance(value, ast.AST):
            setattr(node, field, split_calls(value))
    if (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr == "split"
            and isinstance(node.func.value, ast.Constant) and len(node.args) == 1
            and isinstance(node.args[0], ast.Constant) and not node.keywords):
        words = node.func.value.value.split(node.args[0].value)
        return ast.List(elts=[ast.Constant(value=w) for w in words], ctx=ast.Load())
    return node


def c_text(text):
    if any(ord(c) < 0x20 or ord(c) > 0x7e for c in text):
        sys.exit(f"unexpected character in {text!r}")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def c_char(key):
    if len(key) != 1 or not 0x20 <= ord(key) <= 0x7e:
        sys.exit(f"unexpected key {key!r}")
    return "'" + key.replace("\\", "\\\\").replace("'", "\\'") + "'"


def lists_part(lists):
    out = []
    for name in LISTS:
        words = lists.get(name)
        if not isinstance(words, list) or not words:
            sys.exit(f"frequency list {name} is missing or empty")
        for word in words:
            if not word or "," in word or word != word.lower():
                sys.exit(f"{name}: unexpected word {word!r}")
        lines = []
        for at in range(0, len(words), 40):
            lines.append("    " + c_text(",".join(words[at:at + 40]) + ("," if at + 40 < len(words) else "")))
        out.append(f"const char {name}_words[] =\n" + "\n".join(lines) + ";\n")
    table = ",\n".join(f"    {{Dictionary::{camel(name)}, {name}_words, {len(lists[name])}}}"
                       for name in LISTS)
    return "\n".join(out) + f"\n}}  // namespace\n\nconst std::array<RankedList, {len(LISTS)}> ranked_lists{{{{\n{table},\n}}}};\n"


def graphs_part(graphs):
    out = []
    for name in GRAPHS:
        graph = graphs.get(name)
        if not graph:
            sys.exit(f"keyboard graph {name} is missing")
        rows = []
        for key in sorted(graph):
            slots = graph[key]
            if len(slots) > 8:
                sys.exit(f"{name}: key {key!r} has more than 8 neighbours")
            rows.append(f"    {{{c_char(key)}, {len(slots)}, {{{', '.join(c_text(s or '') for s in slots)}}}}},")
        out.append(f"const GraphKey {name}_keys[] = {{\n" + "\n".join(rows) + "\n};\n")
    table = ",\n".join(f"    {{Keyboard::{camel(name)}, {name}_keys}}" for name in GRAPHS)
    return "namespace {\n\n" + "\n".join(out) + f"\n}}  // namespace\n\nconst std::array<KeyboardGraph, {len(GRAPHS)}> keyboard_graphs{{{{\n{table},\n}}}};\n"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    lists = literal(sys.argv[1], "FREQUENCY_LISTS")
    graphs = literal(sys.argv[2], "ADJACENCY_GRAPHS")
    text = ("// Generated at build time from Debian's python3-zxcvbn data; not kept in the tree.\n"
            "#include \"strength/builtin_data.hpp\"\n\nnamespace tarnwick::strength {\nnamespace {\n\n"
            + lists_part(lists) + "\n" + graphs_part(graphs) + "\n}  // namespace tarnwick::strength\n")
    with open(sys.argv[3], "w", encoding="utf-8") as out:
        out.write(text)


main()
