"""MIDI file conversion benchmark: novox against mido, libsmf and midicsv.

See run.sh for the usage. Every command runs as a whole process under
novo_bench_run (bench/smf/run_timed.c), which gives its wall time, its CPU
time (user + sys, to the microsecond) and its peak resident memory. The
commands of one group take turns (A B C A B C ...): one warm-up round, then the counted rounds; a ratio is taken
round by round and its median quoted, so a machine that speeds up or slows
down in the middle shifts both sides of a ratio alike.

On a shared machine the wall time of a short command is mostly time spent
waiting for a core; the CPU time is what the command itself costs. Ratios
are quoted on both; the goals are judged on the CPU time, and with
--callgrind also on instruction counts (valgrind's callgrind), which do not
depend on the load at all.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

PY = "/usr/bin/python3"  # Debian's interpreter, the one python3-mido belongs to


RUNNER = None  # novo_bench_run of the build folder, set in main()


def run_timed(cmd, stdout=subprocess.DEVNULL):
    """Runs cmd under novo_bench_run; returns (wall, cpu, peak_kib, returncode).

    novo_bench_run gives the command's own rusage: CPU time (user + sys) to
    the microsecond, where GNU time cuts user and system time each to whole
    hundredths - for a command of a few hundredths that moves a ratio by a
    third from one round to the next."""
    proc = subprocess.run([RUNNER] + cmd, stdout=stdout, stderr=subprocess.PIPE)
    lines = proc.stderr.decode(errors="replace").strip().splitlines()
    fields = lines[-1].split() if lines else []
    if len(fields) != 3:
        sys.exit(f"no timing for {' '.join(cmd)}: {proc.stderr.decode(errors='replace')[-2000:]}")
    return float(fields[0]), float(fields[1]), int(fields[2]), proc.returncode


def callgrind(cmd):
    """Instructions executed by cmd (and nothing else), from callgrind."""
    proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", proc.stderr)
    if not m:
        sys.exit(f"callgrind gave no count for {' '.join(cmd)}:\n{proc.stderr[-2000:]}")
    return int(m.group(1))


class Group:
    """Commands measured in turns; each command's figures by name."""

    def __init__(self, title, commands, rounds, warmup):
        self.title = title
        self.commands = commands  # list of (name, argv)
        self.samples = {name: [] for name, _ in commands}
        for r in range(warmup + rounds):
            for name, argv in commands:
                wall, cpu, peak, rc = run_timed(argv)
                if rc != 0:
                    sys.exit(f"{name} failed with exit code {rc}: {' '.join(argv)}")
                if r >= warmup:
                    self.samples[name].append((wall, cpu, peak))
            print(f"  {title}: round {r + 1}/{warmup + rounds}{' (warm-up)' if r < warmup else ''}",
                  file=sys.stderr)

    def median(self, name, i):
        return statistics.median(s[i] for s in self.samples[name])

    def ratio(self, peer, ours, i):
        """Median over the rounds of peer / ours (figure i: 0 wall, 1 cpu, 2 peak)."""
        pairs = zip(self.samples[peer], self.samples[ours])
        return statistics.median(p[i] / max(o[i], 1e-3) for p, o in pairs)

    def table(self, out, against=None):
        out.append(f"| {self.title} | wall s (median) | CPU s (median) | peak MiB |"
                   + (f" wall ratio to {against} | CPU ratio to {against} |" if against else ""))
        out.append("|---|---:|---:|---:|" + ("---:|---:|" if against else ""))
        for name, _ in self.commands:
            row = (f"| {name} | {self.median(name, 0):.3f} | {self.median(name, 1):.3f} "
                   f"| {self.median(name, 2) / 1024:.1f} |")
            if against:
                if name == against:
                    row += " 1 | 1 |"
                else:
                    row += f" {self.ratio(name, against, 0):.1f} | {self.ratio(name, against, 1):.1f} |"
            out.append(row)


def smf_to_song_tracks(novox, path):
    """The song a MIDI file converts to, as novox smf-to-song prints it:
    {track: [bytes]}."""
    out = subprocess.run([novox, "smf-to-song", path], capture_output=True, text=True, check=True).stdout
    tracks = {}
    for line in out.splitlines():
        if line.startswith("track "):
            parts = line.split()
            tracks[int(parts[1])] = [int(x, 16) for x in parts[3:]]
    return tracks


