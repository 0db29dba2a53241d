#!/usr/bin/env python3
"""Lists which folders of src/ include headers of which others, and fails on a cycle.

Usage: tools/folder_includes.py [--list]
Exit status 1 when two folders reach each other through their includes, with the cycle named.
"""
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def folder_edges():
    edges = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == SRC:
            continue
        folder = path.relative_to(SRC).parts[0]
        targets = edges.setdefault(folder, {})
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != folder and (SRC / target).is_dir():
                targets.setdefault(target, []).append(str(path.relative_to(SRC)))
    return edges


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


def main():
    edges = folder_edges()
    if "--list" in sys.argv[1:]:
        for folder in sorted(edges):
            print(f"{folder} -> {', '.join(sorted(edges[folder])) or '(nothing)'}")
    cycle = find_cycle(edges)
    if cycle:
        print("include cycle between folders: " + " -> ".join(cycle), file=sys.stderr)
        for a, b in zip(cycle, cycle[1:]):
            print(f"  {a} -> {b}: {', '.join(edges[a][b])}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
