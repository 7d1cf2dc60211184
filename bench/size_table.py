#!/usr/bin/env python3
"""What each part of the Windows installer costs: the bytes of the sections the link kept, per
library, read from the linker's map (build/windows-release/korvalis_installer.map).

usage: bench/size_table.py MAP [--objects N]   (a Markdown table; N largest objects as well)
"""
import collections
import re
import sys

# Sections that take room in the file; .bss and the like only take memory.
FILE_SECTIONS = (".text", ".rdata", ".data", ".pdata", ".xdata", ".rsrc", ".idata", ".CRT", ".tls",
                 ".reloc", ".edata")
# One input section: its name (possibly alone on the line before), address, size and file.
ENTRY = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")

GROUPS = [
    ("resources (manifest, version, icons)", re.compile(r"\.rc\.|\.res\b")),
    # Optimised at link time, our code comes out of the compiler's link-time units (ltrans).
    ("own code", re.compile(r"libkorvalis_|korvalis_installer\.dir|korvalis_\w+\.dir|"
                            r"\.ltrans\d*\.ltrans\.o$")),
    ("libstdc++", re.compile(r"libstdc\+\+")),
    ("libgcc, libsupc++ (unwinding, exceptions)", re.compile(r"libgcc|libsupc\+\+")),
    ("mingw-w64 C runtime", re.compile(r"libmingw|libmsvcrt|libucrt|crt2\.o|crtbegin|crtend|"
                                       r"libmoldname|/crt[^/]*\.o|dllcrt")),
    ("winpthreads", re.compile(r"libwinpthread|libpthread")),
    ("zlib", re.compile(r"libz\.a")),
    ("zstd", re.compile(r"libzstd")),
    ("libdeflate", re.compile(r"libdeflate")),
    ("libarchive", re.compile(r"libarchive")),
    ("bzip2", re.compile(r"libbz2")),
    ("xz (liblzma)", re.compile(r"liblzma")),
    ("libsodium", re.compile(r"libsodium")),
    ("Windows import tables", re.compile(r"lib\w+\.a\(d\w+\.o\)|lib(kernel32|user32|ole32|shell32|"
                                         r"advapi32|gdi32|winhttp|dwmapi|version|crypt32|bcrypt|"
                                         r"shlwapi|oleaut32|uuid|comctl32|ws2_32|ntdll)\.a")),
]


def group_of(source):
    for name, pattern in GROUPS:
        if pattern.search(source):
            return name
    return "other"


def entries(lines):
    """(section, size, file) for every input section in the map's memory map."""
    in_map = False
    pending = None
    for line in lines:
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        match = ENTRY.match(line)
        if match:
            name = match.group(1) or pending
            pending = None
            if name and not name.startswith("*"):
                yield name, int(match.group(3), 16), match.group(4).strip()
        elif line.startswith(" .") and len(line.split()) == 1:
            pending = line.strip()  # a long section name: its numbers follow on the next line
        else:
            pending = None


def output_section(name):
    for section in FILE_SECTIONS:
        if name == section or name.startswith(section + "$") or name.startswith(section + "."):
            return section
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    objects = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--objects" else 0
    with open(sys.argv[1], encoding="utf-8", errors="replace") as map_file:
        found = list(entries(map_file))
    by_group = collections.Counter()
    by_object = collections.Counter()
    for name, size, source in found:
        if output_section(name) and size > 0:
            by_group[group_of(source)] += size
            by_object[source] += size
    total = sum(by_group.values())
    print("| part | bytes | share |")
    print("|---|---:|---:|")
    for group, size in by_group.most_common():
        print(f"| {group} | {size:,} | {100 * size / total:.1f} % |")
    print(f"| **sum of the kept sections** | **{total:,}** | 100 % |")
    if objects:
        print()
        print("| object | bytes |")
        print("|---|---:|")
        for source, size in by_object.most_common(objects):
            print(f"| `{re.sub(r'^.*/', '', source)}` | {size:,} |")


if __name__ == "__main__":
    main()
