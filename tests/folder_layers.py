#!/usr/bin/env python3
"""Checks that the instrument's folders form layers: derives which folder of gauge/ includes which
from the quoted #include lines and fails when two folders include each other, directly or around a
circle. Files at the top of gauge/ (state.cpp) form the folder ".".

Usage: folder_layers.py GAUGE_DIR   prints the folder graph; exit 1 with the circle when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(gauge, path):
    parts = path.relative_to(gauge).parts
    return parts[0] if len(parts) > 1 else "."


def include_graph(gauge):
    """Folder -> the set of other folders whose headers it includes."""
    graph = {}
    for path in sorted(gauge.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        source = folder_of(gauge, path)
        graph.setdefault(source, set())
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            # The include path is gauge/ and gauge/abi/; a name may also be beside the file.
            for base in (gauge, gauge / "abi", path.parent):
                target = base / name
                if target.is_file():
                    folder = folder_of(gauge, target.resolve())
                    if folder != source:
                        graph[source].add(folder)
                    break
    return graph


def find_circle(graph):
    """One circle of the graph as a list of folders (first repeated at the end), or None."""
    state = {}  # folder -> "open" while on the current path, "done" once all it reaches is checked

    def visit(folder, path):
        state[folder] = "open"
        path.append(folder)
        for target in sorted(graph.get(folder, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                circle = visit(target, path)
                if circle:
                    return circle
        path.pop()
        state[folder] = "done"
        return None

    for folder in sorted(graph):
        if folder not in state:
            circle = visit(folder, [])
            if circle:
                return circle
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    gauge = pathlib.Path(sys.argv[1]).resolve()
    graph = include_graph(gauge)
    for folder in sorted(graph):
        print(f"{folder} -> {', '.join(sorted(graph[folder])) or '(nothing)'}")
    circle = find_circle(graph)
    if circle:
        print("circle of folder includes: " + " -> ".join(circle), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
