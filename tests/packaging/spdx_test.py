#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""spdx_test.py SOURCE_DIR

Every source file we wrote carries "SPDX-License-Identifier: Apache-2.0" in its file
type's comment syntax on its first line, or on its second after a #! line or an XML
declaration. The files: everything under src/, tests/ (but the fixtures in tests/data),
bench/, scripts/ and cmake/, every CMakeLists.txt, .ci/run, and the packaging sources
(maintainer scripts, the unit, the completion, the message table, the MSI source). A
file of a kind the table below does not know fails, so a new kind is decided, not missed.
"""
import os
import sys

TAG = "SPDX-License-Identifier: Apache-2.0"
ROOTS = ("src", "tests", "bench", "scripts", "cmake", "packaging")
SINGLE_FILES = ("CMakeLists.txt", ".ci/run")
# Data and documents, not sources: fixtures, the Debian changelog and copyright file, the
# MSI's table files, git's attributes.
EXCLUDED = ("tests/data/", "packaging/debian/changelog", "packaging/debian/copyright",
            "packaging/windows/searches/", "packaging/.gitattributes")

LINE_COMMENT = {".cpp": "//", ".h": "//", ".rc": "//", ".mc": ";"}
XML = (".wxs", ".manifest")
HASH = (".sh", ".py", ".cmake", ".in", "CMakeLists.txt")
HASH_FILES = ("packaging/debian/postinst", "packaging/debian/prerm", "packaging/debian/postrm",
              "packaging/bash-completion/velmora", ".ci/run")


def expected_line(relative):
    name = os.path.basename(relative)
    extension = os.path.splitext(name)[1]
    if extension in LINE_COMMENT:
        return f"{LINE_COMMENT[extension]} {TAG}"
    if extension in XML:
        return f"<!-- {TAG} -->"
    if name.endswith(HASH) or relative in HASH_FILES:
        return f"# {TAG}"
    return None


def source_files(source):
    """The files that must carry the line, relative to SOURCE, sorted."""
    found = {path for path in SINGLE_FILES if os.path.isfile(os.path.join(source, path))}
    for root in ROOTS:
        for dirpath, _, names in os.walk(os.path.join(source, root)):
            found.update(os.path.relpath(os.path.join(dirpath, name), source) for name in names)
    return sorted(path for path in found if not path.startswith(EXCLUDED) and "__pycache__" not in path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]
    problems = []
    checked = 0
    for relative in source_files(source):
        line = expected_line(relative)
        if line is None:
            problems.append(f"{relative}: no comment syntax is known for this kind of file")
            continue
        with open(os.path.join(source, relative), encoding="utf-8", errors="replace") as f:
            head = [f.readline().rstrip("\r\n") for _ in range(2)]
        first = 1 if head[0].startswith(("#!", "<?xml")) else 0
        checked += 1
        if head[first] != line:
            problems.append(f"{relative}: line {first + 1} is not '{line}'")
    for problem in problems:
        print(f"spdx_test: {problem}", file=sys.stderr)
    if problems:
        sys.exit(f"spdx_test: FAILED: {len(problems)} of {checked} files")
    print(f"spdx_test: PASSED: {checked} files carry '{TAG}'")


if __name__ == "__main__":
    main()
