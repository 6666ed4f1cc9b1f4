#!/usr/bin/python3
"""Checks the direction of the includes between the folders of talkline and
ocula. Every #include of every source and header is read, in whatever form
it is written: relative to the file ("x.h", "../talk/x.h"), from the
project root ("talkline/capture/x.h"), or in angle brackets where it names
a project header; it is resolved to the file it names, and the folders of
the two files are compared.

talkline: api -> transport -> capture -> talk -> platform and codec. A folder
includes its own files and those of the folders below it, never one above
it or beside it; platform/ and codec/ include no other talkline folder. A
folder of talkline not in that order is a fault until it is given a place.

ocula: platform/ includes no other ocula folder, and no two folders include
each other, directly or through others.

Neither library includes the other's internal headers.

usage: include_direction.py PROJECT_ROOT      check the tree
       include_direction.py --self-test       check the checker on small trees
"""
import pathlib
import re
import sys
import tempfile

# Each folder of talkline with the folders it may include besides itself.
TALKLINE_BELOW = {
    "api": {"transport", "capture", "talk", "platform", "codec"},
    "transport": {"capture", "talk", "platform", "codec"},
    "capture": {"talk", "platform", "codec"},
    "talk": {"platform", "codec"},
    "platform": set(),
    "codec": set(),
}
LIBRARIES = ("talkline", "ocula")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.M)


def without_block_comments(text):
    return re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)


def sources(root):
    for library in LIBRARIES:
        base = root / library
        if base.is_dir():
            for path in sorted(base.rglob("*")):
                if path.suffix in SOURCE_SUFFIXES and path.is_file():
                    yield library, path


def place(root, path):
    """(library, folder) of a file inside talkline/ or ocula/, else None."""
    try:
        parts = path.resolve().relative_to(root.resolve()).parts
    except ValueError:
        return None
    if len(parts) >= 2 and parts[0] in LIBRARIES:
        return parts[0], parts[1] if len(parts) >= 3 else ""
    return None


def resolve(root, including, quote, name):
    """The project file an include names, or None (a system header)."""
    candidates = []
    if quote == '"':
        candidates.append(including.parent / name)
    candidates += [root / name, root / "include" / name]
    for c in candidates:
        if c.is_file():
            return c.resolve()
    return None


def includes(root):
    """(line, including file, its place, included file, its place) of every
    include that names a file of the project."""
    for library, path in sources(root):
        text = without_block_comments(path.read_text(errors="replace"))
        for m in INCLUDE.finditer(text):
            target = resolve(root, path, m.group(1), m.group(2).strip())
            if target is None:
                continue
            line = text.count("\n", 0, m.start()) + 1
            yield line, path, place(root, path), target, place(root, target)


def cycles(edges):
    """Strongly connected components of more than one folder."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]
    nodes = sorted(set(edges) | {b for bs in edges.values() for b in bs})

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in nodes:
        if v not in index:
            visit(v)
    return found


def check(root):
    root = pathlib.Path(root).resolve()
    faults = []
    edges = {}  # (library, folder) -> {(library, folder)} between folders
    examples = {}
    count = 0
    for line, path, here, target, there in includes(root):
        count += 1
        if here is None or there is None:
            continue
        where = "%s:%d" % (path.relative_to(root), line)
        what = str(target.relative_to(root))
        (lib, folder), (target_lib, target_folder) = here, there
        if lib != target_lib:
            faults.append("%s: %s includes %s, a header of %s" % (where, lib, what, target_lib))
            continue
        if folder == target_folder:
            continue
        edges.setdefault(here, set()).add(there)
        examples.setdefault((here, there), "%s (%s)" % (where, what))
        if lib == "talkline":
            if folder not in TALKLINE_BELOW:
                faults.append("%s: talkline/%s has no place in the layer order" % (where, folder))
            elif target_folder not in TALKLINE_BELOW[folder]:
                faults.append("%s: talkline/%s includes %s, against the layer order" % (where, folder, what))
        elif lib == "ocula" and folder == "platform":
            faults.append("%s: ocula/platform includes %s, from another ocula folder" % (where, what))
    for component in cycles(edges):
        names = ", ".join("%s/%s" % c for c in component)
        links = ["  " + examples[(a, b)] for a in component for b in component if (a, b) in examples]
        faults.append("a cycle between the folders %s:\n%s" % (names, "\n".join(links)))
    return count, faults


def self_test():
    """Small trees with one fault each (and one clean one): the check must
    find exactly the faulty ones."""
    clean = {
        "talkline/api/a.cpp": '#include "talkline/transport/t.h"\n#include "../talk/s.h"\n',
        "talkline/transport/t.h": '#include "talkline/capture/c.h"\n#include <talkline/codec/k.h>\n',
        "talkline/capture/c.h": '#include "../talk/s.h"\n#include "c2.h"\n',
        "talkline/capture/c2.h": "",
        "talkline/talk/s.h": '#include "talkline/platform/p.h"\n#include "talkline.h"\n#include <vector>\n',
        "talkline/platform/p.h": "/* #include \"talkline/talk/s.h\" */\n// #include \"../api/a.h\"\n",
        "talkline/codec/k.h": "",
        "include/talkline.h": "",
        "ocula/tamper/t.h": '#include "ocula/motion/m.h"\n#include "../platform/p.h"\n',
        "ocula/motion/m.h": '#include "ocula/platform/p.h"\n',
        "ocula/platform/p.h": "",
    }
    faulty = {
        "upward, from the root": {"talkline/platform/p.h": '#include "talkline/talk/s.h"\n'},
        "upward, relative": {"talkline/capture/c.h": '#include "../transport/t.h"\n'},
        "upward, angle brackets": {"talkline/talk/s.h": "#include <talkline/api/a.cpp>\n"},
        "codec into another folder": {"talkline/codec/k.h": '#include "../talk/s.h"\n'},
        "transport into api": {"talkline/transport/t.h": '#include "talkline/api/a.cpp"\n'},
        "a folder without a place": {"talkline/extra/e.h": '#include "talkline/talk/s.h"\n'},
        "ocula platform upward": {"ocula/platform/p.h": '#include "../tamper/t.h"\n'},
        "ocula cycle": {"ocula/motion/m.h": '#include "ocula/tamper/t.h"\n'},
        "across the libraries": {"ocula/motion/m.h": '#include "talkline/codec/k.h"\n'},
    }
    ok = True

    def build(tree, files):
        for name, text in files.items():
            p = tree / name
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)

    with tempfile.TemporaryDirectory() as scratch:
        tree = pathlib.Path(scratch) / "clean"
        build(tree, clean)
        count, faults = check(tree)
        if faults or count < 10:
            print("self-test: the clean tree gave %d includes and faults %s" % (count, faults))
            ok = False
        for name, change in faulty.items():
            tree = pathlib.Path(scratch) / re.sub(r"\W+", "_", name)
            build(tree, {**clean, **change})
            _, faults = check(tree)
            if not faults:
                print("self-test: no fault found for %s" % name)
                ok = False
    print("self-test %s (%d faulty trees)" % ("passed" if ok else "FAILED", len(faulty)))
    return 0 if ok else 1


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    count, faults = check(argv[1])
    for f in faults:
        print(f)
    print("%d includes of project files read, %d faults" % (count, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
