#!/usr/bin/env python3
"""scripts/check-layers.py on small trees: an include or a link up, sideways between folders side
by side, or up inside a layered folder fails the check and is named; a source in no layer and a
layer without its folder fail too; arrows down and between parts of one unit pass.

    LayersCheckTest.py CHECK_SCRIPT
"""
import os
import subprocess
import sys
import tempfile

LAYERS = ["driver", "protocol", "simrack call_recorder", "tools", "app+cards", "tests"]
SUBLAYERS = {"simrack": ["model", "control"]}
FILES = ["driver/Abi.h", "protocol/Text.h", "protocol/Text.cpp", "simrack/model/Model.h",
         "simrack/model/Model.cpp", "simrack/control/Control.h", "simrack/control/Control.cpp",
         "call_recorder/Recorder.h", "call_recorder/Recorder.cpp", "tools/Tool.cpp",
         "app/Window.h", "app/Window.cpp", "cards/Cards.h", "cards/Cards.cpp",
         "tests/tools/ToolTest.cpp"]
# name: (folder it is made in, the one source, what it links)
TARGETS = {"abi": ("driver", "Abi.h", []), "text": ("protocol", "Text.cpp", ["abi"]),
           "rack": ("simrack", "model/Model.cpp", ["text"]),
           "recorder": ("call_recorder", "Recorder.cpp", ["text"]),
           "tool": ("tools", "Tool.cpp", ["rack", "recorder"]),
           "window": (".", "app/Window.cpp", ["text"]),
           "tool_tests": ("tests/tools", "ToolTest.cpp", ["tool", "window"])}


def make_tree(root, includes=None, links=None, extra_file=None, layers=LAYERS):
    """The tree above, FILE: INCLUDE lines added, target: LINK added."""
    for path in FILES + ([extra_file] if extra_file else []):
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as source:
            source.write("#include <vector>\n")
            for line in (includes or {}).get(path, []):
                source.write(f"#include \"{line}\"\n")
    graph = os.path.join(root, "graph.txt")
    with open(graph, "w") as out:
        out.write("\t".join(["layers"] + layers) + "\n")
        for folder, inner in SUBLAYERS.items():
            out.write("\t".join(["sublayers", folder] + inner) + "\n")
        for name, (folder, source, linked) in TARGETS.items():
            linked = linked + (links or {}).get(name, [])
            out.write("\t".join(["target", name, "STATIC_LIBRARY",
                                 os.path.normpath(os.path.join(root, folder)), source,
                                 ";".join(linked)]) + "\n")
    return graph


def run(script, root, graph):
    return subprocess.run([sys.executable, script, root, graph], capture_output=True, text=True)


REFUSED = [
    ("an include up", dict(includes={"protocol/Text.cpp": ["simrack/model/Model.h"]}),
     "protocol/Text.cpp:2: includes simrack/model/Model.h: simrack/ is not below protocol/"),
    ("an include sideways", dict(includes={"simrack/model/Model.cpp": ["call_recorder/Recorder.h"]}),
     "includes call_recorder/Recorder.h: call_recorder/ is not below simrack/"),
    ("a bare include sideways, through an include folder",
     dict(includes={"call_recorder/Recorder.cpp": ["Model.h"]}),
     "includes simrack/model/Model.h: simrack/ is not below call_recorder/"),
    ("an include up inside a layered folder",
     dict(includes={"simrack/model/Model.cpp": ["simrack/control/Control.h"]}),
     "includes simrack/control/Control.h: simrack/control/ is not below simrack/model/"),
    ("a link up", dict(links={"text": ["rack"]}), "target text links rack: simrack/ is not below protocol/"),
    ("a link sideways", dict(links={"recorder": ["rack"]}),
     "target recorder links rack: simrack/ is not below call_recorder/"),
    ("a link up from a target made at the root", dict(links={"window": ["tool_tests"]}),
     "target window links tool_tests: tests/ is not below app/"),
    ("a source in no layer", dict(extra_file="stray/Stray.cpp"), "stray/Stray.cpp: in no layer"),
    ("a layer without its folder", dict(layers=LAYERS + ["gone"]), "layer gone/: no such folder"),
]

PASSED = [
    ("includes and links down",
     dict(includes={"tools/Tool.cpp": ["simrack/control/Control.h", "Recorder.h", "protocol/Text.h"],
                    "simrack/control/Control.cpp": ["simrack/model/Model.h", "driver/Abi.h"],
                    "tests/tools/ToolTest.cpp": ["app/Window.h", "Tool.cpp"]},
          links={"tool": ["abi"]})),
    ("parts of one unit use each other",
     dict(includes={"app/Window.cpp": ["cards/Cards.h"], "cards/Cards.cpp": ["app/Window.h"]})),
    ("an include beside the source, and one of no file of the tree",
     dict(includes={"protocol/Text.cpp": ["Text.h", "gtest/gtest.h"]})),
]


def main():
    script = sys.argv[1]
    failures = 0
    for what, change, expected in REFUSED:
        with tempfile.TemporaryDirectory() as root:
            result = run(script, root, make_tree(root, **change))
            if result.returncode != 1 or expected not in result.stderr:
                print(f"FAIL: {what}: status {result.returncode}, wanted 1 and\n  {expected}\n"
                      f"got:\n{result.stderr}")
                failures += 1
    for what, change in PASSED:
        with tempfile.TemporaryDirectory() as root:
            result = run(script, root, make_tree(root, **change))
            if result.returncode != 0:
                print(f"FAIL: {what}: status {result.returncode}\n{result.stderr}")
                failures += 1
    print(f"{len(REFUSED) + len(PASSED) - failures} of {len(REFUSED) + len(PASSED)} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
