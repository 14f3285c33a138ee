#!/usr/bin/python3
"""Every path of this repository that README.md, tests/README.md and docs/*.md name in
backticks is there. A name counts as a path when it starts with one of the repository's
top-level folders (in tests/README.md also one of the test folders, which it names
relative to tests/); its first word is the path (`scripts/fuzz.sh 15`), `*` matches as
in the shell, and names with a placeholder (<version>, $VAR, {a,b}, …, a word in
capitals such as TARGET) are left out.
  docs_paths_test.py REPOSITORY
"""
import glob
import os
import re
import sys

TOP = ["src", "tests", "docs", "scripts", "cmake", "packaging", "benchmarks", ".ci"]
BACKTICKED = re.compile(r"`([^`\n]+)`")
PLACEHOLDER = re.compile(r"[<>${}…]|(^|/)[A-Z][A-Z_]+(/|$)")


def named_paths(text, roots):
    for match in BACKTICKED.finditer(text):
        words = match.group(1).split()
        if not words:
            continue
        name = words[0].rstrip(",.;:)")
        if PLACEHOLDER.search(name):
            continue
        for prefix, base in roots:
            if name == prefix or name.startswith(prefix + "/"):
                yield name, os.path.join(base, name)
                break


def main():
    repo = os.path.abspath(sys.argv[1])
    docs = ["README.md", os.path.join("tests", "README.md")]
    docs += sorted(os.path.relpath(p, repo) for p in glob.glob(os.path.join(repo, "docs", "*.md")))
    roots = [(top, repo) for top in TOP]
    test_folders = [d for d in os.listdir(os.path.join(repo, "tests"))
                    if os.path.isdir(os.path.join(repo, "tests", d))]
    missing = []
    for doc in docs:
        with open(os.path.join(repo, doc), encoding="utf-8") as f:
            text = f.read()
        doc_roots = roots
        if doc == os.path.join("tests", "README.md"):
            doc_roots = roots + [(d, os.path.join(repo, "tests")) for d in test_folders]
        for name, path in named_paths(text, doc_roots):
            if not glob.glob(path):
                missing.append("%s: `%s`" % (doc, name))
    for line in missing:
        print("not in the repository: " + line)
    print("%d named path(s) missing" % len(missing))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