def read_events(path):
    """(time, status, data1, data2) of every channel event of a format-0
    file with one track, division 480 (the hostile and pairs fixtures)."""
    data = open(path, "rb").read()
    assert data[:4] == b"MThd" and data[14:18] == b"MTrk"
    pos, end = 22, 22 + int.from_bytes(data[18:22], "big")
    time, running, events = 0, 0, []
    while pos < end:
        delta = 0
        while True:
            b = data[pos]
            pos += 1
            delta = (delta << 7) | (b & 0x7F)
            if b < 0x80:
                break
        time += delta
        if data[pos] == 0xFF:
            pos += 3 + data[pos + 2]
            continue
        if data[pos] >= 0x80:
            running = data[pos]
            pos += 1
        events.append((time, running, data[pos], data[pos + 1]))
        pos += 2
    return events


def expected_note_track(events):
    """Song track 0 of a file of notes on one channel, by the conversion
    rule taken literally: each note on searches forward, in list order, for
    the first unused note off of its key (or note on of velocity 0); the
    note code carries the gate; notes without a partner are dropped; rests
    are counted from the last event written."""
    used = [False] * len(events)
    out = [0xF0, 0x00]
    base = 0
    for i, (t, status, key, vel) in enumerate(events):
        if status & 0xF0 != 0x90 or vel == 0:
            continue
        partner = None
        for j in range(i + 1, len(events)):
            tj, sj, kj, vj = events[j]
            if not used[j] and kj == key and (sj & 0xF0 == 0x80 or (sj & 0xF0 == 0x90 and vj == 0)):
                partner = j
                break
        if partner is None:
            continue
        used[partner] = True
        d = t - base
        while d > 31:
            s = min(d, 4095)
            out += [0xA0 + (s >> 7), s & 0x7F]
            d -= s
        if d >= 1:
            out.append(0x80 + d)
        g = events[partner][0] - t
        if g <= 15:
            out += [0xC0 + g, key, vel]
        elif g <= 2047:
            out += [0xD0 + ((g >> 7) & 0x0F), g & 0x7F, key, vel]
        else:
            out += [0xE0 + ((g >> 14) & 0x0F), (g >> 7) & 0x7F, g & 0x7F, key, vel]
        base = t
    out.append(0xF2)
    return out


def one_key_expected(events):
    """one-key.mid: n note ons one tick apart, then their n note offs one
    tick apart. Forward search pairs the i-th note on with the i-th note
    off, so every gate is n ticks; built directly because the literal
    search is quadratic."""
    ons = [e for e in events if e[1] & 0xF0 == 0x90 and e[3] > 0]
    offs = [e for e in events if e[1] & 0xF0 == 0x80]
    assert len(ons) == len(offs)
    out = [0xF0, 0x00]
    for i, (t, _, key, vel) in enumerate(ons):
        g = offs[i][0] - t
        if i:
            out.append(0x80 + (t - ons[i - 1][0]))
        out += [0xE0 + ((g >> 14) & 0x0F), (g >> 7) & 0x7F, g & 0x7F, key, vel]
    return out + [0xF2]


