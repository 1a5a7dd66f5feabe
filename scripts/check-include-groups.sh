#!/bin/sh
# Checks that the includes of every .cpp and .h of the program's areas come
# in CONTRIBUTING.md's groups:
#   1. the file's own header ("area/File.h" for area/File.cpp);
#   2. C and C++ standard headers, then system headers (<...>);
#   3. Qt headers (<Q...>, <Qt.../...>);
#   4. FFmpeg headers (<libav...>, <libsw...>), inside extern "C" { };
#   5. the program's headers ("area/File.h"), alphabetically;
# with a blank line between two groups.
# Prints one line a fault, "file:line: what is wrong". By default it only
# reports (exit 0): the files listed in scripts/include-groups-pending.txt are
# still to be put in order. --strict fails (exit 1) on any fault in a file not
# on that list, and on a file of that list that has none left (take it off).
# --all fails on every fault, the list ignored. --fix FILE... rewrites the
# include lines at the top of the files in that order (the standard/system
# and Qt headers keep their order, the program's are sorted) and checks them
# again; it leaves a file whose includes have comments or #if between them.
# Usage: scripts/check-include-groups.sh [--strict|--all] [source root]
#        scripts/check-include-groups.sh --fix FILE...
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$root" "$@" <<'PY'
import os, re, sys

