"""How the conversion's cost depends on what ran just before it.

    python3 bench/smf/after_steps.py BUILD_DIR FILE.mid LABEL=NOVOX [LABEL=NOVOX ...] [--rounds N]

Times `NOVOX smf-to-blk FILE.mid --song 1 -o OUT.blk` (CPU time to the
microsecond, under BUILD_DIR's novo_bench_run) right after each of four
steps: another run of the same command, two seconds of idleness, libsmf's
load of the file (BUILD_DIR's novo_bench_smf_load) and mido's load. The
binaries take turns within every round, so two builds of novox (say one
before and one after a change to how the model takes its memory) meet the
same machine. Prints a Markdown table of the median (min-max) per step
and binary. A run after its own predecessor reuses the pages that one has
just freed; the other steps leave the memory as a user's command would
find it.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import smf_bench  # its runner of a timed command, and the interpreter python3-mido belongs to


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("midi")
    ap.add_argument("novox", nargs="+", help="LABEL=PATH of a novox binary")
    ap.add_argument("--rounds", type=int, default=7)
    a = ap.parse_args()
    smf_bench.RUNNER = os.path.join(a.build, "novo_bench_run")
    libsmf = os.path.join(a.build, "novo_bench_smf_load")
    binaries = [tuple(x.split("=", 1)) for x in a.novox]
    work = tempfile.TemporaryDirectory(prefix="novo-after-")
    out = os.path.join(work.name, "out.blk")

    def cpu(novox):
        _, seconds, _, rc = smf_bench.run_timed([novox, "smf-to-blk", a.midi, "--song", "1", "-o", out])
        if rc != 0:
            sys.exit(f"{novox} smf-to-blk failed with exit code {rc}")
        return seconds

    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    steps = {
        "right after its own run": lambda novox: cpu(novox),
        "after 2 s idle": lambda novox: time.sleep(2),
        "right after libsmf's load": lambda novox: subprocess.run([libsmf, a.midi, "load"], check=True, **quiet),
        "right after mido's load": lambda novox: subprocess.run(
            [smf_bench.PY, "-c", "import mido, sys; mido.MidiFile(sys.argv[1])", a.midi], check=True, **quiet),
    }
    samples = {(step, label): [] for step in steps for label, _ in binaries}
    for r in range(a.rounds):
        for step, before in steps.items():
            for label, novox in binaries:
                before(novox)
                samples[(step, label)].append(cpu(novox))
        print(f"  round {r + 1}/{a.rounds}", file=sys.stderr)

    print("| before the run | " + " | ".join(f"{label} CPU s median (min-max)" for label, _ in binaries) + " |")
    print("|---|" + "---:|" * len(binaries))
    for step in steps:
        cells = []
        for label, _ in binaries:
            v = samples[(step, label)]
            cells.append(f"{statistics.median(v):.3f} ({min(v):.3f}-{max(v):.3f})")
        print(f"| {step} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
