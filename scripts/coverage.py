#!/usr/bin/env python3
"""The coverage report of `make coverage`: what the test suite left unrun.

    python3 scripts/coverage.py BUILD_DIR [EXCEPTIONS]
    python3 scripts/coverage.py --check

BUILD_DIR is a build with gcov's counters (the preset `coverage`) whose
tests have run. Every object that the build compiled from a file of the
tree, the test programs' included, is read with `gcov --json-format`, and
the counts of each line of src/ are summed over all of them: the POSIX
host's files are compiled into the program and into posix_host_tests,
text_file.cpp into the fake host's tests too, and a header into every
object that includes it. The objects are those of compile_commands.json,
so that an object left over from a file since removed is not read.

It prints, for src/, the lines that no test ran, and for src/platform the
branches that no test took on the lines that did run (the branches of the
exception handling that g++ adds to a call are left out: the program
throws none). Those that EXCEPTIONS (tests/coverage_exceptions.txt) explains
are printed with the reason; the rest as not explained. The report is
information, not a gate: it ends with status 0 whatever it finds, and
non-zero only when it cannot read the build.

The format of EXCEPTIONS: an entry is a line `FILE: KIND TEXT [@ FUNCTION]`,
where FILE is a path under the tree (a glob: `src/convert/*.cpp`), KIND is
`line` (the unrun lines whose text holds TEXT), `branch` (the lines that
ran, whose text holds TEXT, with a branch not taken) or `function` (the
unrun lines of a function whose name holds TEXT, in any case); `@ FUNCTION`
keeps an entry to the functions whose name holds FUNCTION. The indented
lines after it are the reason. Lines that begin with # are comments. TEXT
is matched against the line with its spaces trimmed, and no line number is
written, so that an entry holds while code moves around it.
"""

import collections
import fnmatch
import json
import os
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEASURED = "src/"
BRANCHES_OF = "src/platform/"
SHOWN_PER_ENTRY = 6

# What is compiled only for another host, and so never counted here: globs.
OTHER_HOSTS = {
    "src/platform/windows/*": "the Windows host, compiled only for Windows: not measured on "
    "Linux; its tests are the Windows build's, under wine (make test-windows)",
}


def why_unmeasured(name):
    for pattern, why in OTHER_HOSTS.items():
        if fnmatch.fnmatch(name, pattern):
            return why
    return "compiled by no target of this build"


def fail(message):
    print("coverage: " + message, file=sys.stderr)
    sys.exit(2)


def relative(path, directory):
    path = os.path.normpath(os.path.join(directory, path))
    return os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else None


def counter_files(build):
    """The .gcno files of the objects the build compiles, and the sources."""
    try:
        with open(os.path.join(build, "compile_commands.json")) as f:
            commands = json.load(f)
    except OSError as e:
        fail("cannot read the build's compile_commands.json: %s" % e)
    notes, sources = [], set()
    for c in commands:
        words = shlex.split(c["command"]) if "command" in c else c["arguments"]
        if "-o" not in words:
            continue
        out = os.path.join(c["directory"], words[words.index("-o") + 1])
        source = relative(c["file"], c["directory"])
        if source is not None:
            sources.add(source)
        note = os.path.splitext(out)[0] + ".gcno"
        if os.path.exists(note):
            notes.append(note)
    if not notes:
        fail("no .gcno file in %s: is it a build of the preset coverage?" % build)
    return notes, sources


def gcov_program():
    """gcov of the g++ that the preset builds with (GCOV names another)."""
    gcov = os.environ.get("GCOV", "gcov")
    if shutil.which(gcov) is None:
        fail("%s not found: it comes with g++ (Debian package gcc)" % gcov)
    return gcov