root = sys.argv[1]
args = sys.argv[2:]
AREAS = ["app", "recording", "capture", "encoder", "platform", "state", "ui"]
PENDING = os.path.join(root, "scripts", "include-groups-pending.txt")
NAMES = {0: "own header", 1: "standard/system", 2: "Qt", 3: "FFmpeg", 4: "program"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
def category(path, quote, name):
    if quote == '"':
        return 4
    if name.startswith("Q"):
        return 2
    if re.match(r"(libav|libsw|libpostproc)", name):
        return 3
    return 1


def own_header(path, incs=()):
    """area/File.h for area/File.cpp; where there is none, the header of the
    same area whose name ends the file's (capture/ScreenSource.h for
    capture/X11ScreenSource.cpp, the interface it implements) or begins it
    (ui/MainWindow.h for ui/MainWindowControls.cpp, a part of the class)
    when the file includes it first."""
    area, file = path.split("/", 1)
    stem, ext = os.path.splitext(file)
    if ext != ".cpp":
        return None
    if os.path.exists(os.path.join(root, area, stem + ".h")):
        return area + "/" + stem + ".h"
    if incs and incs[0][1] == '"':
        m = re.match(re.escape(area) + r"/(\w+)\.h$", incs[0][2])
        if m and (stem.endswith(m.group(1)) or stem.startswith(m.group(1))):
            return incs[0][2]
    return None


def include_lines(text):
    """The includes at the top of the file: (line number, quote, name,
    inside extern "C"), and whether a blank line came before each."""
    found = []
    extern_c = False
    blank = False
    comment = False
    for n, line in enumerate(text.splitlines(), 1):
        s = line.strip()
        if comment:
            comment = "*/" not in s
            continue
        if s.startswith("/*"):
            comment = "*/" not in s
            continue
        if not s:
            blank = True
            continue
        m = INCLUDE.match(line)
        if m:
            found.append((n, m.group(1), m.group(2), extern_c, blank))
            blank = False
            continue
        if s.startswith("//"):
            continue
        if re.match(r'extern\s+"C"\s*\{', s):
            extern_c = True
            continue
        if extern_c and s.startswith("}"):
            extern_c = False
            continue
        if s.startswith("#") and not s.startswith("#define"):
            continue  # #pragma once, #if ... #endif around includes
        if found:
            break
    return found


def faults(path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    incs = include_lines(text)
    own = own_header(path, incs)
    out = []
    prev = None  # (category, name)
    program = []
    for i, (n, quote, name, extern_c, blank) in enumerate(incs):
        cat = 0 if (i == 0 and own and quote == '"' and name == own) else category(path, quote, name)
        if own and i == 0 and cat != 0:
            out.append((n, "the own header \"%s\" comes first" % own))
        if cat == 3 and not extern_c:
            out.append((n, "<%s> belongs inside extern \"C\" { }" % name))
        if prev is not None:
            pcat, pname = prev
            if cat < pcat:
                shown = '"%s"' % name if quote == '"' else "<%s>" % name
                out.append((n, "%s header %s after the %s headers" % (NAMES[cat], shown, NAMES[pcat])))
            elif cat != pcat and not blank:
                out.append((n, "a blank line between the %s and the %s headers" % (NAMES[pcat], NAMES[cat])))
        if cat == 4:
            if program and name < program[-1]:
                out.append((n, "\"%s\" before \"%s\" (alphabetically)" % (name, program[-1])))
            program.append(name)
        prev = (cat, name)
    return [(path, n, what) for n, what in out]


def sources():
    for area in AREAS:
        folder = os.path.join(root, area)
        if not os.path.isdir(folder):
            continue
        for f in sorted(os.listdir(folder)):
            if f.endswith((".cpp", ".h")):
                yield area + "/" + f


def pending():
    if not os.path.exists(PENDING):
        return set()
    with open(PENDING) as f:
        return {l.strip() for l in f if l.strip() and not l.startswith("#")}


def fix(files):
    """Rewrites the include lines at the top of each file in the groups'
    order. A file whose include lines have comments, #if or anything else
    between them is left for a hand."""
    for path in files:
        rel = os.path.relpath(os.path.abspath(path), root)
        full = os.path.join(root, rel)
        with open(full, encoding="utf-8") as f:
            lines = f.read().split("\n")
        incs = include_lines("\n".join(lines))
        if not incs:
            continue
        first, last = incs[0][0] - 1, incs[-1][0] - 1
        while last + 1 < len(lines) and lines[last + 1].strip() == "}":
            last += 1
        if first > 0 and re.match(r'extern\s+"C"\s*\{$', lines[first - 1].strip()):
            first -= 1
        extras = [l for l in lines[first:last + 1]
                  if l.strip() and not INCLUDE.match(l) and not re.match(r'(extern\s+"C"\s*\{|\})$', l.strip())]
        if extras:
            print("%s: left for a hand (%s)" % (rel, extras[0].strip()))
            continue
        own = own_header(rel, incs)
        groups = {0: [], 1: [], 2: [], 3: [], 4: []}
        for i, (n, quote, name, extern_c, blank) in enumerate(incs):
            cat = 0 if (own and quote == '"' and name == own) else category(rel, quote, name)
            if lines[n - 1] not in groups[cat]:
                groups[cat].append(lines[n - 1])
        groups[4].sort(key=lambda l: INCLUDE.match(l).group(2))
        block = []
        for cat in range(5):
            if not groups[cat]:
                continue
            if block:
                block.append("")
            if cat == 3:
                block += ['extern "C" {'] + groups[3] + ["}"]
            else:
                block += groups[cat]
        lines[first:last + 1] = block
        with open(full, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    left = [x for p in files for x in faults(os.path.relpath(os.path.abspath(p), root))]
    for p, n, what in left:
        print("%s:%d: %s" % (p, n, what))
    return 1 if left else 0


mode = "report"
if args and args[0] == "--fix":
    sys.exit(fix(args[1:]))
if args and args[0] in ("--strict", "--all"):
    mode = args.pop(0)[2:]
if args:
    root = os.path.abspath(args[0])
os.chdir(root)
known = pending()
bad = {}
for path in sources():
    for p, n, what in faults(path):
        bad.setdefault(p, []).append((n, what))
for p in sorted(bad):
    for n, what in bad[p]:
        tag = " (pending)" if p in known and mode != "all" else ""
        print("%s:%d: %s%s" % (p, n, what, tag))
failed = False
if mode == "all":
    failed = bool(bad)
elif mode == "strict":
    failed = any(p not in known for p in bad)
    for p in sorted(known - set(bad)):
        print("%s: in order now; take it off %s" % (p, os.path.relpath(PENDING, root)))
        failed = True
print("include groups: %d files out of order (%d of them pending)%s"
      % (len(bad), len(set(bad) & known), ", failing" if failed else ""))
sys.exit(1 if failed else 0)
PY
