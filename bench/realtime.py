#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The real-time watch measured from outside, with `velmora watch` over real trees:

  latency  from a writer's close to the watch's line, p50 and p99 over CHANGES single
           changes of files spread over a list of FILES objects, alone and with 8 busy
           writers elsewhere on the same disk;
  storm    STORM_CHANGED of STORM_FILES listed files rewritten as fast as one writer can:
           how many were reported by a real-time check and how many by the whole check
           after a gap, and how many not at all (the goal: none);
  idle     CPU seconds and wake-ups (context switches) of the watch over IDLE_SECONDS
           with nothing changing, and its peak memory against check-list's over the
           storm's list.
With VELMORA_RT_WINE naming the Windows build's velmora.exe, the latency alone is measured
under Wine instead (ReadDirectoryChangesW), on VELMORA_RT_FILES objects (default 10000
then), in a Wine prefix of its own.
A benchmark, not a test: CI does not run it.

usage: bench/realtime.py [VELMORA_BINARY]   (default build/native/src/tools/velmora)
  VELMORA_RT_FILES (100000)  VELMORA_RT_CHANGES (1000)  VELMORA_RT_STORM_FILES (1000000)
  VELMORA_RT_STORM_CHANGED (100000)  VELMORA_RT_IDLE_SECONDS (60)  VELMORA_RT_DIR (TMPDIR)
  VELMORA_RT_WINE (unset)
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE_EXE = os.environ.get("VELMORA_RT_WINE")
VELMORA = [os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "build/native/src/tools/velmora"))]
if WINE_EXE:
    VELMORA = ["wine", os.path.abspath(WINE_EXE)]


def named(path):
    """A path as the program takes and prints it: under Wine, on its drive Z:, which is /."""
    return "Z:" + path.replace("/", "\\") if WINE_EXE else path
SETTING = lambda name, default: int(os.environ.get("VELMORA_RT_" + name, default))
CHANGED = re.compile(rb"Object checksum is not correct: (\S+)\r$")


def make_tree(root, count):
    subprocess.run([sys.executable, os.path.join(HERE, "bench/make_tree.py"), root, str(count), "100", "4096"],
                   check=True)


