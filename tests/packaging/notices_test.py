#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""notices_test.py deb|msi BUILD_DIR SOURCE_DIR

Every project whose code the shipped programs contain has its notice in the package that
ships them. What the programs contain is read from the build itself: the files the
linker opens when each program's own link command from build.ninja runs again with
--trace, and the sources and headers (ninja's dependency log) of every object linked
into it. A file under the source or build tree is ours; any other belongs to the Debian
source package that installed it, or to the unpacked source package above it.

deb: cpack makes the packages into a temporary folder. A shared library a packaged program
needs must come from a package its Depends names (that package carries the library's
copyright file); every other file of another project, compiled or linked into the
program, must match a Files stanza of /usr/share/doc/PACKAGE/copyright, unless it comes
from the source package of such a shared library (its headers).
msi: the MSI is unpacked; THIRD-PARTY-NOTICES.txt beside the programs must hold, for every
source a file comes from, a section headed with its name and version whose text is that
source's copyright file word for word, and each licence in /usr/share/common-licenses
that such a file refers to must follow in a section of its own.
"""
import fnmatch
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import third_party_notices  # noqa: E402

PROGRAMS = ("velmora", "VLService", "VLTaskManager")
# The kernel's UAPI headers declare the system-call interface; its licence's syscall note
# leaves programs that only call the kernel outside it.
OUTSIDE_NOTICES = {"linux"}

failures = []


def fail(message):
    failures.append(message)
    print(f"notices_test: {message}", file=sys.stderr)


def run(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, check=True).stdout


def ninja_edges(build):
    """Output -> (rule, explicit and implicit inputs) of every edge in build.ninja."""
    edges = {}
    with open(os.path.join(build, "build.ninja"), encoding="utf-8") as ninja:
        for line in ninja:
            if not line.startswith("build "):
                continue
            outputs, _, rest = line[len("build "):].rstrip("\n").partition(": ")
            parts = rest.split()
            inputs = []
            for part in parts[1:]:
                if part == "||":
                    break
                if part != "|":
                    inputs.append(part.replace("$:", ":").replace("$ ", " "))
            for output in outputs.split():
                if output != "|":
                    edges[output.replace("$:", ":")] = (parts[0], inputs)
    return edges


def program_output(edges, name):
    for output, (rule, _) in edges.items():
        if rule.startswith("CXX_EXECUTABLE_LINKER") and os.path.basename(output) in (name, name + ".exe"):
            return output
    return None


def linked_files(build, output, work):
    """Every file the linker opens for OUTPUT: its link command run again with --trace."""
    command = run("ninja", "-t", "commands", output, cwd=build).splitlines()[-1]
    argv = shlex.split(command.removeprefix(": && "))
    argv = argv[:argv.index("&&")] if "&&" in argv else argv
    traced = os.path.join(work, "traced-" + os.path.basename(output))
    out = []
    skip = False
    for arg in argv:
        if skip:
            out.append(traced)
            skip = False
        elif arg == "-o":
            out.append(arg)
            skip = True
        elif arg.startswith("-Wl,--out-implib,"):
            out.append("-Wl,--out-implib," + traced + ".dll.a")
        else:
            out.append(arg)
    trace = subprocess.run(out + ["-Wl,--trace"], cwd=build, capture_output=True, text=True, check=True).stdout
    return {os.path.normpath(os.path.join(build, line.strip())) for line in trace.splitlines() if line.strip()}


def compiled_files(build, edges, output):
    """Sources and headers of the objects linked into OUTPUT, from ninja's dependency log."""
    objects = []
    for item in edges[output][1]:
        if item.endswith((".o", ".obj", ".res")):
            objects.append(item)
        elif item.endswith(".a") and item in edges:
            objects.extend(edges[item][1])
    files = set()
    for line in run("ninja", "-t", "deps", *objects, cwd=build).splitlines():
        if line.startswith("    "):
            files.add(os.path.normpath(os.path.join(build, line.strip())))
    for obj in objects:
        files.update(os.path.normpath(os.path.join(build, source)) for source in edges.get(obj, ("", []))[1])
    return files


def foreign(files, trees):
    """The files that are not under one of our trees, by their real path."""
    result = set()
    for path in files:
        real = os.path.realpath(path)
        if not any(real == tree or real.startswith(tree + os.sep) for tree in trees):
            result.add(real)
    return result


def used_files(build, source, work):
    """Program name -> the files of other projects in it."""
    edges = ninja_edges(build)
    trees = [os.path.realpath(build), os.path.realpath(source)]
    used = {}
    for name in PROGRAMS:
        output = program_output(edges, name)
        if output is None:
            fail(f"no link step for {name} in {build}/build.ninja")
            continue
        used[name] = foreign(linked_files(build, output, work) | compiled_files(build, edges, output), trees)
    return used


def origins_of(used):
    everything = sorted(set().union(*used.values()))
    found = third_party_notices.origins(everything)
    for path in everything:
        if found[path] is None:
            fail(f"{path} is in a program, but no licence file is known for it")
    return found


def dep5_stanzas(text):
    """The patterns of each Files stanza of a machine-readable copyright file."""
    stanzas = []
    for block in re.split(r"\n\s*\n", text):
        match = re.search(r"^Files:(.*(?:\n[ \t].*)*)", block, re.MULTILINE)
        if match:
            stanzas.append(match.group(1).split())
    return stanzas


def check_deb_program(package, name, binary, depends, stanzas, used, found):
    """NAME of PACKAGE: the shared libraries it needs come from Depends, and every other
    file of another project in it is named by a Files stanza."""
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", run("objdump", "-p", binary), re.MULTILINE)
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", binary), re.MULTILINE))
    unresolved = [soname for soname in needed if soname not in resolved]
    if unresolved:
        fail(f"{package}: ldd finds no {', '.join(unresolved)} for {name}")
    libraries = [resolved[soname] for soname in needed if soname in resolved]
    owners = third_party_notices.installed_by(libraries)
    for path in libraries:
        if owners[path] is None:
            fail(f"{package}: {name} needs {path}, which no Debian package installed")
        elif owners[path].split(":")[0] not in depends:
            fail(f"{package}: {name} needs {path} of {owners[path]}, which Depends does not name")
    # Headers of any library the program loads, directly or through another, come
    # with that library's package and its copyright file.
    loaded = third_party_notices.origins(sorted(resolved.values()))
    loaded_sources = {origin.source for origin in loaded.values() if origin}
    unnamed = {}
    for path in sorted(used):
        # Shared objects count only through what the program needs (above).
        origin = found.get(path)
        if origin is None or ".so" in os.path.basename(path) or origin.source in loaded_sources | OUTSIDE_NOTICES:
            continue
        relative = path.lstrip("/")
        if not any(fnmatch.fnmatch(relative, pattern) for patterns in stanzas for pattern in patterns):
            unnamed.setdefault(origin.source, []).append(path)
    for source_package, paths in sorted(unnamed.items()):
        fail(f"{package}: {name} contains {len(paths)} files of {source_package} ({paths[0]}, ...), "
             f"which no Files stanza of /usr/share/doc/{package}/copyright names")


def check_deb(build, source, work):
    used = used_files(build, source, work)
    found = origins_of(used)
    packages = os.path.join(work, "packages")
    run("cpack", "-G", "DEB", "-B", packages, "--config", os.path.join(build, "CPackConfig.cmake"), cwd=build)
    debs = [os.path.join(packages, name) for name in sorted(os.listdir(packages)) if name.endswith(".deb")]
    checked = set()
    for deb in debs:
        package = run("dpkg-deb", "-f", deb, "Package").strip()
        depends = {re.split(r"[ (]", alternative.strip())[0]
                   for item in run("dpkg-deb", "-f", deb, "Depends").split(",") for alternative in item.split("|")}
        root = os.path.join(work, package)
        run("dpkg-deb", "-x", deb, root)
        copyright_file = os.path.join(root, "usr/share/doc", package, "copyright")
        if not os.path.isfile(copyright_file):
            fail(f"{package}: no /usr/share/doc/{package}/copyright")
            continue
        with open(copyright_file, encoding="utf-8") as f:
            stanzas = [patterns for patterns in dep5_stanzas(f.read()) if patterns != ["*"]]
        for name in PROGRAMS:
            binaries = [path for path in (os.path.join(root, "usr", directory, name) for directory in ("bin", "sbin"))
                        if os.path.isfile(path)]
            if not binaries or name not in used:
                continue
            checked.add(name)
            check_deb_program(package, name, binaries[0], depends, stanzas, used[name], found)
    for name in sorted(set(used) - checked):
        fail(f"{name} is in no Debian package made by cpack")
    return checked


def notice_sections(text):
    """Heading -> text of each section of THIRD-PARTY-NOTICES.txt."""
    rule = third_party_notices.RULE
    sections = {}
    for part in text.split(f"\n{rule}\n")[1:]:
        lines = part.split("\n")
        if lines[0] and not lines[0].startswith(("From:", "Licence:")):
            heading = lines[0]
        else:
            sections[heading] = part.removeprefix("\n")
    return sections


def check_msi(build, source, work):
    used = used_files(build, source, work)
    found = origins_of(used)
    msis = [name for name in os.listdir(os.path.join(build, "packages")) if name.endswith(".msi")]
    if len(msis) != 1:
        fail(f"expected one MSI in {build}/packages, found {msis}")
        return set()
    unpacked = os.path.join(work, "msi")
    os.mkdir(unpacked)
    run("msiextract", "-C", unpacked, os.path.join(build, "packages", msis[0]))
    program_dirs = {dirpath for dirpath, _, names in os.walk(unpacked) if "velmora.exe" in names}
    if len(program_dirs) != 1:
        fail(f"the MSI holds velmora.exe in {len(program_dirs)} folders")
        return set()
    notices_file = os.path.join(program_dirs.pop(), "THIRD-PARTY-NOTICES.txt")
    if not os.path.isfile(notices_file):
        fail("the MSI installs no THIRD-PARTY-NOTICES.txt beside velmora.exe")
        return set()
    with open(notices_file, encoding="utf-8") as f:
        sections = notice_sections(f.read())
    for name in sorted(used):
        for path in sorted(used):
            origin = found.get(path)
            if origin is None:
                continue
            heading = third_party_notices.section_heading(origin)
            with open(origin.licence, encoding="utf-8") as f:
                licence = f.read()
            if heading not in sections:
                fail(f"{name}.exe contains {path}, but THIRD-PARTY-NOTICES.txt has no section '{heading}'")
            elif sections[heading] != licence:
                fail(f"THIRD-PARTY-NOTICES.txt: the section '{heading}' is not the text of {origin.licence}")
            for common in third_party_notices.common_licences(licence):
                with open(common, encoding="utf-8") as f:
                    if sections.get(common) != f.read():
                        fail(f"THIRD-PARTY-NOTICES.txt: {origin.licence} refers to {common}, whose text it lacks")
    return set(used)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("deb", "msi"):
        sys.exit(__doc__)
    kind, build, source = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory() as work:
        checked = (check_deb if kind == "deb" else check_msi)(build, source, work)
    if failures:
        sys.exit(f"notices_test: FAILED ({len(failures)} problems)")
    print(f"notices_test: PASSED: {', '.join(sorted(checked))} checked against the {kind} packages")


if __name__ == "__main__":
    main()