def check(label, ok, detail=""):
    print(f"check: {label}: {'ok' if ok else 'FAILED'}{' - ' + detail if detail else ''}")
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--callgrind", action="store_true", help="also count instructions (slow)")
    ap.add_argument("--release-runs", type=int, default=3,
                    help="runs of libsmf's load and delete (about 10-30 s each)")
    ap.add_argument("--markdown", help="write the tables to this file too")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    novox = os.path.join(build, "novox")
    smf_peer = os.path.join(build, "novo_bench_smf_load")
    global RUNNER
    RUNNER = os.path.join(build, "novo_bench_run")
    for prog in (novox, os.path.join(build, "novo_bench_files"), smf_peer, os.path.join(build, "novo_bench_model"),
                 RUNNER):
        if not os.access(prog, os.X_OK):
            sys.exit(f"{prog} is missing: build the bench targets first (see bench/README.md)")
    if not shutil.which("midicsv"):
        sys.exit("midicsv is missing: run bench/install-bench-deps.sh")

    work = tempfile.mkdtemp(prefix="novo-bench-smf-")
    f = lambda name: os.path.join(work, name)
    print(subprocess.run([os.path.join(build, "novo_bench_files"), work], capture_output=True, text=True,
                         check=True).stdout, end="")

    ok = True
    # The converted song of the big file must fit one bulk file.
    subprocess.run([novox, "smf-to-blk", f("big.mid"), "--song", "1", "-o", f("big.blk")], check=True)
    n = (os.path.getsize(f("big.blk")) - 1376) // 208
    ok &= check("big.mid converts to a bulk file", n > 0, f"{n} records")
    # The song for blk-to-smf.
    subprocess.run([novox, "smf-to-blk", f("song200k.mid"), "--song", "1", "-o", f("song200k.blk")], check=True)
    subprocess.run([novox, "smf-to-blk", f("song200k-one-track.mid"), "--song", "1", "-o", f("one-track.blk")],
                   check=True)
    def note_ons(blk):
        subprocess.run([novox, "blk-to-smf", f(blk), "--song", "1", "-o", f("back.mid"), "--no-voice-header"],
                       check=True)
        dump = subprocess.run([novox, "smf-dump", f("back.mid")], capture_output=True, text=True, check=True).stdout
        lines = dump.splitlines()[1:]
        return len(lines), sum(1 for line in lines if (b := line.split()[3:]) and b[0][0] == "9" and b[2] != "00")

    events, ons = note_ons("song200k.blk")
    ok &= check("song200k.blk converts back to a MIDI file", ons > 100000, f"{events} MIDI events, {ons} note ons")
    events1, ons1 = note_ons("one-track.blk")
    ok &= check("one-track.blk (the same song in one track) converts back to as many notes", ons1 == ons,
                f"{events1} MIDI events, {ons1} note ons")
    # Hostile input: exactly the pairs of the forward-search rule.
    tracks = smf_to_song_tracks(novox, f("no-note-off.mid"))
    ok &= check("100,000 note ons without a note off are all dropped", tracks == {0: [0xF0, 0x00, 0xF2]},
                f"tracks {sorted(tracks)}")
    tracks = smf_to_song_tracks(novox, f("one-key.mid"))
    want = one_key_expected(read_events(f("one-key.mid")))
    ok &= check("100,000 notes of one key pair first on with first off", tracks.get(0) == want and len(tracks) == 1,
                f"{len(tracks.get(0, []))} bytes, {len(want)} expected")
    tracks = smf_to_song_tracks(novox, f("pairs.mid"))
    want = expected_note_track(read_events(f("pairs.mid")))
    ok &= check("overlapping notes, missing and stray note offs pair as the forward search does",
                tracks.get(0) == want, f"{len(tracks.get(0, []))} bytes, {len(want)} expected")

    out = []
    R, W = args.runs, args.warmup
    print("measuring the million-event file", file=sys.stderr)
    big = Group("1,001,769 events (big.mid)", [
        ("novox smf-to-blk", [novox, "smf-to-blk", f("big.mid"), "--song", "1", "-o", f("out.blk")]),
        ("novox smf-dump", ["sh", "-c", f'exec "{novox}" smf-dump "{f("big.mid")}" >/dev/null']),
        ("midicsv", ["midicsv", f("big.mid"), "/dev/null"]),
        ("libsmf smf_load", [smf_peer, f("big.mid"), "load"]),
        ("mido MidiFile", [PY, "-c", "import mido, sys; mido.MidiFile(sys.argv[1])", f("big.mid")]),
    ], R, W)
    big.table(out, against="novox smf-to-blk")

    print("measuring the release of the model", file=sys.stderr)
    model = subprocess.run([os.path.join(build, "novo_bench_model"), f("song200k.mid"), f("big.mid")] * 3,
                           capture_output=True, text=True, check=True).stdout.split("\n")
    rel = {}
    for line in model:
        m = re.match(r"(\S+) events (\d+) load (\S+) release (\S+)", line)
        if m:
            rel.setdefault(os.path.basename(m.group(1)), (int(m.group(2)), []))[1].append(float(m.group(4)))
    smf_rel = {}
    for _ in range(args.release_runs):
        for name in ("song200k.mid", "big.mid"):
            o = subprocess.run([smf_peer, f(name), "load-delete"], capture_output=True, text=True, check=True).stdout
            smf_rel.setdefault(name, []).append(float(re.search(r"delete (\S+)", o).group(1)))
    out.append("")
    out.append("| release of the loaded file | events | novox model s (median) | ns per event "
               "| libsmf smf_delete s (median) | ns per event |")
    out.append("|---|---:|---:|---:|---:|---:|")
    for name in ("song200k.mid", "big.mid"):
        events, times = rel[name]
        ours, theirs = statistics.median(times), statistics.median(smf_rel[name])
        out.append(f"| {name} | {events} | {ours:.4f} | {ours * 1e9 / events:.0f} | {theirs:.2f} "
                   f"| {theirs * 1e9 / events:.0f} |")

    print("measuring hostile input and blk-to-smf", file=sys.stderr)
    small = Group("our conversions", [
        ("smf-to-blk no-note-off.mid", [novox, "smf-to-blk", f("no-note-off.mid"), "--song", "1", "-o", f("o1.blk")]),
        ("smf-to-blk one-key.mid", [novox, "smf-to-blk", f("one-key.mid"), "--song", "1", "-o", f("o2.blk")]),
        ("blk-to-smf song200k.blk", [novox, "blk-to-smf", f("song200k.blk"), "--song", "1", "-o", f("o3.mid")]),
        ("blk-to-smf song200k.blk --no-voice-header",
         [novox, "blk-to-smf", f("song200k.blk"), "--song", "1", "-o", f("o4.mid"), "--no-voice-header"]),
        ("blk-to-smf one-track.blk", [novox, "blk-to-smf", f("one-track.blk"), "--song", "1", "-o", f("o5.mid")]),
    ], R, W)
    out.append("")
    small.table(out)

    counts = {}
    if args.callgrind:
        print("counting instructions", file=sys.stderr)
        for name, argv in [
            ("novox smf-to-blk", [novox, "smf-to-blk", f("big.mid"), "--song", "1", "-o", f("out.blk")]),
            ("novox smf-dump", [novox, "smf-dump", f("big.mid")]),
            ("midicsv", ["midicsv", f("big.mid"), "/dev/null"]),
            ("libsmf smf_load", [smf_peer, f("big.mid"), "load"]),
            ("smf-to-blk one-key.mid", [novox, "smf-to-blk", f("one-key.mid"), "--song", "1", "-o", f("o2.blk")]),
            ("smf-to-blk no-note-off.mid",
             [novox, "smf-to-blk", f("no-note-off.mid"), "--song", "1", "-o", f("o1.blk")]),
            ("blk-to-smf song200k.blk", [novox, "blk-to-smf", f("song200k.blk"), "--song", "1", "-o", f("o3.mid")]),
            ("blk-to-smf one-track.blk", [novox, "blk-to-smf", f("one-track.blk"), "--song", "1", "-o", f("o5.mid")]),
        ]:
            counts[name] = callgrind(argv)
        out.append("")
        out.append("| instructions (callgrind) | count | ratio to novox smf-to-blk |")
        out.append("|---|---:|---:|")
        for name, c in counts.items():
            out.append(f"| {name} | {c:,} | {c / counts['novox smf-to-blk']:.2f} |")

    # The goals.
    ours = "novox smf-to-blk"
    goals = []
    cpu = lambda peer: big.ratio(peer, ours, 1)
    goals.append((f"smf-to-blk no slower than midicsv: CPU ratio midicsv/ours {cpu('midicsv'):.2f}"
                  + (f", instructions {counts['midicsv'] / counts[ours]:.2f}" if counts else ""),
                  cpu("midicsv") >= 1.0 and (not counts or counts["midicsv"] >= counts[ours])))
    goals.append((f"at least 30x faster than mido: CPU ratio {cpu('mido MidiFile'):.1f}", cpu("mido MidiFile") >= 30))
    goals.append((f"at least 5x faster than libsmf's load: CPU ratio {cpu('libsmf smf_load'):.1f}"
                  + (f", instructions {counts['libsmf smf_load'] / counts[ours]:.1f}" if counts else ""),
                  cpu("libsmf smf_load") >= 5 and (not counts or counts["libsmf smf_load"] >= 5 * counts[ours])))
    peak_ours, peak_smf = big.median(ours, 2), big.median("libsmf smf_load", 2)
    goals.append((f"peak memory below libsmf's: {peak_ours / 1024:.1f} MiB against {peak_smf / 1024:.1f} MiB",
                  peak_ours < peak_smf))
    e_small, t_small = rel["song200k.mid"][0], statistics.median(rel["song200k.mid"][1])
    e_big, t_big = rel["big.mid"][0], statistics.median(rel["big.mid"][1])
    growth = (t_big / e_big) / (t_small / e_small)
    goals.append((f"model released in linear time: {t_big:.3f} s for {e_big} events, per-event cost "
                  f"x{growth:.2f} from {e_small} to {e_big} events (libsmf: {statistics.median(smf_rel['big.mid']):.1f} s)",
                  growth < 2.0))
    for name in ("smf-to-blk no-note-off.mid", "smf-to-blk one-key.mid"):
        w, c = small.median(name, 0), small.median(name, 1)
        goals.append((f"{name} under 0.5 s: wall {w:.3f} s, CPU {c:.3f} s", c < 0.5))
    for name in ("blk-to-smf song200k.blk", "blk-to-smf song200k.blk --no-voice-header", "blk-to-smf one-track.blk"):
        w, c = small.median(name, 0), small.median(name, 1)
        goals.append((f"{name} under 0.1 s: wall {w:.3f} s, CPU {c:.3f} s", c < 0.1))
    out.append("")
    out.append("| goal | met |")
    out.append("|---|---|")
    for text, met in goals:
        out.append(f"| {text} | {'yes' if met else 'NO'} |")
        ok &= met

    text = "\n".join(out) + "\n"
    print()
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as fh:
            fh.write(text)
    shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