def gcov_reports(notes):
    """gcov's JSON for each object, one document a line."""
    gcov = gcov_program()
    # gcov writes nothing beside --stdout, but runs in a scratch directory
    # all the same; an object whose program never ran has no .gcda and
    # counts as run zero times, which gcov says on standard error.
    out = subprocess.run(
        [gcov, "--json-format", "--stdout", "--branch-probabilities"] + notes,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        cwd=os.path.dirname(notes[0]),
        check=False,
    )
    if out.returncode != 0:
        fail("gcov failed with status %d" % out.returncode)
    for text in out.stdout.splitlines():
        if text.strip():
            yield json.loads(text)


class Tally:
    def __init__(self):
        self.lines = collections.defaultdict(int)  # (file, line) -> runs
        self.branches = collections.defaultdict(int)  # (file, line, index) -> taken
        self.functions = collections.defaultdict(set)  # (file, line) -> names
        self.ranges = collections.defaultdict(set)  # file -> (first, last, name)

    def functions_at(self, name, number):
        """The functions that hold the line: as gcov names them for it, and
        those whose lines enclose it (gcov names none for inlined code)."""
        found = set(self.functions.get((name, number), ()))
        found.update(f for first, last, f in self.ranges[name] if first <= number <= last)
        return found


def tally(reports):
    t = Tally()
    for report in reports:
        directory = report.get("current_working_directory", ROOT)
        for entry in report["files"]:
            name = relative(entry["file"], directory)
            if name is None or not name.startswith(MEASURED):
                continue
            demangled = {f["name"]: f["demangled_name"] for f in entry["functions"]}
            for f in entry["functions"]:
                t.ranges[name].add((f["start_line"], f["end_line"], f["demangled_name"]))
            for line in entry["lines"]:
                key = (name, line["line_number"])
                t.lines[key] += line["count"]
                function = line.get("function_name")
                if function:
                    t.functions[key].add(demangled.get(function, function))
                if not name.startswith(BRANCHES_OF):
                    continue
                branches = [b for b in line["branches"] if not b.get("throw")]
                for i, b in enumerate(branches):
                    t.branches[key + (i,)] += b["count"]
    return t


class Entry:
    def __init__(self, where, kind, text, within, at):
        self.where, self.kind, self.text, self.within, self.at = where, kind, text, within, at
        self.reason = []
        self.matched = []

    def explains(self, name, kind, text, functions):
        if not fnmatch.fnmatch(name, self.where):
            return False
        if self.within and not any(self.within.lower() in f.lower() for f in functions):
            return False
        if self.kind == "function":
            return kind == "line" and any(self.text.lower() in f.lower() for f in functions)
        return self.kind == kind and self.text in text

    def title(self):
        return "%s: %s %s%s" % (self.where, self.kind, self.text, " @ " + self.within if self.within else "")


def read_exceptions(path):
    entries = []
    if path is None or not os.path.exists(path):
        return entries
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            text = raw.rstrip("\n")
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            if text[0] in " \t":
                if not entries:
                    fail("%s:%d: a reason before any entry" % (path, number))
                entries[-1].reason.append(text.strip())
                continue
            where, _, rest = text.partition(":")
            kind, _, pattern = rest.strip().partition(" ")
            if kind not in ("line", "branch", "function") or not pattern.strip():
                fail("%s:%d: not FILE: line|branch|function TEXT" % (path, number))
            pattern, _, within = pattern.partition(" @ ")
            entries.append(Entry(where.strip(), kind, pattern.strip(), within.strip(), number))
    return entries


def source_lines(name, cache={}):
    if name not in cache:
        try:
            with open(os.path.join(ROOT, name), errors="replace") as f:
                cache[name] = [l.rstrip("\n") for l in f]
        except OSError:
            cache[name] = []
    return cache[name]


def text_of(name, number):
    lines = source_lines(name)
    return lines[number - 1].strip() if 0 < number <= len(lines) else ""


def percent(part, whole):
    return "%.1f %%" % (100.0 * part / whole) if whole else "-"


