#!/usr/bin/env python3
"""Fails when a library of the application includes a header of a library
above it: one owned by a library it does not depend on, directly or through
others.

The argument is the list the configure step writes (build/open-driftmoor/
app_libraries.txt), one library a line: name|folder|dependencies (comma
separated, the application's own libraries only). A header belongs to the
library whose include/ holds it. Every file below a library's include/,
src/, tests/ and bench/ is read; includes of headers outside the
application (other components, the standard library) are not judged.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_libraries(path):
    libs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, folder, deps = line.split("|")
            libs[name] = (folder, [d for d in deps.split(",") if d])
    return libs


def closure(libs, name):
    seen = set()
    todo = [name]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        todo.extend(libs[n][1])
    return seen


def main(argv):
    if len(argv) != 2:
        print("usage: check-app-layers.py app_libraries.txt", file=sys.stderr)
        return 2
    libs = read_libraries(argv[1])
    for name, (_, deps) in libs.items():
        for d in deps:
            if d not in libs:
                print(f"{name}: depends on {d}, which is not an application library")
                return 1
    owner = {}
    for name, (folder, _) in libs.items():
        inc = os.path.join(folder, "include")
        for dp, _, fn in os.walk(inc):
            for f in fn:
                rel = os.path.relpath(os.path.join(dp, f), inc)
                if rel in owner:
                    print(f"{rel}: in {owner[rel]} and {name}")
                    return 1
                owner[rel] = name
    faults = []
    for name, (folder, _) in libs.items():
        visible = closure(libs, name)
        for part in ("include", "src", "tests", "bench"):
            top = os.path.join(folder, part)
            for dp, _, fn in os.walk(top):
                for f in sorted(fn):
                    if not f.endswith((".hpp", ".cpp", ".h", ".inc")):
                        continue
                    path = os.path.join(dp, f)
                    with open(path, encoding="utf-8", errors="replace") as src:
                        text = src.read()
                    for inc in INCLUDE.findall(text):
                        lib = owner.get(inc)
                        if lib is not None and lib not in visible:
                            faults.append(f"{os.path.relpath(path, folder)} ({name}) includes {inc} ({lib})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes run up a layer")
        return 1
    print(f"{len(libs)} libraries, no include runs up a layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
