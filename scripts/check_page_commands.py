#!/usr/bin/env python3
"""Checks that every command the page calls has a row in the command table.

The page's calls are read from ui/src: the name given to `call<…>(host, "name", …)` or
`invoke("name", …)`, and the names of the command steps it keeps to call later
(`steps.push_back({"name", Json::…})`). The rows are read from app/src/commands/command_table.cpp. A name the page calls with no
row fails the check, unless its subsystem is not built yet (NOT_BUILT below, each list with the
issue that builds the subsystem and empties the list). A name listed there that has a row by now,
or that the page no longer calls, fails too, so that the lists stay true.

Prints one line per problem and exits 1 when there is any; run from anywhere (scripts/test.sh runs
it after the layer check).
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "ui/src"
TABLE = ROOT / "app/src/commands/command_table.cpp"

# The commands of subsystems not built yet, which the page already calls (its screens for them are
# tested against the stand-in bridge); the issue that builds each subsystem empties its list.
NOT_BUILT = {
    "browser integration (issue 45)": [
        "browser_pairing_answer",
        "browser_set",
        "browser_status",
    ],
    "passkeys (issue 46)": [
        "browser_passkey_answer",
    ],
    "SSH agent (issue 47)": [
        "create_ssh_entry",
        "pick_ssh_key_file",
        "ssh_answer",
        "ssh_public",
        "ssh_status",
    ],
    "imports (issue 48)": [
        "credential_import_apply",
        "credential_import_cancel",
        "credential_import_fetch",
        "credential_import_pending",
        "import_daemon_apply",
        "import_daemon_plan",
        "import_files_apply",
        "import_files_cancel",
        "import_files_pick",
    ],
}

SOURCE_SUFFIXES = {".hpp", ".cpp", ".h"}
NAME = r'"([a-z][a-z0-9_]*)"'
# Any call with a name (or a choice of names, `cond ? "a" : "b"`) followed by a JSON argument
# object: the bridge's call<T>(host, "name", args, …), the host's invoke("name", args, …), a
# screen's own helper such as run<T>("name", args, …), and a step kept to call later,
# push_back({"name", Json::…}). Other members' calls (a JSON record's set("key", …), the DOM's
# "focus" or "getData") name no command.
OPENING = re.compile(r"push_back\(\s*\{|\binvoke\s*\(|(?<![\w.>])[a-z_]\w*\s*(?:<[^;(){}]*?>)?\s*\(", re.S)
NAMES = re.compile(r'(?:[\w.!]+\s*\?\s*)?' + NAME + r'(?:\s*:\s*' + NAME + r')?')
JSON_ARGUMENT = re.compile(r"(?:Json::|id_args\(|path_args\()|args$|[a-z_]*args\b")
ROW = re.compile(r'^\s*\{\s*' + NAME + r'\s*,\s*RunKind::', re.M)


def strip(text):
    """The source with its comments blanked and every literal's text emptied, but for string
    literals that are a plain name (the only ones this check reads); line breaks stay where they
    were."""
    out, at = [], 0
    while at < len(text):
        if text.startswith("//", at):
            end = text.find("\n", at)
            at = len(text) if end < 0 else end
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            end = len(text) if end < 0 else end + 2
            out.append(" " + "\n" * text.count("\n", at, end))
            at = end
        elif text.startswith('R"', at) and (at == 0 or not (text[at - 1].isalnum() or text[at - 1] == "_")):
            open_at = text.find("(", at)
            delimiter = text[at + 2:open_at]
            end = text.find(")" + delimiter + '"', open_at)
            end = len(text) if end < 0 else end + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", at, end))
            at = end
        elif text[at] == '"' or (text[at] == "'" and not (at and text[at - 1].isalnum())):  # not 1'000
            quote, end = text[at], at + 1
            while end < len(text) and text[end] != quote:
                end += 2 if text[end] == "\\" else 1
            body = text[at + 1:end]
            out.append(quote + (body if re.fullmatch(r"[a-z][a-z0-9_]*", body) else "") + quote)
            at = end + 1
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


def arguments(text, start, count):
    """The first `count` top-level arguments of the call whose '(' ends at `start`, stripped."""
    found, depth, begin = [], 0, start
    for at in range(start, len(text)):
        char = text[at]
        if char in "([{":
            depth += 1
        elif char in ")]}":
            if depth == 0:
                found.append(text[begin:at].strip())
                break
            depth -= 1
        elif char == "," and depth == 0:
            found.append(text[begin:at].strip())
            begin = at + 1
            if len(found) == count:
                break
    return found


def page_calls():
    """Each command name the page calls, with the first place it does ("path:line")."""
    calls = {}
    for path in sorted(PAGE.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = strip(path.read_text(errors="replace"))
        where = path.relative_to(ROOT).as_posix()
        for match in OPENING.finditer(text):
            given = arguments(text, match.end(), 3)
            for name_at in (0, 1):
                if len(given) > name_at + 1 and JSON_ARGUMENT.match(given[name_at + 1]):
                    if names := NAMES.fullmatch(given[name_at]):
                        line = text.count("\n", 0, match.start()) + 1
                        for name in filter(None, names.groups()):
                            calls.setdefault(name, f"{where}:{line}")
    return calls


def table_rows():
    rows = set(ROW.findall(TABLE.read_text()))
    if not rows:
        sys.exit(f"{TABLE.relative_to(ROOT)}: no command rows found")
    return rows


def check():
    calls, rows = page_calls(), table_rows()
    if not calls:
        sys.exit(f"{PAGE.relative_to(ROOT)}: no command calls found")
    waiting = {name: subsystem for subsystem, names in NOT_BUILT.items() for name in names}
    problems = []
    for name, where in sorted(calls.items()):
        if name not in rows and name not in waiting:
            problems.append(f"{where}: the page calls {name}, which has no row in the command table")
    for name, subsystem in sorted(waiting.items()):
        if name in rows:
            problems.append(f"scripts/check_page_commands.py: {name} has a row now: "
                            f"take it off the list of the {subsystem}")
        elif name not in calls:
            problems.append(f"scripts/check_page_commands.py: the page no longer calls {name}: "
                            f"take it off the list of the {subsystem}")
    return problems


def main():
    problems = check()
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_page_commands: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