def main(argv):
    if len(argv) < 2:
        fail("usage: coverage.py BUILD_DIR [EXCEPTIONS] | --check")
    if argv[1] == "--check":  # before the build: whether the report can be made
        gcov_program()
        return 0
    build = os.path.abspath(argv[1])
    exceptions = argv[2] if len(argv) > 2 else None
    notes, sources = counter_files(build)
    t = tally(gcov_reports(notes))
    entries = read_exceptions(exceptions)

    # Unrun lines; untaken branches on the lines that ran, one item a line.
    items = []
    for (name, number), runs in sorted(t.lines.items()):
        if runs == 0:
            items.append((name, number, "line", ""))
    by_line = collections.defaultdict(list)
    for (name, number, _), taken in t.branches.items():
        by_line[(name, number)].append(taken)
    branch_total = branch_taken = 0
    for (name, number), counts in sorted(by_line.items()):
        branch_total += len(counts)
        branch_taken += sum(1 for c in counts if c > 0)
        missed = sum(1 for c in counts if c == 0)
        if missed and t.lines[(name, number)] > 0:
            items.append((name, number, "branch", "%d of %d branches not taken" % (missed, len(counts))))

    unexplained = []
    for name, number, kind, note in items:
        text = text_of(name, number)
        for e in entries:
            if e.explains(name, kind, text, t.functions_at(name, number)):
                e.matched.append((name, number, kind, note, text))
                break
        else:
            unexplained.append((name, number, kind, note, text))

    lines_total = len(t.lines)
    lines_run = sum(1 for runs in t.lines.values() if runs > 0)
    files = sorted({name for name, _ in t.lines})
    print("Coverage of %s over the whole test suite, every test program's runs summed (%s)" % (MEASURED, os.path.relpath(build, ROOT)))
    print("  lines of %s run: %d of %d (%s), in %d files" % (MEASURED, lines_run, lines_total, percent(lines_run, lines_total), len(files)))
    print("  branches of %s taken: %d of %d (%s); exception-handling branches left out" % (BRANCHES_OF, branch_taken, branch_total, percent(branch_taken, branch_total)))
    for name in files:
        run = sum(1 for (n, _), r in t.lines.items() if n == name and r > 0)
        total = sum(1 for (n, _) in t.lines if n == name)
        print("    %-34s %5d of %5d lines (%s)" % (name, run, total, percent(run, total)))
    unmeasured = sorted(
        os.path.relpath(os.path.join(d, f), ROOT)
        for d, _, fs in os.walk(os.path.join(ROOT, MEASURED))
        for f in fs
        if f.endswith(".cpp")
    )
    for name in unmeasured:
        if name not in sources:
            print("  not measured: %s: %s" % (name, why_unmeasured(name)))

    def show(name, number, kind, note, text):
        where = "%s:%d" % (name, number)
        print("    %-34s %s%s" % (where, text, "  [" + note + "]" if note else ""))

    explained = [e for e in entries if e.matched]
    if explained:
        print("\nLeft unrun, and why (%s):" % os.path.relpath(exceptions, ROOT))
        for e in explained:
            print("  %s (%d)" % (e.title(), len(e.matched)))
            for reason in e.reason:
                print("      " + reason)
            for m in e.matched[:SHOWN_PER_ENTRY]:
                show(*m)
            if len(e.matched) > SHOWN_PER_ENTRY:
                print("    ... and %d more" % (len(e.matched) - SHOWN_PER_ENTRY))
    print("\nUnrun and not explained in %s: %d" % (os.path.relpath(exceptions, ROOT) if exceptions else "no list", len(unexplained)))
    for m in unexplained:
        show(*m)
    stale = [e for e in entries if not e.matched]
    if stale:
        print("\nEntries that explain nothing now (the lines run, or their text changed):")
        for e in stale:
            print("  %s:%d: %s" % (os.path.relpath(exceptions, ROOT), e.at, e.title()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