def make_list(env, tree, listed):
    subprocess.run([*VELMORA, "make-list", "-a", "sha256", "-o", named(listed), named(tree)], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Watch:
    """velmora watch over one list; its lines read as they come, with the time each came."""

    def __init__(self, env, listed, extra=()):
        self.process = subprocess.Popen([*VELMORA, "watch", named(listed), *extra], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.lines = []  # (time, line)
        self.ready = threading.Event()
        self.changed = {}  # file -> time of its first line
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready.wait()

    def _read(self):
        for line in self.process.stdout:
            now = time.monotonic()
            with self.lock:
                self.lines.append((now, line))
                if b"Completion of the real-time check" in line:
                    self.ready.set()
                found = CHANGED.search(line)
                if found:
                    self.changed.setdefault(found.group(1).decode(), now)
                self.lock.notify_all()

    def wait_for(self, path, limit):
        end = time.monotonic() + limit
        with self.lock:
            while path not in self.changed:
                if not self.lock.wait(max(0.0, end - time.monotonic())):
                    return None
            return self.changed[path]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def busy_writers(directory, count, stop):
    """Writers that keep the disk busy elsewhere: 4 MiB written, synced, again."""
    block = os.urandom(4 << 20)

    def write(i):
        path = os.path.join(directory, "busy%d" % i)
        while not stop.is_set():
            with open(path, "wb") as f:
                f.write(block)
                f.flush()
                os.fsync(f.fileno())

    threads = [threading.Thread(target=write, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    return threads


def latency(env, work, files, changes):
    tree = os.path.join(work, "tree")
    make_tree(tree, files)
    listed = os.path.join(work, "latency.xml")
    make_list(env, tree, listed)
    names = sorted(os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs)
    picked = random.Random(7).sample(names, min(changes, len(names)))
    for busy in (0,) if WINE_EXE else (0, 8):
        stop = threading.Event()
        writers = busy_writers(work, busy, stop) if busy else []
        watch = Watch(env, listed)
        delays, lost = [], 0
        for i, path in enumerate(picked):
            with open(path, "ab") as f:
                f.write(b"changed %d %d\n" % (busy, i))
            closed = time.monotonic()
            seen = watch.wait_for(named(path), 10)
            if seen is None:
                lost += 1
            else:
                delays.append(seen - closed)
        watch.stop()
        stop.set()
        for t in writers:
            t.join()
        make_list(env, tree, listed + ".new")  # the changed files as they are now
        os.replace(listed + ".new", listed)
        os.replace(listed + ".new.hmac", listed + ".hmac")
        print("latency, %d busy writers: %d changes over %d objects: p50 %.0f ms, p99 %.0f ms, max %.0f ms, %d not "
              "reported within 10 s" % (busy, len(picked), files, 1000 * percentile(delays, 0.5),
                                         1000 * percentile(delays, 0.99), 1000 * max(delays), lost))


def storm_and_idle(env, work, files, changed, idle_seconds):
    tree = os.path.join(work, "storm")
    make_tree(tree, files)
    listed = os.path.join(work, "storm.xml")
    make_list(env, tree, listed)
    timed = subprocess.run(["/usr/bin/time", "-f", "%M", *VELMORA, "check-list", "-q", listed], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check_peak = int(timed.stderr.split()[-1])
    watch = Watch(env, listed)
    pid = watch.process.pid

    def sample():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        cpu = (int(fields[11]) + int(fields[12])) / ticks
        switches = 0
        peak = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM"):
                    peak = int(line.split()[1])
        return cpu, switches, peak

    cpu0, sw0, _ = sample()
    time.sleep(idle_seconds)
    cpu1, sw1, peak = sample()
    print("idle: %.3f s CPU and %d wake-ups in %d s with %d objects watched; peak %d MiB (check-list %d MiB, %.2fx)"
          % (cpu1 - cpu0, sw1 - sw0, idle_seconds, files, peak // 1024, check_peak // 1024, peak / check_peak))

    names = sorted(os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs)
    picked = random.Random(11).sample(names, min(changed, len(names)))
    start = time.monotonic()
    for path in picked:
        with open(path, "ab") as f:
            f.write(b"storm\n")
    wrote = time.monotonic() - start
    unreported = [p for p in picked if watch.wait_for(p, 120) is None]
    with watch.lock:
        text = b"".join(line for _, line in watch.lines)
    watch.stop()
    gaps = text.count(b"Changes may have been missed")
    # Which checks reported each file: the frames its lines stand in.
    by_watch, by_whole = set(), set()
    whole = False
    for line in text.split(b"\n"):
        if b"Start of the real-time check" in line:
            whole = b"every object" in line
        found = CHANGED.search(line)
        if found:
            (by_whole if whole else by_watch).add(found.group(1).decode())
    print("storm: %d of %d files rewritten in %.1f s: %d reported by real-time checks, %d only by whole checks "
          "after %d gap(s), %d not reported" % (len(picked), files, wrote, len(by_watch), len(by_whole - by_watch),
                                                 gaps, len(unreported)))


def main():
    work = tempfile.mkdtemp(prefix="velmora-realtime.", dir=os.environ.get("VELMORA_RT_DIR"))
    key = os.path.join(work, "key")
    env = dict(os.environ, VELMORA_SYSTEM_ROOT=os.path.join(work, "root"), VELMORA_SEAL_KEY_FILE=named(key),
               WINEPREFIX=os.path.join(work, "wineprefix"), WINEDEBUG="-all")
    with open(key, "w") as f:
        f.write("realtime benchmark key\n")
    os.chmod(key, 0o600)
    try:
        if WINE_EXE:
            subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            latency(env, work, SETTING("FILES", 10000), SETTING("CHANGES", 1000))
            return
        latency(env, work, SETTING("FILES", 100000), SETTING("CHANGES", 1000))
        storm_and_idle(env, work, SETTING("STORM_FILES", 1000000), SETTING("STORM_CHANGED", 100000),
                       SETTING("IDLE_SECONDS", 60))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
