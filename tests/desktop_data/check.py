#!/usr/bin/env python3
"""Checks of what the desktop and man show of the programs, run by ctest.

    check.py entries BUILD_DIR           the menu entries pass desktop-file-validate
    check.py metainfo BUILD_DIR          the AppStream metadata passes appstreamcli validate
    check.py manpages BUILD_DIR          man and lexgrog read the manual pages without a word
    check.py options BUILD_DIR PROGRAM   the manager's page names exactly the options of --help
    check.py install BUILD_DIR CMAKE     an installation holds every file where the desktop looks

Each prints what is wrong and ends with status 1, or ends with 0.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

ENTRIES = {"olmprintserver": "OlmPrintServer", "olmprintmonitor": "bin/OlmPrintMonitor"}
COMPONENTS = ["br.com.olmprintserver.OlmPrintServer", "br.com.olmprintserver.OlmPrintMonitor"]
PAGES = ["OlmPrintServer", "Spoolcap", "OlmPrintMonitor"]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

faults = []


def fault(text):
    faults.append(text)


def run(argv, env=None):
    return subprocess.run(argv, capture_output=True, text=True, env=env)


def entry_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys[key] = value
    return keys


def validate_entries(folder):
    for name in ENTRIES:
        path = os.path.join(folder, name + ".desktop")
        result = run(["desktop-file-validate", path])
        # Hints too: an entry that the menus might show twice or in the wrong place is a fault.
        if result.returncode != 0 or result.stdout.strip() or result.stderr.strip():
            fault(f"desktop-file-validate {path}:\n{result.stdout}{result.stderr}")


def check_entries(build):
    validate_entries(os.path.join(build, "data", "desktop"))


def check_metainfo(build):
    for component in COMPONENTS:
        path = os.path.join(build, "data", "desktop", component + ".metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--no-color", path])
        issues = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        if result.returncode != 0 or issues:
            fault(f"appstreamcli validate {path}:\n{result.stdout}{result.stderr}")


def page_paths(folder):
    return [os.path.join(folder, page + ".1") for page in PAGES]


def validate_pages(folder):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    for path in page_paths(folder):
        # What lintian's manual page check runs: any line on the error output is a fault.
        result = run(["man", "--warnings=w", "-E", "UTF-8", "-l", path], env=env)
        if result.returncode != 0 or result.stderr.strip():
            fault(f"man --warnings {path}:\n{result.stderr}")
        # The whatis entry that apropos and lintian take from the NAME section.
        result = run(["lexgrog", path], env=env)
        page = os.path.basename(path)[:-2]
        if result.returncode != 0 or not re.search(rf': "{re.escape(page)} - \S', result.stdout):
            fault(f"lexgrog {path} finds no whatis entry for {page}:\n{result.stdout}{result.stderr}")


def check_manpages(build):
    validate_pages(os.path.join(build, "data", "man"))


def section(text, name):
    """The roff source of one section of a manual page."""
    match = re.search(rf"^\.SH {name}\n(.*?)(?=^\.SH |\Z)", text, re.S | re.M)
    return match.group(1) if match else ""


def check_options(build, program):
    with open(os.path.join(build, "data", "man", "OlmPrintServer.1"), encoding="utf-8") as f:
        text = f.read()
    # The options a tagged paragraph names, in roff: \-\-name or \-x.
    listed = set()
    lines = section(text, "OPTIONS").split("\n")
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            # Whole words only: "\-mm" of an argument such as yyyy\-mm\-dd is none.
            for dashes, name in re.findall(r'(?:^|(?<=[\s"]))(\\-\\-|\\-)([a-z]+(?:\\-[a-z]+)*)', lines[i + 1]):
                listed.add(dashes.replace("\\-", "-") + name.replace("\\-", "-"))
    # Without a display: the help needs none, and the test must not open a window.
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    result = run([program, "--help"], env=env)
    if result.returncode != 0:
        fault(f"{program} --help ended with {result.returncode}:\n{result.stderr}")
    helped = set()
    for line in result.stdout.splitlines():
        match = re.match(r"^\s+(-[^ ].*?)(?:\s{2,}|$)", line)
        if match:
            helped.update(re.findall(r"--?[a-z][a-z-]*", match.group(1)))
    if not helped:
        fault(f"{program} --help lists no options:\n{result.stdout}")
    for option in sorted(helped - listed):
        fault(f"OlmPrintServer.1 does not describe {option}, which --help lists")
    for option in sorted(listed - helped):
        fault(f"OlmPrintServer.1 describes {option}, which --help does not list")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_string(value):
    """A desktop entry's string value as it means it (its backslash escapes undone)."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), "\\" + m.group(1)), value)


