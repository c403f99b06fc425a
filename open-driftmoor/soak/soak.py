#!/usr/bin/env python3
"""The soak run: one process of the program plays many races in a row on the
demo tree, from its menus by key script with the autopilot at the wheel, and
back to the menus after each: quick races, the career event, a replay from
the menus' replay list (and each race's automatic replay). After each race
the program logs what it holds ("session: back in the menus races=N rss_kib=
fds= threads= textures="); this script checks that from the third race on
its resident memory stays within a tolerance of the third race's and its
GPU texture table does not grow, that no descriptor or thread is left over,
that the profile and records on disk are whole after each race, and that
the run ends with exit code 0. With more than three races (or --network) it
then runs one network race on loopback between two programs of their own.
It prints a line per race (memory, texture table, wall time).

    soak.py --exe build/open-driftmoor/open-driftmoor \\
            --make-demo-data build/kvq-testkit/make-demo-data --races 20
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

BACK = re.compile(r"session: back in the menus races=(\d+) rss_kib=(\d+) fds=(\d+) threads=(\d+) textures=(\d+)")
START = "front end: start race track="
REPLAY_START = "front end: start replay path="
CAREER = "career event start"
END = "OpenDriftmoor end exit_code="

# The player list of the soak's own: the demo's front end has none, and the
# career event needs its profile chosen in the menus.
USERLIST = """[element.0]
id=KVQ5.HEADER
callbacklist=ID_USERLIST
[element.1]
id=KVQ5.GOTOBUTTON
name=ID_OKBUTTON
callback=SETNAMETHENBACK
pos=240,300
"""


def race_kinds(races):
    """What each race of the run is: quick races, the second the career
    event (the demo tournament has one event; once won, it offers none),
    the fourth (the third of a three-race run) the replay list's first
    replay played from the menus."""
    replay_at = 4 if races > 3 else 3
    return ["career" if n == 2 else "replay" if n == replay_at else "quick" for n in range(1, races + 1)]


def session_keys(kind):
    if kind == "replay":
        return "frames:100,open:loadreplay:0,frames:60,cb:STARTREPLAY"
    game_type = 4 if kind == "career" else 0
    return f"frames:100,gametype:{game_type},open:quickrace:0,playgame"


# The demo tree's track records file: its two tracks' tables, a fixed size.
TRK_BYTES = 2384


# Files the program writes whole: a temporary beside each one is renamed over
# it, so none may be empty, and once the program has ended no temporary may
# be left (while it runs, one may be on its way).
def disk_faults(save, ended=False):
    faults = []
    for name in sorted(os.listdir(save)):
        path = os.path.join(save, name)
        if not os.path.isfile(path):
            continue
        if ".tmp" in name or name.endswith("~"):
            if ended:
                faults.append(f"a temporary left: {name}")
        elif os.path.getsize(path) == 0 and name != "startup.guard":
            faults.append(f"an empty file: {name}")
    for needed in ("0DEMO.sav", "player.lst"):
        if not os.path.isfile(os.path.join(save, needed)):
            faults.append(f"missing: {needed}")
    # The track records are staged at a race's end and written with the next
    # profile save, so they may come a race later; once there, whole.
    records = os.path.join(save, "kvq5.trk")
    if os.path.isfile(records) and os.path.getsize(records) != TRK_BYTES:
        faults.append(f"kvq5.trk holds {os.path.getsize(records)} bytes, not {TRK_BYTES}")
    return faults


NET_RANKED = "network race: the local car has a rank"
NET_BACK = "front end: back from the race (0x4D3420)"
HOSTING = re.compile(r"hosting addr=0\.0\.0\.0:(\d+)")


def network_race(args, base_env, data, work):
    """One network race on loopback: two programs of their own, a host and a
    joiner (their saves apart), meet in the menus' room screens by key script,
    race one lap with the autopilot and come back to their rooms, then leave
    with exit code 0. Probing stays on loopback. Returns (faults, rows): a
    row per program with its figures after the race."""
    faults, rows = [], []
    logs = {}
    children = {}

    def start(role, extra_args, keys):
        home = os.path.join(work, "net-" + role)
        os.makedirs(os.path.join(home, "save"), exist_ok=True)
        env = dict(base_env)
        for k in [k for k in env if k.startswith("KVQ_SESSION_FE_KEYS_")] + ["KVQ_AUTOTEST_RACES", "KVQ_FE_PLAYGAME"]:
            env.pop(k, None)
        env.update({"KVQ5_SAVE_DIR": os.path.join(home, "save"), "HOME": home,
                    "XDG_DATA_HOME": os.path.join(home, "xdg"), "KVQ_NET_PROBE": "loopback",
                    "KVQ_FE_KEYS": keys, "KVQ_FE_KEYS_AFTER": "frames:600,exit"})
        if role == "host":
            env["KVQ_NET_PORT"] = "0"
        logs[role] = os.path.join(work, f"net-{role}.log")
        with open(logs[role], "w") as err:
            children[role] = (subprocess.Popen([args.exe, "--autotest", "120", "--net", *extra_args], env=env,
                                               stdout=subprocess.DEVNULL, stderr=err), time.monotonic())

    def text(role):
        with open(logs[role], errors="replace") as f:
            return f.read()

    start("host", ["host"], "waitplayers:2,waitready:2,playgame")
    port = None
    deadline = time.monotonic() + 60
    while port is None and time.monotonic() < deadline and children["host"][0].poll() is None:
        m = HOSTING.search(text("host"))
        port = m.group(1) if m else None
        time.sleep(0.05)
    if port is None:
        children["host"][0].kill()
        children["host"][0].wait()
        return [f"network: the host gave no port ({logs['host']})"], rows
    start("join", [f"join:127.0.0.1:{port}"], "waitplayers:2,cb:READY")
    for role in ("host", "join"):
        child, began = children[role]
        try:
            code = child.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            child.kill()
            code = child.wait()
            faults.append(f"network {role}: killed after {args.timeout} s")
        wall = time.monotonic() - began
        log = text(role)
        m = None
        for m in BACK.finditer(log):
            pass
        rows.append((role, m, wall, code))
        if code != 0:
            faults.append(f"network {role}: exit code {code}")
        for needed in (NET_RANKED, NET_BACK, END + "0"):
            if needed not in log:
                faults.append(f"network {role}: no line {needed!r}")
        if " desync " in log:
            faults.append(f"network {role}: the two programs' races parted")
        faults += [f"network {role} log: {l.strip()}" for l in log.splitlines() if "PANIC" in l or " ERROR " in l]
    if faults:
        faults.append(f"network logs: {logs['host']}, {logs['join']}")
    return faults, rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--make-demo-data", required=True)
    ap.add_argument("--races", type=int, default=20)
    ap.add_argument("--seconds", type=int, default=200,
                    help="each race's time budget in race seconds (enough for the demo's races to end)")
    ap.add_argument("--laps", type=int, default=1)
    ap.add_argument("--rss-tolerance", type=float, default=0.05,
                    help="share of the third race's memory later races may differ by; negative: not checked")
    ap.add_argument("--timeout", type=float, default=1800)
    ap.add_argument("--work", help="folder for the tree and saves (default: a temporary one, removed)")
    ap.add_argument("--log", help="where to copy the program's log")
    ap.add_argument("--network", action=argparse.BooleanOptionalAction, default=None,
                    help="also one network race on loopback, two programs of their own after the run "
                         "(default: with more than three races)")
    args = ap.parse_args()
    if args.races < 3:
        ap.error("--races: three at least")

    work = args.work or tempfile.mkdtemp(prefix="kvq-soak-")
    data = os.path.join(work, "title")
    if os.path.exists(data):
        shutil.rmtree(data)
    subprocess.run([args.make_demo_data, data], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(data, "FEData", "Layouts", "userlist.lay"), "w") as f:
        f.write(USERLIST)
    save = os.path.join(data, "SaveData")
    for sub in ("home", "run"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    os.chmod(os.path.join(work, "run"), 0o700)

    kinds = race_kinds(args.races)
    env = dict(os.environ)
    for k in ("KVQ_ENH", "KVQ_LOG", "KVQ5_PROFILE", "KVQ_MISSION", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(k, None)
    env.update({
        "KVQ5_GAME_PATH": data, "KVQ5_SAVE_DIR": save, "HOME": os.path.join(work, "home"),
        "XDG_DATA_HOME": os.path.join(work, "home", "xdg"), "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        "SDL_VIDEODRIVER": "dummy", "KVQ_NO_FOCUS": "1", "NODEVICE_SELECT": "1", "WGPU_BACKEND": "vulkan",
        "KVQ_AUTOPILOT": "ai", "KVQ_NO_LOG_FILE": "1", "KVQ_AUTOTEST_RACES": str(args.races),
        "KVQ_FE_KEYS_AFTER": "frames:300,exit",
    })
    # The demo profile chosen first, so that each race's end saves it (and
    # the track records with it).
    env["KVQ_FE_KEYS"] = "open:userlist:1,cb:SETNAMETHENBACK"
    env["KVQ_FE_PLAYGAME"] = "4" if kinds[0] == "career" else "0"
    # The keys before race n are the session's variable n + 1 (its counter
    # is one ahead between two races).
    for n, kind in enumerate(kinds[1:], start=2):
        env[f"KVQ_SESSION_FE_KEYS_{n + 1}"] = session_keys(kind)

    cmd = [args.exe, "--autotest", str(args.seconds), "--laps", str(args.laps)]
    began = time.monotonic()
    child = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1)
    timer = threading.Timer(args.timeout, child.kill)
    timer.daemon = True  # a fault of this script must not wait for it
    timer.start()
    log_lines = []
    rows = []  # (races, rss_kib, fds, threads, seconds since the last, texture table)
    faults = []
    starts = careers = 0
    last = began
    for line in child.stderr:
        log_lines.append(line)
        if START in line or CAREER in line or REPLAY_START in line:
            starts += 1
        if CAREER in line:
            careers += 1
        if "PANIC" in line or " ERROR " in line:
            faults.append("log: " + line.strip())
        m = BACK.search(line)
        if m:
            now = time.monotonic()
            races, rss, fds, threads, textures = (int(g) for g in m.groups())
            rows.append((races, rss, fds, threads, now - last, textures))
            last = now
            faults += [f"after race {races}: {f}" for f in disk_faults(save)]
    code = child.wait()
    timer.cancel()
    wall = time.monotonic() - began
    if args.log:
        with open(args.log, "w") as f:
            f.writelines(log_lines)

    print(f"soak: {args.races} races ({', '.join(kinds)}), laps {args.laps}, budget {args.seconds} s")
    for races, rss, fds, threads, secs, textures in rows:
        print(f"race {races:2d} ({kinds[races - 1] if 0 < races <= len(kinds) else '?'}): rss {rss / 1024:8.1f} MiB  "
              f"fds {fds:3d}  threads {threads:3d}  textures {textures:4d}  wall {secs:6.2f} s")
    print(f"whole run: {wall:.1f} s, exit code {code}")

    faults += [f"at the end: {f}" for f in disk_faults(save, ended=True)]
    if code != 0:
        faults.append(f"exit code {code}")
    if not any(END + "0" in l for l in log_lines):
        faults.append("no orderly end line")
    if [r[0] for r in rows] != list(range(1, args.races + 1)):
        faults.append(f"races back in the menus: {[r[0] for r in rows]}, not 1..{args.races}")
    if starts != args.races:
        faults.append(f"races started from the menus: {starts}, not {args.races}")
    if careers != kinds.count("career"):
        faults.append(f"career events recorded: {careers}, not {kinds.count('career')}")
    # From the third race on (with only three, from the second): flat.
    base_at = 3 if args.races > 3 else 2
    base = next((r for r in rows if r[0] == base_at), None)
    later = [r for r in rows if r[0] > base_at]
    if base:
        for races, rss, _, _, _, _ in later:
            # The last race's figures come after the run's closing frame
            # (drawn once at the session's end), so its memory is not judged.
            final = races == args.races
            if not final and args.rss_tolerance >= 0 and abs(rss - base[1]) > args.rss_tolerance * base[1]:
                faults.append(f"race {races}: rss {rss} KiB against {base[1]} KiB after race {base_at}")
        # The GPU core takes freed texture ids first: a table that grows
        # holds each race's (or each menu visit's) textures. The closing
        # frame uploads none, so the last race is judged too.
        for races, _, _, _, _, textures in later:
            if textures > base[5]:
                faults.append(f"race {races}: {textures} textures against {base[5]} after race {base_at}")
        # A descriptor or thread may be on its way (a file being saved, a
        # worker ending) when the figures are taken: one more than the fewest
        # seen up to the base race is let pass once, not twice running.
        for column, what in ((2, "descriptors"), (3, "threads")):
            fewest = min(r[column] for r in rows if r[0] <= base_at)
            above = 0
            for r in later:
                above = above + 1 if r[column] > fewest else 0
                if r[column] > fewest + 1 or above >= 2:
                    faults.append(f"race {r[0]}: {r[column]} {what} against {fewest} up to race {base_at}")
    if args.network if args.network is not None else args.races > 3:
        net_faults, net_rows = network_race(args, env, data, work)
        for role, m, wall, code in net_rows:
            figures = "no figures logged"
            if m:
                _, rss, fds, threads, textures = (int(g) for g in m.groups())
                figures = f"rss {rss / 1024:8.1f} MiB  fds {fds:3d}  threads {threads:3d}  textures {textures:4d}"
            print(f"network race, {role}: {figures}  wall {wall:6.2f} s, exit code {code}")
        faults += net_faults
    for f in faults:
        print("FAULT " + f)
    if faults and not args.log:
        sys.stdout.writelines(log_lines[-60:])
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
