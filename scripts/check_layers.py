#!/usr/bin/env python3
"""Checks the #include lines of the tree against the house's layers.

- Code outside kdbxmill includes only the library's public face: the headers listed at the top of
  kdbxmill/src/format/database_file.hpp.
- kdbxmill includes nothing from core, app or ui; core nothing from app or ui; ui nothing from
  kdbxmill, core or app.
- core/src/vault includes nothing from core/src/sync but the engine's host and its errors, and
  nothing from core/src/config; core/src/config nothing from core/src/sync.
- app/src's folders stand in floors (APP_FLOORS below): each includes only folders of the floors
  below its own, and every folder stands on one.
- Outside core/src/vault no source reaches the shared vault's mutex or its open vault itself:
  everything goes through VaultAccess.

Prints one line per broken rule ("path:line: text: rule") and exits 1 when there is any; run from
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
# app/src's folders, bottom floor first: a folder includes only folders of lower floors. The files
# directly in app/src (the program's entry) stand on the top floor as "main.cpp".
APP_FLOORS = [
    ["state", "json", "context", "services"],  # the shared state and the plain layers
    ["shell"],                                 # the desktop seam and its GTK/WebKit shell
    ["app"],                                   # the application handle, executor, state registry
    ["clipboard", "dispatch"],                 # the clipboard rule; the dispatcher's mechanism
    ["unlock"],                                # the passage between locked and unlocked
    ["autolock", "screenlock", "sync", "menu", "windows"],  # the lock watchers, sync supervision, menus, windows
    ["commands", "startup"],                   # the commands and their table; start-up
    ["main.cpp"],                              # the program's entry
]
# The shared vault's mutex and its open vault, reached past VaultAccess.
VAULT_PAST_ACCESS = re.compile(r"\bvault\.mutex\b|\bvault\.vault\b")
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


def app_folder(path):
    """The folder of app/src that holds the file (its first part there), or None outside app/src."""
    try:
        parts = path.relative_to(ROOT / "app/src").parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else "main.cpp"


def app_floors():
    """Each folder's floor number; a folder of app/src on no floor, or on two, is a problem."""
    floors, problems = {}, []
    for number, folders in enumerate(APP_FLOORS):
        for folder in folders:
            if folder in floors:
                problems.append(f"scripts/check_layers.py: app/src/{folder} stands on two floors")
            floors[folder] = number
    app_src = ROOT / "app/src"
    for entry in sorted(app_src.iterdir()) if app_src.is_dir() else []:
        name = entry.name if entry.is_dir() else "main.cpp"
        if (entry.is_dir() or entry.suffix in SOURCE_SUFFIXES) and name not in floors:
            problems.append(f"app/src/{entry.name}: stands on no floor of APP_FLOORS (scripts/check_layers.py)")
    return floors, problems


def floor_problem(where, path, target, floors):
    """The problem when an app/src file includes a header of a folder not below its own."""
    source, included = app_folder(path), app_folder(target) if target else None
    if source is None or included is None or source == included:
        return None
    if source not in floors or included not in floors:
        return None  # reported once by app_floors
    if floors[included] < floors[source]:
        return None
    return (f"{where}: app/src/{source} (floor {floors[source]}) includes nothing from app/src/{included} "
            f"(floor {floors[included]}): only from the floors below")


def vault_problems(path, lines):
    """Uses of the shared vault's mutex or open vault outside core/src/vault."""
    relative = path.relative_to(ROOT).as_posix()
    if not relative.startswith(("app/src/", "core/src/")) or relative.startswith("core/src/vault/"):
        return []
    return [f"{relative}:{number}: {line.strip()}: the open vault is reached only through VaultAccess "
            f"(its mutex stays inside core/src/vault)"
            for number, line in enumerate(lines, 1) if VAULT_PAST_ACCESS.search(line.split("//")[0])]


def check():
    face = public_face()
    floors, problems = app_floors()
    for component, roots in COMPONENTS.items():
        top = ROOT / component
        if not top.is_dir():
            continue
        for path in sorted(top.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            if any(part in ("build", "node_modules") for part in path.relative_to(ROOT).parts):
                continue
            lines = path.read_text(errors="replace").splitlines()
            problems.extend(vault_problems(path, lines))
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(1)
                where = f"{path.relative_to(ROOT)}:{number}: {line.strip()}"
                found, target = owner(include, path, component)
                if found == component and component == "app":
                    if problem := floor_problem(where, path, target, floors):
                        problems.append(problem)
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
        print(f"check_layers: {len(problems)} problem(s) across the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
