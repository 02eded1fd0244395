#!/usr/bin/env python3
"""Checks the #include lines of the tree against the house's layers.

- Code outside kdbxmill includes only the library's public face: the headers listed at the top of
  kdbxmill/src/format/database_file.hpp.
- kdbxmill includes nothing from core, app or ui; core nothing from app or ui; ui nothing from
  kdbxmill, core or app.
- core/src/vault includes nothing from core/src/sync but the engine's host and its errors, and
  nothing from core/src/config; core/src/config nothing from core/src/sync.

Prints one line per broken rule ("path:line: text") and exits 1 when there is any; run from
anywhere (scripts/test.sh runs it first).
"""

import fnmatch
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FACE_HEADER = ROOT / "kdbxmill/src/format/database_file.hpp"
# Each component's include roots, the first being its sources.
COMPONENTS = {
    "kdbxmill": ["kdbxmill/src", "kdbxmill/tests", "kdbxmill/bench"],
    "core": ["core/src", "core/tests", "core/bench"],
    "app": ["app/src", "app/tests"],
    "ui": ["ui/src", "ui/tests", "ui"],
}
# What each component may include from the others (by the others' sources).
MAY_INCLUDE = {
    "kdbxmill": set(),
    "core": {"kdbxmill"},
    "app": {"kdbxmill", "core"},
    "ui": set(),
}
# Folder rules inside core/src: (including folder, included folder, headers allowed anyway).
FOLDER_RULES = [
    ("vault", "sync", {"sync/sync_host.hpp", "sync/sync_error.hpp"}),
    ("vault", "config", set()),
    ("config", "sync", set()),
]
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".c", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def public_face():
    """The patterns of the face's list: the paths in the header's comment before 'Everything else'."""
    text = FACE_HEADER.read_text()
    start = text.index("The library's public face")
    end = text.index("Everything else", start)
    patterns = set(re.findall(r"[a-z0-9_/]+/[a-z0-9_*]+\.hpp", text[start:end]))
    if not patterns:
        sys.exit(f"{FACE_HEADER}: no list of the public face found")
    return patterns


def owner(include, source_file, component):
    """The component whose sources hold the included header: the including file's own folder and
    its component's roots first, then the others' sources. None when it is outside the tree."""
    if (source_file.parent / include).is_file():
        return component, source_file.parent / include
    for root in COMPONENTS[component]:
        if (ROOT / root / include).is_file():
            return component, ROOT / root / include
    for other, roots in COMPONENTS.items():
        if other != component and (ROOT / roots[0] / include).is_file():
            return other, ROOT / roots[0] / include
    return None, None


def check():
    face = public_face()
    problems = []
    for component, roots in COMPONENTS.items():
        top = ROOT / component
        if not top.is_dir():
            continue
        for path in sorted(top.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            if any(part in ("build", "node_modules") for part in path.relative_to(ROOT).parts):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(1)
                where = f"{path.relative_to(ROOT)}:{number}: {line.strip()}"
                found, _ = owner(include, path, component)
                if found is None or found == component:
                    pass
                elif found not in MAY_INCLUDE[component]:
                    problems.append(f"{where}: {component} includes nothing from {found}")
                    continue
                elif found == "kdbxmill" and not any(fnmatch.fnmatchcase(include, p) for p in face):
                    problems.append(f"{where}: not in kdbxmill's public face "
                                    f"(kdbxmill/src/format/database_file.hpp)")
                    continue
                relative = path.relative_to(ROOT).as_posix()
                for folder, other, allowed in FOLDER_RULES:
                    if (relative.startswith(f"core/src/{folder}/") and include.startswith(f"{other}/")
                            and include not in allowed and (ROOT / "core/src" / include).is_file()):
                        extra = f" but {', '.join(sorted(allowed))}" if allowed else ""
                        problems.append(f"{where}: core/src/{folder} includes nothing from {other}{extra}")
    return problems


def main():
    problems = check()
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} include(s) across the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
