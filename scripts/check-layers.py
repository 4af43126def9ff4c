#!/usr/bin/env python3
"""Checks that every arrow of the tree points down: each target links, and each source
includes, only what lies in a layer below its own (or in its own folder, or a part of the same
unit). The layers are the top CMakeLists.txt's NORVAX_LAYERS, as the build writes them with its
targets into norvax-target-graph.txt (cmake/TargetGraph.cmake). Lists each arrow that points
up or sideways, each source outside every layer and each layer without its folder, and fails.

    scripts/check-layers.py ROOT GRAPH
"""
import os
import re
import sys

CODE = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Layers:
    """Layers bottom up, each of units side by side; a unit is one folder or parts joined by +."""

    def __init__(self, entries):
        self.unit_of = {}  # folder -> (rank, unit)
        for rank, entry in enumerate(entries):
            for unit in entry.split():
                for folder in unit.split("+"):
                    self.unit_of[folder] = (rank, unit)

    def place(self, folder):
        return self.unit_of.get(folder)

    def allows(self, user, used):
        """Whether a folder may use another: one below it, or a part of its own unit."""
        return used[1] == user[1] or used[0] < user[0]


def read_graph(path):
    layers, sublayers, targets = None, {}, []
    with open(path, encoding="utf-8") as graph:
        for line in graph:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "layers":
                layers = Layers(fields[1:])
            elif fields[0] == "sublayers":
                sublayers[fields[1]] = Layers(fields[2:])
            elif fields[0] == "target":
                name, kind, source_dir, sources, links = (fields[1:] + [""] * 5)[:5]
                targets.append((name, kind, source_dir, [s for s in sources.split(";") if s],
                                [l for l in links.split(";") if l]))
    if layers is None:
        sys.exit(f"check-layers: no layers in {path}")
    return layers, sublayers, targets


class Tree:
    def __init__(self, root, layers, sublayers):
        self.root = os.path.realpath(root)
        self.layers = layers
        self.sublayers = sublayers

    def relative(self, path):
        path = os.path.realpath(path)
        if path != self.root and not path.startswith(self.root + os.sep):
            return None
        return os.path.relpath(path, self.root).replace(os.sep, "/")

    def folder_of(self, relative):
        """The layered folders of a path: its top folder, and its part of a layered one."""
        parts = relative.split("/")
        top = parts[0] if len(parts) > 1 else None
        inner = parts[1] if top in self.sublayers and len(parts) > 2 else None
        return top, inner

    def arrow_fault(self, user, used):
        """Why a path may not use another, or None."""
        (user_top, user_inner), (used_top, used_inner) = self.folder_of(user), self.folder_of(used)
        if user_top is None or used_top is None:
            return None
        if user_top == used_top:
            inner = self.sublayers.get(user_top)
            if not inner or user_inner is None or used_inner is None:
                return None
            user_place, used_place = inner.place(user_inner), inner.place(used_inner)
            if user_place is None or used_place is None:
                return None
            if not inner.allows(user_place, used_place):
                return f"{user_top}/{used_inner}/ is not below {user_top}/{user_inner}/"
            return None
        user_place, used_place = self.layers.place(user_top), self.layers.place(used_top)
        if user_place is None or used_place is None:
            return None
        if not self.layers.allows(user_place, used_place):
            return f"{used_top}/ is not below {user_top}/"
        return None


def code_files(tree):
    for top in sorted(os.listdir(tree.root)):
        if top.startswith(".") or top.startswith("build") or not os.path.isdir(
                os.path.join(tree.root, top)):
            continue
        for directory, folders, files in os.walk(os.path.join(tree.root, top)):
            folders[:] = sorted(f for f in folders if not f.startswith("."))
            for name in sorted(files):
                if name.endswith(CODE):
                    yield tree.relative(os.path.join(directory, name))


def resolve(tree, by_name, including, text):
    """The tree's files an include names: beside the includer, from the root, or else every
    file whose path ends so (include folders), those in the includer's own folder first."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, text)).replace(os.sep, "/")
        if candidate in by_name.get(os.path.basename(text), ()):
            return [candidate]
    matches = [p for p in by_name.get(os.path.basename(text), ())
               if p == text or p.endswith("/" + text)]
    own = [p for p in matches if p.split("/")[0] == including.split("/")[0]]
    return own or matches


def include_faults(tree, files):
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)
    faults = []
    for path in files:
        with open(os.path.join(tree.root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                for included in resolve(tree, by_name, path, match.group(1)):
                    fault = tree.arrow_fault(path, included)
                    if fault:
                        faults.append(f"{path}:{number}: includes {included}: {fault}")
    return faults


def target_place(tree, source_dir, sources):
    """Where a target stands, as a path: the CMakeLists.txt that makes it, or for one made at the
    root or at a layered folder's root, a source of it when all its sources lie in one unit.
    None for one made at the root of nothing in particular (flags): below everything."""
    here = tree.relative(source_dir)
    if here is None:
        return None
    paths = [tree.relative(os.path.join(source_dir, s)) for s in sources if not s.startswith("$<")]
    paths = [p for p in paths if p]
    if here == ".":
        units = {tree.layers.place(tree.folder_of(p)[0]) for p in paths}
        return paths[0] if len(units) == 1 and None not in units else None
    made = here + "/CMakeLists.txt"
    top, inner = tree.folder_of(made)
    if top in tree.sublayers and inner is None and paths:
        parts = [tree.folder_of(p)[1] for p in paths]
        units = {tree.sublayers[top].place(p) if p else None for p in parts}
        if len(units) == 1 and None not in units:
            return paths[0]
    return made


def target_faults(tree, targets):
    places = {name: target_place(tree, source_dir, sources)
              for name, _, source_dir, sources, _ in targets}
    faults = []
    for name, _, _, _, links in targets:
        for linked in links:
            user, used = places.get(name), places.get(linked)
            if not user or not used:
                continue
            fault = tree.arrow_fault(user, used)
            if fault:
                faults.append(f"target {name} links {linked}: {fault}")
    return faults


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    layers, sublayers, targets = read_graph(sys.argv[2])
    tree = Tree(sys.argv[1], layers, sublayers)
    faults = []
    for folder in layers.unit_of:
        if not os.path.isdir(os.path.join(tree.root, folder)):
            faults.append(f"layer {folder}/: no such folder")
    for top, inner in sublayers.items():
        for folder in inner.unit_of:
            if not os.path.isdir(os.path.join(tree.root, top, folder)):
                faults.append(f"layer {top}/{folder}/: no such folder")
    files = list(code_files(tree))
    for path in files:
        top, _ = tree.folder_of(path)
        if top is None or layers.place(top) is None:
            faults.append(f"{path}: in no layer (NORVAX_LAYERS, CMakeLists.txt)")
    faults += target_faults(tree, targets)
    faults += include_faults(tree, files)
    if faults:
        print("Arrows that do not point down:", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    print(f"layers: {len(targets)} targets and {len(files)} sources, every arrow down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
