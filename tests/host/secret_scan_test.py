"""No freed block of the library holds a secret: runs secret_scan_scenario.py
with the allocator hook preloaded and judges what the hook reports.

A hit counts against the library when a frame of the stack that freed the
block lies in libzq_uniffi_core (the test service and the Python host free
their own copies, which are not the library's business).

Environment: ZQ_LIBRARY, ZQ_SECRET_SCAN_HOOK, and LD_PRELOAD with the
sanitizer runtimes (the hook is appended here).
"""

import collections
import dataclasses
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The library by its file name, with or without its version suffixes.
LIBRARY_MODULE = re.compile(r"(^|/)libzq_uniffi_core\.so(\.\d+)*$")

# Copies that are known and left for later work. A hit of the given marker
# kind is reported, not failed, when the frame that freed the block (the
# innermost frame of our own code) lies in a file matching the pattern and,
# where a third element is given, a frame of the stack matches that too.
# Every other hit fails the test.
KNOWN_OPEN = {}

# Copies made and freed inside a dependency, which the library cannot wipe: a
# hit of the given marker kind is reported, not failed, when the code that
# called free or realloc (the first frame past the allocator) lies in a
# module matching the pattern.
DEPENDENCY_COPIES = {
    "session-id": [
        (r"/libcurl\.so", "libcurl builds the request head (the session id header among it) and"
                          " keeps received headers in buffers of its own, freed unwiped"),
        (r"/libssl\.so", "OpenSSL's TLS record buffers hold the answers in clear (the sign-in"
                         " answers carry the session id) and are freed unwiped"),
    ],
}
ALLOCATOR_MODULES = re.compile(r"/(libasan|libzq-secret-scan-hook)\.so")


@dataclasses.dataclass
class Frame:
    module: str
    function: str
    source: str


@dataclasses.dataclass
class Hit:
    marker: str
    size: int
    step: str
    frames: list

    @property
    def kind(self):
        return self.marker.split(":", 1)[0]

    def in_library(self):
        return any(LIBRARY_MODULE.search(frame.module) for frame in self.frames)

    def library_frames(self):
        """The frames in the library, innermost first."""
        return [f for f in self.frames if LIBRARY_MODULE.search(f.module)]

    def freeing_frame(self):
        """The innermost library frame of our own code (not of the standard
        library's templates): where the block was let go."""
        for frame in self.library_frames():
            if not frame.source.startswith(("/usr/", "<")):
                return frame
        return None

    def describe(self):
        frames = self.library_frames()
        freeing = self.freeing_frame()
        if freeing is not None:
            frames = frames[frames.index(freeing):]
        where = [f"      {f.function}  {f.source}" for f in frames[:8]]
        return "\n".join([f"{self.marker} ({self.size} bytes) in step {self.step}:"] + where)


FRAME = re.compile(r"^\s+#\d+ 0x[0-9a-f]+ (?P<module>[^|]*)\|(?P<function>.*)\|(?P<source>.*)$")


def parse_reports(stderr):
    hits, step, current = [], "start", None
    for line in stderr.splitlines():
        if line.startswith("ZQ-SECRET-SCAN step "):
            step = line.split(" ", 2)[2]
        elif line.startswith("ZQ-SECRET-SCAN hit "):
            fields = dict(part.split("=", 1) for part in line.split()[2:])
            current = Hit(fields["marker"], int(fields["size"]), step, [])
        elif line.startswith("ZQ-SECRET-SCAN end"):
            if current is not None:
                hits.append(current)
            current = None
        elif current is not None:
            match = FRAME.match(line)
            if match:
                current.frames.append(Frame(**match.groupdict()))
    return hits


def known_reason(hit):
    caller = next((f for f in hit.frames if not ALLOCATOR_MODULES.search(f.module)), None)
    for module_pattern, reason in DEPENDENCY_COPIES.get(hit.kind, ()):
        if caller is not None and re.search(module_pattern, caller.module):
            return reason
    freeing = hit.freeing_frame()
    for source_pattern, reason, stack_pattern in KNOWN_OPEN.get(hit.kind, ()):
        if freeing is None or not re.search(source_pattern, freeing.source):
            continue
        if stack_pattern is None or any(re.search(stack_pattern, f.function) for f in hit.frames):
            return reason
    return None


def run_scenario():
    environment = dict(os.environ)
    preload = [p for p in environment.get("LD_PRELOAD", "").split(":") if p]
    environment["LD_PRELOAD"] = ":".join(preload + [environment["ZQ_SECRET_SCAN_HOOK"]])
    environment["ASAN_OPTIONS"] = ":".join(
        [environment.get("ASAN_OPTIONS", ""), "detect_leaks=0",
         'stack_trace_format="    #%n %p %m|%f|%S"']).strip(":")
    return subprocess.run(
        [sys.executable, os.path.join(HERE, "secret_scan_scenario.py")],
        cwd=HERE, capture_output=True, text=True, timeout=900, env=environment)


class SecretScanTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        completed = run_scenario()
        cls.stderr = completed.stderr
        if completed.returncode != 0:
            raise AssertionError("the scenario failed:\n" + completed.stdout
                                 + completed.stderr[-20000:])
        cls.summary = json.loads(completed.stdout.strip().splitlines()[-1])
        cls.hits = parse_reports(completed.stderr)
        cls.library_hits = [hit for hit in cls.hits if hit.in_library()]

    def test_the_hook_sees_blocks_the_library_frees(self):
        self.assertGreater(self.summary["scanned_blocks"], 0)
        counted = [hit for hit in self.hits if hit.step != "finished"]
        self.assertEqual(self.summary["hits"], len(counted), "every hit was reported whole")
        canaries = [hit for hit in self.library_hits if hit.kind == "canary"]
        self.assertTrue(canaries, "the vault id holding the canary was freed by the library,"
                                  " but the hook did not report it")

    def test_no_freed_block_of_the_library_holds_a_secret(self):
        known = collections.Counter()
        unexpected = []
        for hit in self.library_hits:
            if hit.kind == "canary":
                continue
            reason = known_reason(hit)
            if reason is None:
                unexpected.append(hit)
            else:
                known[(reason, hit.marker)] += 1
        for (reason, marker), count in sorted(known.items()):
            print(f"known, left for later ({reason}): {marker} x{count}", file=sys.stderr)
        self.assertEqual(unexpected, [], "freed blocks still holding a secret:\n"
                         + "\n".join(hit.describe() for hit in unexpected[:40]))


if __name__ == "__main__":
    unittest.main()
