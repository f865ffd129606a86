#!/usr/bin/env python3
"""Runs every command block of the README as a newcomer would, so that the
README cannot drift from what the build does.

usage: run_examples.py SOURCE_DIR BUILD_DIR

A block is a run of lines indented by four spaces after a blank line. The
blocks run one after another in bash with -e, in one folder that looks like
the source tree (its files linked) with `build` standing for BUILD_DIR, each
in a session of its own and with no display, so that windowed programs
render offscreen and end.
A block whose comment line right before it reads

    <!-- README test: skip: REASON -->

is not run (examples that need two terminals or a person at the window);
neither is the first block, the README's two commands, which made the
build this runs on. One marked

    <!-- README test: display -->

runs on an X server of its own.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile

TIME_LIMIT_S = 180
MARK = re.compile(r"<!--\s*README test:\s*(skip|display)\s*(?::\s*(.*?))?\s*-->")


def blocks(readme_lines):
    """(line number, text, mark) of each command block."""
    found = []
    i = 0
    while i < len(readme_lines):
        line = readme_lines[i]
        starts_block = line.startswith("    ") and (i == 0 or readme_lines[i - 1].strip() == "")
        if not starts_block:
            i += 1
            continue
        first = i
        body = []
        while i < len(readme_lines) and (readme_lines[i].startswith("    ") or readme_lines[i].strip() == ""):
            body.append(readme_lines[i][4:])
            i += 1
        while body and body[-1].strip() == "":
            body.pop()
        mark = None
        if first >= 2:
            match = MARK.search(readme_lines[first - 2])
            if match:
                mark = (match.group(1), match.group(2) or "")
        found.append((first + 1, "\n".join(body) + "\n", mark))
    return found


def tree_like_source(source, build, folder):
    for name in os.listdir(source):
        if name == ".git" or name.startswith("build"):
            continue
        os.symlink(os.path.join(source, name), os.path.join(folder, name))
    os.symlink(build, os.path.join(folder, "build"))


def run_block(source, tree, text, on_display):
    """Whether the block ended with 0 in time, and what it printed."""
    with tempfile.TemporaryDirectory(prefix="vorn-readme-block-") as work:
        session = os.path.join(work, "session")
        os.mkdir(session, 0o700)
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VORN_GUI", "VORN_ROOT", "VORN_SESSION")}
        environment["VORN_SESSION"] = session
        command = ["bash", "-e", "-c", text]
        if on_display:
            command = [os.path.join(source, "tests/support/run-on-own-x-server.sh")] + command
        with open(os.path.join(work, "output"), "w+b") as output:
            # A group of its own, so that what the block left running in the
            # background (a server, a window) ends with it.
            block = subprocess.Popen(command, cwd=tree, env=environment, stdin=subprocess.DEVNULL,
                                     stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                code = block.wait(timeout=TIME_LIMIT_S)
            except subprocess.TimeoutExpired:
                code = None
            try:
                os.killpg(block.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            block.wait()
            output.seek(0)
            printed = output.read().decode(errors="replace")
    if code is None:
        return False, "did not end within %d s:\n%s" % (TIME_LIMIT_S, printed)
    if code != 0:
        return False, "exit code %d:\n%s" % (code, printed)
    return True, printed


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: run_examples.py SOURCE_DIR BUILD_DIR\n")
        return 2
    source, build = (os.path.abspath(path) for path in sys.argv[1:])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    failures = 0
    # One folder for all, as a newcomer's checkout: a block may use the
    # files an earlier one made.
    with tempfile.TemporaryDirectory(prefix="vorn-readme-") as tree:
        tree_like_source(source, build, tree)
        for number, text, mark in blocks(lines)[1:]:
            if mark and mark[0] == "skip":
                print("README line %d: not run (%s)" % (number, mark[1]))
                continue
            ok, output = run_block(source, tree, text, mark is not None and mark[0] == "display")
            print("README line %d: %s" % (number, "works" if ok else "FAILS"))
            if not ok:
                failures += 1
                print("  " + text.replace("\n", "\n  "))
                print(output)
    print("%d block(s) fail" % failures if failures else "every block runs as written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
