#!/usr/bin/env python3
"""Checks the includes between the folders of src/ against the layers CMakeLists.txt declares.

Each folder (and each plugin of src/plugins/) is a library whose `tevra_layer(<folder> USES ...)`
names the folders it may use. This fails when
  - a source includes a header of a folder its own folder does not name in USES,
  - an include is relative across folders ("../shell/x.h"): it would reach past the include roots
    that hold each library to what it names,
  - a folder's sources have no tevra_layer() at all, or
  - two folders reach each other through their includes (a cycle).

Usage: tools/folder_includes.py [--list] [--root DIR]
  --list  prints each folder's include edges first.
Exit status 1 with every finding named, file by file.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LAYER = re.compile(r"tevra_layer\(\s*([\w/]+)([^)]*)\)", re.MULTILINE)
KEYWORDS = {"USES", "EXTERNAL"}


def declared_layers(cmake_text):
    """Folder -> the folders its USES names, from every tevra_layer() call."""
    layers = {}
    for folder, rest in LAYER.findall(re.sub(r"#[^\n]*", "", cmake_text)):
        uses, section = [], None
        for word in rest.split():
            if word in KEYWORDS:
                section = word
            elif section == "USES":
                uses.append(word)
        layers[folder] = uses
    return layers


def folder_of(relative, layers):
    """The layer a path below src/ belongs to: the longest declared folder that holds it."""
    parts = relative.parts
    for length in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in layers:
            return candidate
    return "/".join(parts[:-1]) or None


def findings_and_edges(src, layers):
    findings, edges = [], {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == src:
            continue
        relative = path.relative_to(src)
        folder = folder_of(relative, layers)
        if folder not in layers:
            findings.append(f"{relative}: its folder src/{folder}/ has no tevra_layer() in CMakeLists.txt")
            continue
        targets = edges.setdefault(folder, {})
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if ".." in pathlib.PurePosixPath(included).parts:
                findings.append(
                    f'{relative}: relative include "{included}"; name the header from its folder '
                    f'("<folder>/<header>.h"), after adding the folder to USES'
                )
                continue
            target = folder_of(pathlib.PurePosixPath(included), layers)
            if target is None or target == folder or target not in layers:
                continue  # the folder's own header, a generated one of its own, or a library's
            targets.setdefault(target, []).append(str(relative))
            if target not in layers[folder]:
                findings.append(
                    f'{relative}: includes "{included}", but src/{folder}/ does not name '
                    f"{target} in its USES (CMakeLists.txt, tevra_layer({folder} ...))"
                )
    return findings, edges


def find_cycle(edges):
    """A list of folders that closes on itself, or None (depth-first search)."""
    state = {}
    trail = []

    def visit(folder):
        state[folder] = "open"
        trail.append(folder)
        for target in sorted(edges.get(folder, {})):
            if state.get(target) == "open":
                return trail[trail.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        trail.pop()
        state[folder] = "done"
        return None

    for folder in sorted(edges):
        if folder not in state:
            found = visit(folder)
            if found:
                return found
    return None


def main(argv):
    root = pathlib.Path(__file__).resolve().parent.parent
    if "--root" in argv:
        root = pathlib.Path(argv[argv.index("--root") + 1]).resolve()
    src = root / "src"
    layers = declared_layers((root / "CMakeLists.txt").read_text(encoding="utf-8"))
    findings, edges = findings_and_edges(src, layers)
    if "--list" in argv:
        for folder in sorted(edges):
            print(f"{folder} -> {', '.join(sorted(edges[folder])) or '(nothing)'}")
    cycle = find_cycle(edges)
    if cycle:
        findings.append("include cycle between folders: " + " -> ".join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            findings.append(f"  {a} -> {b}: {', '.join(edges[a][b])}")
    for finding in findings:
        print(finding, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
