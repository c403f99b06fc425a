#!/usr/bin/env python3
"""What a headless demo race costs the whole process, beside the in-process
benchmark of the same race (BM_demo_race), measured in one run, alternately:

    taskset -c 2,3 open-driftmoor/soak/race_cost.py \\
        --exe build/open-driftmoor/open-driftmoor \\
        --bench build/open-driftmoor/race_loop_bench \\
        --make-demo-data build/kvq-testkit/make-demo-data --runs 5

Per run of the program (`--autotest 600 --opponents 3 alps abc`, SDL's dummy
video driver, the autopilot): the first tick's time after the program was
started (this script's clock at the start, the log's first "autotest t=0"
line read as it comes), the race loop's time a tick (from that line to the
race's result, "race over (0x417010): result records tick=N", over its N
ticks, by the log's own timestamps: the benchmark's race also ends with its
result, its automatic replay left out), the wall time of the whole run (the
replay and the exit included) and the peak resident memory (wait4's).
"""
import argparse
import datetime
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def stamp(line):
    return datetime.datetime.fromisoformat(line[:26])


def program_run(args, data, work):
    save = os.path.join(work, "save")
    shutil.rmtree(save, ignore_errors=True)
    os.makedirs(save)
    env = dict(os.environ)
    for k in ("KVQ_ENH", "KVQ_LOG", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(k, None)
    env.update({"KVQ5_GAME_PATH": data, "KVQ5_SAVE_DIR": save, "HOME": os.path.join(work, "home"),
                "XDG_RUNTIME_DIR": os.path.join(work, "run"), "SDL_VIDEODRIVER": "dummy", "KVQ_NO_FOCUS": "1",
                "NODEVICE_SELECT": "1", "KVQ_AUTOPILOT": "ai"})
    began = time.monotonic()
    child = subprocess.Popen([args.exe, "--autotest", "600", "--opponents", "3", "alps", "abc"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1)
    first_tick = None
    t0 = finished = None
    ticks = 0
    for line in child.stderr:
        if t0 is None and "autotest t=0 " in line:
            first_tick = time.monotonic() - began
            t0 = stamp(line)
        elif finished is None and "race over (0x417010): result records" in line:
            finished = stamp(line)
            ticks = int(re.search(r"tick=(\d+)", line).group(1))
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - began
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0 or t0 is None or finished is None:
        sys.exit(f"the program's race failed: exit code {child.returncode}")
    per_tick = (finished - t0).total_seconds() * 1e6 / ticks
    return first_tick, per_tick, wall, usage.ru_maxrss, ticks


def bench_run(args):
    out = subprocess.run([args.bench, "--benchmark_filter=^BM_demo_race"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"us_per_tick=([0-9.]+)", out)
    return float(m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--bench", required=True)
    ap.add_argument("--make-demo-data", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kvq-race-cost-")
    try:
        data = os.path.join(work, "title")
        subprocess.run([args.make_demo_data, data], check=True, stdout=subprocess.DEVNULL)
        for sub in ("home", "run"):
            os.makedirs(os.path.join(work, sub))
        os.chmod(os.path.join(work, "run"), 0o700)
        rows = []
        for n in range(args.runs):
            first, per_tick, wall, rss, ticks = program_run(args, data, work)
            bench = bench_run(args)
            rows.append((first, per_tick, bench))
            print(f"run {n + 1}: first tick {first:.3f} s  loop {per_tick:5.1f} us/tick ({ticks} ticks)  "
                  f"BM_demo_race {bench:5.1f} us/tick  ratio {per_tick / bench:.2f}  wall {wall:.2f} s  "
                  f"peak rss {rss / 1024:.1f} MiB")
        med = [statistics.median(c) for c in zip(*rows)]
        print(f"median: first tick {med[0]:.3f} s  loop {med[1]:.1f} us/tick  BM_demo_race {med[2]:.1f} us/tick  "
              f"ratio {med[1] / med[2]:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