def exec_arguments(value):
    """The arguments an Exec key gives the program, as a desktop launcher
    reads them: double-quoted arguments with their backslash escapes, "%%" a "%"."""
    text, arguments, i = desktop_string(value), [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
            continue
        argument = ""
        if text[i] == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                    i += 1
                argument += text[i]
                i += 1
            i += 1
        else:
            while i < len(text) and text[i] != " ":
                argument += text[i]
                i += 1
        arguments.append(argument.replace("%%", "%"))
    return arguments


def check_install(build, cmake):
    # A folder whose name the entries' Exec must quote and escape, as the programs take it.
    prefix = "/opt/Olm Print $HOME 100%"
    with tempfile.TemporaryDirectory() as stage:
        env = dict(os.environ, DESTDIR=stage)
        env.pop("OLM_SYSTEM_DATADIR", None)
        # Staged as a package build may stage it, under a umask that keeps everything private:
        # what lands in the system's folders must still be everyone's to read.
        result = run(["sh", "-c", 'umask 077 && exec "$0" "$@"', cmake, "--install", build, "--prefix", prefix], env=env)
        if result.returncode != 0:
            fault(f"cmake --install:\n{result.stdout}{result.stderr}")
            return
        share = os.path.join(stage, "usr", "share")
        for folder, folders, files in os.walk(share):
            for name in [folder] + [os.path.join(folder, f) for f in files]:
                mode = os.stat(name).st_mode & 0o777
                wanted = 0o755 if os.path.isdir(name) else 0o644
                if mode != wanted:
                    fault(f"{name} has mode {mode:o}, not {wanted:o}")
        applications = os.path.join(share, "applications")
        validate_entries(applications)
        for name, program in ENTRIES.items():
            keys = entry_keys(os.path.join(applications, name + ".desktop"))
            path = prefix + "/" + program
            if exec_arguments(keys.get("Exec", "")) != [path] or desktop_string(keys.get("TryExec", "")) != path:
                fault(f"{name}.desktop: Exec={keys.get('Exec')} TryExec={keys.get('TryExec')}, not {path}")
            if not os.access(stage + path, os.X_OK):
                fault(f"{name}.desktop names {path}, which the installation does not hold as a program")
            icon = keys.get("Icon")
            for size in ICON_SIZES:
                png = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", f"{icon}.png")
                if not os.path.exists(png):
                    fault(f"no icon {png}")
                elif png_size(png) != (size, size):
                    fault(f"{png} is {png_size(png)}, not {size} x {size}")
            svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", f"{icon}.svg")
            if not os.path.exists(svg):
                fault(f"no icon {svg}")
        for component in COMPONENTS:
            if not os.path.exists(os.path.join(share, "metainfo", component + ".metainfo.xml")):
                fault(f"no metainfo for {component}")
        man = os.path.join(share, "man", "man1")
        validate_pages(man)
        with open(os.path.join(man, "OlmPrintServer.1"), encoding="utf-8") as f:
            files = section(f.read(), "FILES")
        roff = prefix.replace("\\", "\\e").replace("-", "\\-").replace('"', "\\(dq")
        if f'"{roff}/config.ini"' not in files:
            fault("OlmPrintServer.1 does not name the installed folder's config.ini")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    what, build = sys.argv[1], sys.argv[2]
    checks = {
        "entries": lambda: check_entries(build),
        "metainfo": lambda: check_metainfo(build),
        "manpages": lambda: check_manpages(build),
        "options": lambda: check_options(build, sys.argv[3]),
        "install": lambda: check_install(build, sys.argv[3]),
    }
    if what not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    checks[what]()
    for text in faults:
        print(text, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
