#!/usr/bin/python3
"""Checks that every export of a library runs its body through the library's
catch-all wrapper, so no exception can cross the C boundary: each function
defined with the export macro in the library's sources has a body that is a
single call of the wrapper (`return Wrapper(...);` or `Wrapper(...);`), and
every name of the export list is defined so.

usage: export_catch_all.py SOURCE_DIR EXPORT_LIST MACRO WRAPPER
"""
import pathlib
import re
import sys


def strip_comments_and_strings(text):
    """The text with comments removed and string and character literals
    emptied, so that braces and parentheses inside them do not count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, start, opening, closing):
    """Index just past the bracket that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
    return -1


def export_bodies(text, macro):
    """(name, body) of every function defined with the macro; declarations
    (ending in ';' before any '{') are skipped."""
    for m in re.finditer(r"\b%s\b" % re.escape(macro), text):
        paren = text.find("(", m.end())
        if paren < 0:
            continue
        head = text[m.end():paren].split()
        name = head[-1] if head else ""
        after = matching(text, paren, "(", ")")
        if after < 0:
            continue
        rest = text[after:]
        brace = rest.find("{")
        semicolon = rest.find(";")
        if brace < 0 or (0 <= semicolon < brace):
            continue
        body_start = after + brace
        body_end = matching(text, body_start, "{", "}")
        yield name, text[body_start + 1:body_end - 1]


def single_wrapper_call(body, wrapper):
    body = body.strip()
    m = re.match(r"(return\s+)?([A-Za-z_][A-Za-z_0-9]*::)*%s\s*(<[^;{}]*>)?\s*\(" % re.escape(wrapper), body)
    if not m:
        return False
    end = matching(body, m.end() - 1, "(", ")")
    return end > 0 and body[end:].strip() == ";"


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    source_dir, export_list, macro, wrapper = pathlib.Path(argv[1]), pathlib.Path(argv[2]), argv[3], argv[4]
    listed = [l.strip() for l in export_list.read_text().splitlines() if l.strip() and not l.startswith("#")]
    defined = {}
    faults = []
    for path in sorted(source_dir.rglob("*.cpp")):
        text = strip_comments_and_strings(path.read_text(errors="replace"))
        for name, body in export_bodies(text, macro):
            shown = path.relative_to(source_dir.parent)
            defined.setdefault(name, []).append(shown)
            if not single_wrapper_call(body, wrapper):
                faults.append("%s: the body of %s is not one call of %s" % (shown, name, wrapper))
    for name in listed:
        if name not in defined:
            faults.append("%s is listed in %s but defined nowhere with %s" % (name, export_list.name, macro))
        elif len(defined[name]) > 1:
            faults.append("%s is defined more than once: %s" % (name, ", ".join(map(str, defined[name]))))
    for name in sorted(set(defined) - set(listed)):
        faults.append("%s is defined with %s but not listed in %s" % (name, macro, export_list.name))
    for f in faults:
        print(f)
    print("%d exports checked, %d faults" % (len(defined), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
