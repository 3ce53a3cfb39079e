#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Where the code of other projects in our programs comes from, and its licence file.

    third_party_notices.py OUTPUT FILE...

writes OUTPUT, the Windows installer's THIRD-PARTY-NOTICES.txt: for every source the
FILEs (libraries, sources or header folders the build used) come from, its name and
version, the files it gave, and its licence file word for word. A FILE whose licence file
cannot be found fails the build with a message naming it, so the notices never fall
behind what is linked. The packaging test imports origins() to check the installers.

A file comes from the Debian source package of the binary package that installed it
(licence: /usr/share/doc/PACKAGE/copyright), or else from the unpacked source package in
a folder above it (licence: FOLDER/debian/copyright, name and version from
FOLDER/debian/changelog), as the Windows build's pugixml and libcrypto do.
"""
import os
import re
import subprocess
import sys
from typing import NamedTuple


class Origin(NamedTuple):
    source: str      # the Debian source package
    version: str
    licence: str     # its copyright file, the notice shipped


# Debian 12 packages record /lib and /bin paths that merged /usr resolves under /usr.
_MERGED = ("/lib/", "/lib64/", "/bin/", "/sbin/")


def _names(path):
    real = os.path.realpath(path)
    names = [path, real]
    for name in (path, real):
        for top in _MERGED:
            if name.startswith("/usr" + top):
                names.append(name[len("/usr"):])
    return list(dict.fromkeys(names))


def installed_by(paths):
    """Binary package that installed each path; None for a path no package installed."""
    names = {path: _names(path) for path in paths}
    asked = sorted({name for candidates in names.values() for name in candidates})
    found = subprocess.run(["dpkg-query", "-S", *asked], capture_output=True, text=True).stdout if asked else ""
    owners = {}
    for line in found.splitlines():
        packages, sep, path = line.partition(": ")
        if sep and not packages.startswith("diversion") and "," not in packages:
            owners[path] = packages
    return {path: next((owners[name] for name in candidates if name in owners), None)
            for path, candidates in names.items()}


def _package_origin(package):
    fields = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package}\t${source:Version}", package],
                            capture_output=True, text=True, check=True).stdout
    source, version = fields.split("\t")
    licence = os.path.realpath(f"/usr/share/doc/{package.split(':')[0]}/copyright")
    return Origin(source, version, licence) if os.path.isfile(licence) else None


def _tree_origin(path):
    folder = os.path.dirname(os.path.realpath(path))
    while folder != "/":
        debian = os.path.join(folder, "debian")
        if os.path.isfile(os.path.join(debian, "copyright")) and os.path.isfile(os.path.join(debian, "changelog")):
            with open(os.path.join(debian, "changelog"), encoding="utf-8") as changelog:
                name, version = changelog.readline().split()[:2]
            return Origin(name, version.strip("()"), os.path.join(debian, "copyright"))
        folder = os.path.dirname(folder)
    return None


def origins(paths):
    """Origin of each path; None where no licence file is known."""
    by_package = {}
    result = {}
    for path, package in installed_by(paths).items():
        if package is None:
            result[path] = _tree_origin(path)
            continue
        if package not in by_package:
            by_package[package] = _package_origin(package)
        result[path] = by_package[package]
    return result


RULE = "=" * 78
COMMON_LICENCES = "/usr/share/common-licenses"


def section_heading(origin):
    return f"{origin.source} {origin.version}"


def common_licences(text):
    """The licence texts in /usr/share/common-licenses that TEXT refers to by path.

    Debian's copyright files name these instead of quoting them; Windows has no such
    folder, so the notices carry the texts themselves."""
    names = (name.rstrip(".") for name in re.findall(re.escape(COMMON_LICENCES) + r"/([\w.+-]+)", text))
    return sorted({os.path.join(COMMON_LICENCES, name) for name in names
                   if os.path.isfile(os.path.join(COMMON_LICENCES, name))})


def write_notices(output, paths):
    found = origins(paths)
    missing = [path for path, origin in found.items() if origin is None]
    if missing:
        sys.exit("THIRD-PARTY-NOTICES: no licence file for " + ", ".join(missing) +
                 " (no Debian package installed it, and no folder above it holds debian/copyright)")
    files = {}
    for path, origin in found.items():
        files.setdefault(origin, []).append(path)
    referred = set()
    with open(output, "w", encoding="utf-8", newline="\r\n") as out:
        out.write("Velmora links the code of these projects into its programs. Each is named with\n"
                  "the files the build took from it, followed by its licence and copyright lines;\n"
                  f"the licences they refer to in {COMMON_LICENCES} follow at the end.\n")
        for origin in sorted(files):
            with open(origin.licence, encoding="utf-8") as licence:
                text = licence.read()
            referred.update(common_licences(text))
            out.write(f"\n{RULE}\n{section_heading(origin)}\n")
            out.writelines(f"From: {path}\n" for path in sorted(files[origin]))
            out.write(f"Licence: {origin.licence}\n{RULE}\n\n{text}")
        for path in sorted(referred):
            with open(path, encoding="utf-8") as licence:
                out.write(f"\n{RULE}\n{path}\n{RULE}\n\n{licence.read()}")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: third_party_notices.py OUTPUT FILE...")
    write_notices(sys.argv[1], sys.argv[2:])
