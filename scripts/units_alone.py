"""Compiles each unit of a compilation database on its own, -fsyntax-only.

    python3 scripts/units_alone.py BUILD/compile_commands.json JOBS [SECONDS]

Each command runs as the database writes it (compiler, flags, directory),
its outputs and -c replaced by -fsyntax-only; commands that differ only in
their outputs run once. Units run newest first: those with uncommitted
changes, then by their file's last commit. With SECONDS (above 0) no unit
starts after that many seconds, and the ones left are counted. Prints the
compiler's report of each unit that fails, then one line naming them; exits
1 when any unit fails.
"""

import json
import os
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Options that name an output file, each followed by it, and options that
# ask for an output: neither kind changes what the unit means.
OUTPUT_OPTIONS_WITH_ARGUMENT = {"-o", "-MT", "-MQ", "-MF"}
OUTPUT_OPTIONS = {"-c", "-MD", "-MMD"}


def syntax_only(arguments):
    kept = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
        elif argument in OUTPUT_OPTIONS_WITH_ARGUMENT:
            skip_next = True
        elif argument not in OUTPUT_OPTIONS:
            kept.append(argument)
    return kept[:1] + ["-fsyntax-only"] + kept[1:]


def units(database):
    seen = set()
    for entry in database:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        command = syntax_only(arguments)
        key = (entry["directory"], tuple(command))
        if key not in seen:
            seen.add(key)
            yield os.path.relpath(entry["file"], ROOT), entry["directory"], command


def git(*arguments):
    done = subprocess.run(["git", "-C", ROOT, *arguments], capture_output=True, text=True,
                          check=False)
    return done.stdout if done.returncode == 0 else ""


def last_changes():
    """Each file's last change: the time of its last commit, or now for one
    with uncommitted changes (nothing when git has no history here)."""
    changed = {}
    commit_time = 0
    for line in git("log", "--format=%x00%ct", "--name-only").splitlines():
        if line.startswith("\0"):
            commit_time = int(line[1:])
        elif line:
            changed.setdefault(line, commit_time)
    now = int(time.time())
    for line in git("status", "--porcelain", "--untracked-files=all").splitlines():
        changed[line[3:].split(" -> ")[-1]] = now
    return changed


def main():
    database_path, jobs = sys.argv[1], int(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 0
    with open(database_path, encoding="utf-8") as database_file:
        every_unit = list(units(json.load(database_file)))
    changed = last_changes()
    every_unit.sort(key=lambda unit: (-changed.get(unit[0], 0), unit[0]))
    deadline = time.monotonic() + seconds if seconds > 0 else None

    def compile_alone(unit):
        file, directory, command = unit
        if deadline is not None and time.monotonic() > deadline:
            return file, None, ""
        done = subprocess.run(command, cwd=directory, capture_output=True, text=True,
                              check=False)
        return file, done.returncode, done.stdout + done.stderr

    failed = []
    left = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, returncode, output in pool.map(compile_alone, every_unit):
            if returncode is None:
                left += 1
            elif returncode != 0:
                failed.append(file)
                print(f"{file} does not compile on its own:\n{output}", flush=True)
    checked = f"{len(every_unit)} units checked"
    if left:
        checked = (f"{len(every_unit) - left} of {len(every_unit)} units checked, the most "
                   f"recently changed, in {seconds:g} s")
    if failed:
        print(f"units alone: {len(failed)} do not compile on their own ({checked}): "
              f"{' '.join(failed)}")
        return 1
    print(f"units alone: each compiles on its own ({checked})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
