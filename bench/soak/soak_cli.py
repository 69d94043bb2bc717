"""The soak test's command-line half: see run.sh and bench/README.md.

Runs the cycles through novox, one process a command, against the built-in
simulator with its noise fault at a scaled clock; the simulator's memory
lives in a state file between the commands, as it does for a user. Every
command must succeed, every backup must hold the lists and NovoX blocks of
the first one byte for byte, every fetched MIDI file must be the offline
conversion of the first backup's song, and the conversions must give back
the first backup's blocks and the fetched file. Each command runs under GNU
time; its peak resident memory at cycles 1, 10, 50 and the last shows that
no command's memory depends on how long the soak has run.

usage: soak_cli.py BUILD_DIR WORK_DIR SEED_STATE CYCLES SCALE
"""
import os
import shutil
import subprocess
import sys
import time

HEADER = 1376
RECORD = 208
NOVO = bytes([0xF0, 0x43, 0x00, 0x5F])
SONG_BLOCK = bytes([0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11])
# Peak resident memory of a command may differ by a few pages from run to
# run (the order in which threads touch their stacks, the loader); a
# command whose memory followed the soak's length would pass this by far.
PEAK_GROWTH_BOUND_KIB = 512


def split_backup(data):
    """(list header, NovoX records, count of other makers' records)."""
    records = [data[i:i + RECORD] for i in range(HEADER, len(data), RECORD)]
    novo = [r for r in records if r[:4] == NOVO]
    return data[:HEADER], novo, len(records) - len(novo)


def song_records(records, song):
    """The records of song `song` (0-19)."""
    return [r for r in records if r[:7] == SONG_BLOCK and r[7] == song]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Runner:
    def __init__(self, novox, env):
        self.novox = novox
        self.env = env
        self.peaks = {}  # command -> peak KiB of the last run
        self.failures = []

    def __call__(self, cycle, name, args):
        """Runs one novox command under GNU time; False when it failed."""
        timed = ["/usr/bin/time", "-f", "%M", "-o", self.env["SOAK_TIME_FILE"], self.novox] + args
        done = subprocess.run(timed, env=self.env, capture_output=True, text=True)
        try:
            self.peaks[name] = int(read(self.env["SOAK_TIME_FILE"]).split()[-1])
        except (OSError, ValueError, IndexError):
            self.peaks[name] = 0
        if done.returncode != 0:
            self.fail(cycle, f"novox {' '.join(args)} exited {done.returncode}: {done.stderr.strip()}")
            return False
        return True

    def fail(self, cycle, what):
        self.failures.append((cycle, what))
        print(f"cycle {cycle}: {what}", flush=True)


