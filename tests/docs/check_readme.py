#!/usr/bin/env python3
"""What the README's tables copy from the build and the benchmarks, checked against them:

- "The tree": every folder of the tree has a row, every row a folder; every target a row names
  is one the build makes (on this platform or another), and a row that names targets names
  every target made in its folder; the same for the rack's parts in docs/simulated-rack.md.
- "Performance": the targets of the hand-over rows are those the benchmarks check (one worker's
  on one core).

    check_readme.py ROOT GRAPH
"""
import os
import re
import sys

NAME = re.compile(r"^[A-Za-z][A-Za-z0-9_-]*$")
DEFINED = re.compile(r"add_(?:library|executable)\(\s*([A-Za-z0-9_-]+)")


def table_after(text, heading):
    """The rows of the first table after the heading, as lists of cells."""
    start = text.index(heading)
    rows = []
    for line in text[start:].split("\n")[1:]:
        if line.startswith("|"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
            if not set(cells[0]) <= set("-: "):
                rows.append(cells)
        elif rows:
            break
    return rows[1:]  # the header row


def backticked(cell):
    return re.findall(r"`([^`]+)`", cell)


def targets_named(cell):
    return {word for word in backticked(cell) if NAME.match(word)}


def build_targets(graph):
    """Name -> (type, folder relative to the root) of the targets this build makes."""
    targets = {}
    with open(graph, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "target":
                targets[fields[1]] = (fields[2], fields[3])
    return targets


def defined_anywhere(root):
    """Every target a CMakeLists.txt of the tree makes, on any platform."""
    names = set()
    for directory, folders, files in os.walk(root):
        folders[:] = [f for f in folders if not f.startswith(".") and not f.startswith("build")]
        if "CMakeLists.txt" in files:
            with open(os.path.join(directory, "CMakeLists.txt"), encoding="utf-8") as cmake:
                names.update(DEFINED.findall(cmake.read()))
    return names


def check_tree_table(faults, where, rows, base, folders, targets, anywhere, root):
    listed = set()
    for cells in rows:
        folder = backticked(cells[0])[0].rstrip("/")
        listed.add(folder)
        if not os.path.isdir(os.path.join(root, base, folder)):
            faults.append(f"{where}: row {folder}/: no such folder")
        named = targets_named(cells[2])
        for name in sorted(named - anywhere):
            faults.append(f"{where}: row {folder}/ names {name}, which no CMakeLists.txt makes")
        if not named:
            continue
        for name, (kind, source_dir) in sorted(targets.items()):
            here = os.path.relpath(source_dir, os.path.join(root, base)).replace(os.sep, "/")
            if kind == "UTILITY" or here.startswith(".."):
                continue
            if (here == folder or here.startswith(folder + "/")) and name not in named:
                faults.append(f"{where}: row {folder}/ leaves out {name}, made in {here}/")
    for folder in sorted(set(folders) - listed):
        faults.append(f"{where}: no row for {folder}/")


def top_folders(root):
    return [f for f in os.listdir(root) if os.path.isdir(os.path.join(root, f))
            and not f.startswith("build") and f != ".git"
            and (not f.startswith(".") or f == ".ci")]


def percent(value):
    return f"{round(float(value) * 100)}%"


def check_performance(faults, text, root):
    rows = {cells[0]: cells for cells in table_after(text, "## Performance")}
    scale = open(os.path.join(root, "benchmarks/IrqScaleBench.cpp"), encoding="utf-8").read()
    one = re.search(r"shareTargetsOnOneCore\[\] = \{([^}]*)\}", scale).group(1).split(",")
    more = re.search(r"shareTargetsOnMoreCores\[\] = \{([^}]*)\}", scale).group(1).split(",")
    wanted = (f"at least {' / '.join(map(percent, one))} on one core, "
              f"{' / '.join(map(percent, more))} on two or more")
    row = next((cells for what, cells in rows.items() if what.startswith("Interrupts into")), None)
    if not row or row[2] != wanted:
        faults.append(f"README, Performance: the workers' target is {wanted!r} "
                      f"(benchmarks/IrqScaleBench.cpp), not {row[2] if row else None!r}")
    rate = open(os.path.join(root, "benchmarks/IrqRateBench.cpp"), encoding="utf-8").read()
    # The watched card's target is its own, on one core as the row gives them.
    watched = re.search(r"watchedTargetOnOneCore = ([0-9.]+);", rate).group(1)
    cases = {name: watched if mark else target for name, target, mark in re.findall(
        r'\{"([a-z-]+, card (?:not )?selected)", \w+, \w+, ([0-9.]+)(, true)?\}', rate)}
    wanted = "; ".join(
        f"{percent(cases[kind + ', card not selected'])} / {percent(cases[kind + ', card selected'])}"
        for kind in ("generic", "change-of-state"))
    row = next((cells for what, cells in rows.items()
                if what.startswith("One worker, card not selected")), None)
    if not row or row[2] != wanted:
        faults.append(f"README, Performance: one worker's targets are {wanted!r} "
                      f"(benchmarks/IrqRateBench.cpp), not {row[2] if row else None!r}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, graph = sys.argv[1], sys.argv[2]
    targets, anywhere = build_targets(graph), defined_anywhere(root)
    faults = []
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    check_tree_table(faults, "README, The tree", table_after(readme, "## The tree"), "",
                     top_folders(root), targets, anywhere, root)
    rack = open(os.path.join(root, "docs/simulated-rack.md"), encoding="utf-8").read()
    parts = [f for f in os.listdir(os.path.join(root, "simrack"))
             if os.path.isdir(os.path.join(root, "simrack", f))]
    check_tree_table(faults, "docs/simulated-rack.md, How the rack is built",
                     table_after(rack, "## How the rack is built"), "simrack", parts,
                     {n: t for n, t in targets.items()
                      if os.path.relpath(t[1], os.path.join(root, "simrack")) != "."},
                     anywhere, root)
    try:
        check_performance(faults, readme, root)
    except (AttributeError, KeyError) as missing:
        faults.append(f"README, Performance: the benchmarks no longer state their targets as "
                      f"this check reads them ({missing!r}); check_readme.py follows them")
    if faults:
        print("What the docs copy and the build or the benchmarks own, apart:", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    print("README and docs/simulated-rack.md: the tree's tables and the targets agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
