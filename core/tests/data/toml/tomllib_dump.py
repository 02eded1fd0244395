"""Reads each TOML file named on the command line with tomllib and prints one line per file:
"ok " and the canonical form of its data (as toml_canonical.cpp writes it), or "error"."""

import datetime
import math
import struct
import sys
import tomllib


def quoted(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if 0x20 <= code < 0x7F and ch not in '"\\':
            out.append(ch)
        else:
            out.append("\\u{%x}" % code)
    out.append('"')
    return "".join(out)


def clock(t):
    return "%02d:%02d:%02d.%06d" % (t.hour, t.minute, t.second, t.microsecond)


def canonical(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "f:nan"
        return "f:" + struct.pack(">d", value).hex()
    if isinstance(value, str):
        return quoted(value)
    if isinstance(value, list):
        return "[" + ",".join(canonical(v) for v in value) + "]"
    if isinstance(value, dict):
        keys = sorted(value, key=lambda k: k.encode("utf-8"))
        return "{" + ",".join(quoted(k) + ":" + canonical(value[k]) for k in keys) + "}"
    if isinstance(value, datetime.datetime):
        date = "%04d-%02d-%02d" % (value.year, value.month, value.day)
        if value.tzinfo is None:
            return "ldt:" + date + "T" + clock(value)
        minutes = int(value.utcoffset().total_seconds()) // 60
        sign = "-" if minutes < 0 else "+"
        return "odt:%sT%s%s%02d:%02d" % (date, clock(value), sign, abs(minutes) // 60, abs(minutes) % 60)
    if isinstance(value, datetime.date):
        return "ld:%04d-%02d-%02d" % (value.year, value.month, value.day)
    if isinstance(value, datetime.time):
        return "lt:" + clock(value)
    raise TypeError(type(value))


for name in sys.argv[1:]:
    with open(name, "rb") as f:
        data = f.read()
    try:
        print("ok " + canonical(tomllib.loads(data.decode("utf-8"))))
    except (tomllib.TOMLDecodeError, UnicodeDecodeError, ValueError, RecursionError):
        print("error")