def main():
    build, work, seed, cycles, scale = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    os.makedirs(work, exist_ok=True)
    state = os.path.join(work, "state.blk")
    shutil.copyfile(seed, state)
    env = dict(os.environ, NOVOX_TIME_SCALE=scale, NOVOX_SIM_STATE=state, NOVOX_SIM_FAULTS="noise",
               SOAK_TIME_FILE=os.path.join(work, "time.txt"))
    run = Runner(os.path.join(build, "novox"), env)
    f = lambda name: os.path.join(work, name)
    sim = ["--simulator"]
    reference = None
    others = []
    state_sizes = set()
    checkpoints = []
    start = time.monotonic()

    for cycle in range(1, cycles + 1):
        song = (cycle - 1) % 20
        n = str(song + 1)
        failures_before = len(run.failures)

        if run(cycle, "backup", ["backup", f("backup.blk")] + sim):
            header, novo, other = split_backup(read(f("backup.blk")))
            others.append(other)
            if reference is None:
                reference = (header, novo)
                shutil.copyfile(f("backup.blk"), f("first.blk"))
            elif (header, novo) != reference:
                run.fail(cycle, "the backup's lists or NovoX blocks differ from the first backup's")
        # No safety copies: a soak's hundreds of them would land in the
        # user's data folder.
        run(cycle, "restore", ["restore", f("backup.blk"), "--yes", "--no-safety-copy"] + sim)

        # What song n must convert to: the offline conversion of the first
        # backup's song n, without and with the voice data header.
        run(cycle, "blk-to-smf", ["blk-to-smf", f("first.blk"), "--song", n, "-o", f("expect.mid"),
                                  "--no-voice-header"])
        run(cycle, "blk-to-smf", ["blk-to-smf", f("first.blk"), "--song", n, "-o", f("expect-vh.mid")])
        if run(cycle, "get-song", ["get-song", n, f("song.mid"), "--no-voice-header"] + sim):
            if read(f("song.mid")) != read(f("expect.mid")):
                run.fail(cycle, f"song {n} fetched as a MIDI file differs from the first backup's")
        if run(cycle, "get-song", ["get-song", n, f("song-vh.mid")] + sim):
            if read(f("song-vh.mid")) != read(f("expect-vh.mid")):
                run.fail(cycle, f"song {n} fetched with the voice data header differs from the first backup's")

        # Back into the same slot: the file without the set-up section (with
        # it, the section would become part of the song).
        run(cycle, "put-song", ["put-song", f("song.mid"), n, "--no-safety-copy"] + sim)

        if run(cycle, "smf-to-blk", ["smf-to-blk", f("song.mid"), "--song", n, "-o", f("converted.blk")]):
            _, converted, _ = split_backup(read(f("converted.blk")))
            if reference and song_records(converted, song) != song_records(reference[1], song):
                run.fail(cycle, f"smf-to-blk's blocks of song {n} differ from the first backup's")
            if run(cycle, "blk-to-smf", ["blk-to-smf", f("converted.blk"), "--song", n, "-o", f("converted.mid"),
                                         "--no-voice-header"]):
                if read(f("converted.mid")) != read(f("song.mid")):
                    run.fail(cycle, "blk-to-smf of smf-to-blk's file differs from the fetched MIDI file")

        state_sizes.add(os.path.getsize(state))
        elapsed = time.monotonic() - start
        ok = len(run.failures) == failures_before
        print(f"cycle {cycle:3d} song {song + 1:2d}  {elapsed:7.1f} s  {'ok' if ok else 'FAILED'}", flush=True)
        if cycle in (1, 10, 50, cycles):
            checkpoints.append((cycle, dict(run.peaks)))

    wall = time.monotonic() - start
    names = ["backup", "restore", "get-song", "put-song", "smf-to-blk", "blk-to-smf"]
    print("\n| after cycle | " + " | ".join(names) + " |")
    print("|---:|" + "---:|" * len(names))
    for cycle, peaks in checkpoints:
        print(f"| {cycle} | " + " | ".join(str(peaks.get(name, 0)) for name in names) + " |")
    print("(peak resident memory of each command's last run, KiB)")

    grew = []
    base = next((p for c, p in checkpoints if c == 10), None)
    if base is not None and checkpoints[-1][0] > 10:
        last = checkpoints[-1][1]
        grew = [name for name in names if last.get(name, 0) - base.get(name, 0) > PEAK_GROWTH_BOUND_KIB]
    if len(state_sizes) != 1:
        run.fail(cycles, f"the simulator's state file changed size: {sorted(state_sizes)} bytes")
    print(f"\n{cycles} cycles in {wall:.1f} s ({wall / cycles:.2f} s a cycle), {len(run.failures)} failures; "
          f"{min(others, default=0)}-{max(others, default=0)} records of another maker in a backup; "
          f"peak memory growth after cycle 10 over {PEAK_GROWTH_BOUND_KIB} KiB: {', '.join(grew) or 'none'}")
    passed = not run.failures and not grew
    print(f"soak through novox: {'passed' if passed else 'FAILED'}")
    return 0 if passed else 1


sys.exit(main())
