#!/usr/bin/env python3
"""The layers of src/: convert/ above util/ above platform/, no include that
goes back up, no circle of includes (of files, and of units: a header with
its source), and system calls' headers only in platform/; what the hosts
implement (platform/host.h), the output's policy (platform/output.h) and a
stream's own state (File's `own.`) used only in src/platform/, and in tests/
only by the tests of the platform layer (tests/platform/); the vector code's
macros (the build's PRIXFER_SIMD_*, the compiler's __SSE2__, __AVX512BW__ and
the like) and the intrinsics' headers only in src/platform/simd/, where the
levels are chosen and their kernels stand. Run by ctest as Layers.Includes:
it prints every include or use that breaks a rule and fails."""
import os
import re
import sys

src = os.path.join(sys.argv[1], "src")
rank = {"convert": 2, "util": 1, "platform": 0}
# Headers of the host's own calls; the C and C++ libraries' are fine anywhere.
system = re.compile(r"^(unistd|fcntl|poll|termios|dirent|pty|windows|io|conio|sys/.*)\.h$")
include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

graph = {}
faults = []
# What only the platform layer may use.
private_headers = {"platform/host.h", "platform/output.h"}
own_state = re.compile(r"\bown\.")
for root, _, names in os.walk(src):
    for name in names:
        path = os.path.join(root, name)
        unit = os.path.relpath(path, src)
        layer = unit.split(os.sep)[0]
        graph[unit] = []
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                m = include.match(text)
                if not m:
                    continue
                quoted, target = m.group(1) == '"', m.group(2)
                where = f"{unit}:{number}: {target}"
                if quoted:
                    graph[unit].append(target)
                    up = target.split("/")[0]
                    if up in rank and layer in rank and rank[up] > rank[layer]:
                        faults.append(f"{where}: {layer}/ may not include {up}/")
                elif system.match(target) and layer != "platform":
                    faults.append(f"{where}: a system header outside platform/")


def source_lines(top, allowed):
    """Each line of the C++ files under top, but for those under allowed:
    the unit's name, the line's number and its text."""
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            unit = os.path.relpath(path, sys.argv[1])
            if unit.startswith(allowed) or not name.endswith((".cpp", ".h")):
                continue
            with open(path, encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    yield unit, number, text


def check_private_use(top, allowed):
    """Includes of the platform layer's own headers and uses of File's own
    state in the files under top, but for those under allowed."""
    for unit, number, text in source_lines(top, allowed):
        m = include.match(text)
        if m and m.group(2) in private_headers:
            faults.append(f"{unit}:{number}: {m.group(2)} outside the platform layer")
        code = text.split("//")[0]
        if own_state.search(code):
            faults.append(f"{unit}:{number}: File's own state outside the platform layer")


# The vector levels' macros and the intrinsics' headers, which only the
# levels' own folder may name: everywhere else the code takes a level's tag.
vector_macro = re.compile(r"\b(PRIXFER_SIMD_\w+|__(SSE|AVX|ARM_NEON|ARM_FEATURE_SVE)\w*)")
intrinsics = re.compile(r"^(\w*intrin|arm_neon|arm_sve|altivec|vecintrin)\.h$")


def check_vector_code(top, allowed):
    """Vector macros and intrinsics' headers in the files under top, but for
    those under allowed; comments are not code."""
    for unit, number, text in source_lines(top, allowed):
        m = include.match(text)
        if m and intrinsics.match(m.group(2)):
            faults.append(f"{unit}:{number}: {m.group(2)} outside platform/simd/")
        m = vector_macro.search(text.split("//")[0])
        if m:
            faults.append(f"{unit}:{number}: {m.group(1)} outside platform/simd/")


check_vector_code(src, os.path.join("src", "platform", "simd") + os.sep)
check_private_use(src, os.path.join("src", "platform") + os.sep)
tests = os.path.join(sys.argv[1], "tests")
if os.path.isdir(tests):
    check_private_use(tests, os.path.join("tests", "platform") + os.sep)

# A circle: a unit reached again while its own includes are being followed.
state = {}


def visit(unit, trail):
    state[unit] = "open"
    for target in graph.get(unit, []):
        if state.get(target) == "open":
            faults.append("a circle of includes: " + " -> ".join(trail + [unit, target]))
        elif target in graph and target not in state:
            visit(target, trail + [unit])
    state[unit] = "done"


for unit in sorted(graph):
    if unit not in state:
        visit(unit, [])

# The same over units, a header and its source taken as one: a unit whose
# source includes a header of another whose source includes it back.
units = {}
for unit, targets in graph.items():
    node = os.path.splitext(unit)[0]
    units.setdefault(node, set()).update(
        os.path.splitext(t)[0] for t in targets if os.path.splitext(t)[0] != node
    )
state = {}
files = len(graph)
graph = {node: sorted(targets) for node, targets in units.items()}
for node in sorted(graph):
    if node not in state:
        visit(node, [])

for fault in faults:
    print(fault)
print(f"layers: {files} files, {len(graph)} units, {len(faults)} faults")
sys.exit(1 if faults else 0)
