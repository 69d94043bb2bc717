"""GUI start-up benchmark: see run.sh.

Starts a virtual X server (Xvfb) of its own, then novodesk on it several
times (one warm-up run first), each time with a fresh private home so that
no settings of the user are read or written. novo_bench_gui_start times
each run from the fork to the X server's map notification of the main
window; the splash's own map and unmap times show how much of that the
splash hold takes.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

GOAL_S = 1.2
SPLASH_S = 1.0


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    if not display:
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, ":" + display


def one_run(build, display):
    with tempfile.TemporaryDirectory() as home:
        for sub in ("config", "data", "runtime"):
            os.makedirs(os.path.join(home, sub))
        os.chmod(os.path.join(home, "runtime"), 0o700)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   QT_QPA_PLATFORM="xcb")
        env.pop("NOVOX_TIME_SCALE", None)
        out = subprocess.run([os.path.join(build, "novo_bench_gui_start"), "NOVODESK", os.path.join(build, "novodesk")],
                             env=env, capture_output=True, text=True).stdout
    maps = [float(m) for m in re.findall(r"^map (\S+)", out, re.M)]
    unmaps = [float(m) for m in re.findall(r"^unmap (\S+)", out, re.M)]
    main = re.search(r"^main (\S+) (\S+)", out, re.M)
    if not main:
        sys.exit(f"no main window appeared:\n{out}")
    splash = (unmaps[0] - maps[0]) if maps and unmaps and len(maps) > 1 else 0.0
    return float(main.group(1)), splash, main.group(2), maps[0] if len(maps) > 1 else None


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    xvfb, display = start_xvfb()
    try:
        one_run(build, display)  # warm-up: libraries and fonts into the page cache
        results = [one_run(build, display) for _ in range(runs)]
    finally:
        xvfb.terminate()
        xvfb.wait()
    main_s = [r[0] for r in results]
    splash_s = [r[1] for r in results]
    first = [r[3] for r in results if r[3] is not None]
    med = statistics.median(main_s)
    rows = ["| novodesk start, {} runs | median s | min s | max s |".format(runs), "|---|---:|---:|---:|"]
    if first:
        rows.append(f"| process start to splash on screen | {statistics.median(first):.3f} | {min(first):.3f} "
                    f"| {max(first):.3f} |")
    rows.append(f"| splash held on screen | {statistics.median(splash_s):.3f} | {min(splash_s):.3f} "
                f"| {max(splash_s):.3f} |")
    rows.append(f"| process start to main window on screen ({results[0][2]}) | {med:.3f} | {min(main_s):.3f} "
                f"| {max(main_s):.3f} |")
    print("\n".join(rows))
    held = statistics.median(splash_s) >= SPLASH_S
    ok = med <= GOAL_S and held
    print(f"\ngoal: main window within {GOAL_S} s of the process start (median {med:.3f} s), splash held "
          f"{SPLASH_S} s (median {statistics.median(splash_s):.3f} s): {'met' if ok else 'NOT met'}")
    return 0 if ok else 1


sys.exit(main())
