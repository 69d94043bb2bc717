"""Full-memory transfer benchmark: see run.sh and README.md.

Each transfer is one novox process against the built-in simulator at real
speed (NOVOX_TIME_SCALE=1). Its wall time is compared with the time the
MIDI line itself needs (the bound), its CPU time (user + sys of the whole
process, the simulator's threads included) with the 3 % of one core that a
transfer may take, and the blocks that arrive with the blocks that were
there. The same again with the simulator's noise fault: an active-sensing
byte before and timing clocks inside every message it sends, and another
maker's system-exclusive message every second.

Then the cost of the transfer log: the same backup and restore with and
without `--log FILE`, taking turns (one warm-up round, then the counted
rounds), each ratio taken round by round and its median quoted. The logged
backup's log must hold every block of the dump, byte for byte.
"""
import os
import random
import statistics
import resource
import subprocess
import sys
import tempfile
import time

BYTE_MS = 0.32  # 10 bits at 31 250 baud
WALL_MARGIN = 0.02
CPU_SHARE = 0.03
LOG_MARGIN = 0.01  # a logged transfer within 1 % of the unlogged one
NOVO_BLOCK = bytes([0xF0, 0x43, 0x00, 0x5F])


def wire(n):
    return n * BYTE_MS


def on_line(n, noise):
    """Bytes a message of n bytes takes on the simulator's line: with noise
    one active-sensing byte ahead and a timing clock after its second byte
    and every 64 bytes from there."""
    return n + 1 + (n - 3) // 64 + 1 if noise and n > 2 else n


def block(address_high, number, address_low, rng):
    data = bytes(rng.randrange(128) for _ in range(147))
    body = bytes([0x01, 0x13, address_high, number, address_low]) + data
    checksum = (-sum(body)) & 0x7F
    return NOVO_BLOCK + body + bytes([checksum, 0xF7])


def full_memory_state(path):
    """A simulator memory of exactly 1000 blocks: 18 songs of 44 track
    blocks and 6 header blocks, and 20 patterns of 5 blocks."""
    rng = random.Random(1)
    records = []
    for song in range(18):
        records += [block(0x11, song, track % 16, rng) for track in range(44)]
        records += [block(0x11, song, 0x7F, rng) for _ in range(6)]
    for pattern in range(20):
        records += [block(0x12, pattern, 0x7F, rng)] + [block(0x12, pattern, i, rng) for i in range(4)]
    assert len(records) == 1000
    with open(path, "wb") as f:
        f.write(bytes(1376))
        for r in records:
            f.write(r + bytes(208 - len(r)))


def messages(path):
    """The messages of a bulk file's records, each up to its F7."""
    data = open(path, "rb").read()[1376:]
    out = []
    for i in range(0, len(data), 208):
        r = data[i:i + 208]
        end = r.find(0xF7)
        out.append(r[:end + 1] if end >= 0 else r)
    return out


def novo_blocks(path):
    return [m for m in messages(path) if m[:4] == NOVO_BLOCK]


def run(novox, args, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run([novox] + args, env=env, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0:
        sys.exit(f"novox {' '.join(args)} failed ({done.returncode}): {done.stderr}")
    return elapsed, cpu


def bounds(noise):
    """The exchanges around every command: identity, bulk mode on and its
    query (enter); bulk mode off and its query (leave); the three list
    exchanges of a backup. Answers take their noisy length on the line."""
    a = lambda n: wire(on_line(n, noise))
    enter = 16 + wire(6) + a(15) + 100 + 16 + wire(8) + a(9)
    leave = 16 + 100 + 16 + wire(8) + a(9)
    lists = 16 + wire(8) + a(331) + 100 + wire(8) + a(523) + 200 + wire(8) + a(523)
    return enter, leave, lists


def report(rows, label, t, bound, cpu, extra=""):
    over = t / bound - 1
    ok = over <= WALL_MARGIN and cpu / t < CPU_SHARE
    rows.append(f"| {label} | {t:.2f} | {bound:.2f} | {over * 100:+.2f} % | {cpu:.2f} | {cpu / t * 100:.2f} % "
                f"| {extra} | {'yes' if ok else 'NO'} |")
    print(rows[-1], flush=True)
    return ok


def scenario(novox, tmp, noise, rows):
    state = os.path.join(tmp, "state-noise.blk" if noise else "state.blk")
    full_memory_state(state)
    original = novo_blocks(state)
    env = dict(os.environ, NOVOX_TIME_SCALE="1", NOVOX_SIM_STATE=state, NOVOX_SIM_FAULTS="noise" if noise else "")
    sim = ["--simulator"]
    tag = " (noise)" if noise else ""
    enter, leave, lists = bounds(noise)
    ok = True

    first = os.path.join(tmp, "first.blk")
    t, cpu = run(novox, ["backup", first] + sim, env)
    got = messages(first)
    # The blocks and, with noise, the other maker's messages come back to
    # back; each record's message took its noisy length on the line.
    line = sum(wire(on_line(len(m), noise)) for m in got)
    bound = (enter + lists + 128 + wire(8) + line + 3000 + 400 + leave) / 1000
    blocks = novo_blocks(first)
    intact = blocks == original
    ok &= report(rows, "backup" + tag, t, bound, cpu,
                 f"{len(got)} records, {len(blocks)} NovoX blocks, {'all' if intact else 'NOT all'} as stored")
    ok &= intact

    # The whole file goes back, other makers' records included: 200 ms
    # after the prelude, then each 208-byte record at its wire time or 60 ms,
    # whichever is longer, then 400 ms.
    records = len(got)
    # The restore alone: its safety copy would be one more backup.
    t, cpu = run(novox, ["restore", first, "--yes", "--no-safety-copy"] + sim, env)
    bound = (enter + 200 + records * max(60, wire(208)) + 400 + leave) / 1000
    ok &= report(rows, "restore" + tag, t, bound, cpu, f"{records} records")

    second = os.path.join(tmp, "second.blk")
    run(novox, ["backup", second] + sim, env)
    same = novo_blocks(second) == original
    rows.append(f"| restored memory{tag} | | | | | | NovoX blocks of a second backup "
                f"{'equal' if same else 'DIFFER FROM'} the first | {'yes' if same else 'NO'} |")
    print(rows[-1], flush=True)
    return ok and same


def logged_blocks(log):
    """The sequencer's dump blocks in a transfer log's "in" lines, as bytes."""
    out = []
    for line in open(log):
        fields = line.split('"')
        if len(fields) < 3 or line.split()[1] != "in":
            continue
        tail = fields[-1].split()
        message = bytes(int(b, 16) for b in tail[1:])
        assert len(message) == int(tail[0])
        # The dump's blocks; the song and pattern lists (02 40, 04 00 after
        # the same four bytes) are no blocks.
        if message[:4] == NOVO_BLOCK and message[4:6] not in (b"\x02\x40", b"\x04\x00"):
            out.append(message)
    return out


def log_overhead(novox, tmp, rounds, rows):
    """Logged against unlogged, backup and restore, taking turns."""
    state = os.path.join(tmp, "state-log.blk")
    full_memory_state(state)
    original = novo_blocks(state)
    env = dict(os.environ, NOVOX_TIME_SCALE="1", NOVOX_SIM_STATE=state, NOVOX_SIM_FAULTS="")
    sim = ["--simulator"]
    backup = os.path.join(tmp, "log-backup.blk")
    log = os.path.join(tmp, "transfer.log")
    ratios = {"backup": [], "restore": []}
    cpu_added = {"backup": [], "restore": []}
    times = {k: [] for k in ("backup", "backup logged", "restore", "restore logged")}
    ok = True
    for r in range(rounds + 1):
        measured = {}
        for kind in ("backup", "restore"):
            args = ["backup", backup] if kind == "backup" else ["restore", backup, "--yes"]
            # Unlogged first in even rounds, logged first in odd ones.
            for logged in ((False, True) if r % 2 == 0 else (True, False)):
                extra = ["--log", log] if logged else []
                measured[(kind, logged)] = run(novox, extra + args + sim, env)
                if kind == "backup":
                    got = novo_blocks(backup)
                    ok &= got == original
                    if logged:
                        ok &= logged_blocks(log) == original
        if r == 0:
            continue  # the warm-up round
        for kind in ("backup", "restore"):
            (t0, c0), (t1, c1) = measured[(kind, False)], measured[(kind, True)]
            ratios[kind].append(t1 / t0)
            cpu_added[kind].append(c1 - c0)
            times[kind].append(t0)
            times[kind + " logged"].append(t1)
    for kind in ("backup", "restore"):
        over = statistics.median(ratios[kind]) - 1
        met = over <= LOG_MARGIN
        ok &= met
        rows.append(f"| {kind} | {statistics.median(times[kind]):.2f} | {statistics.median(times[kind + ' logged']):.2f} "
                    f"| {over * 100:+.2f} % | {statistics.median(cpu_added[kind]) * 1000:+.0f} ms "
                    f"| {' '.join(f'{(x - 1) * 100:+.2f}' for x in ratios[kind])} | {'yes' if met else 'NO'} |")
        print(rows[-1], flush=True)
    log_size = os.path.getsize(log)
    print(f"last restore's log: {log_size} bytes; every dump block in the backups' logs byte for byte: "
          f"{'yes' if ok else 'NO'}", flush=True)
    return ok


def main():
    build = sys.argv[1]
    novox = os.path.join(build, "novox")
    args = sys.argv[2:]
    rounds = int(args[args.index("--log-rounds") + 1]) if "--log-rounds" in args else 3
    if "--log-only" not in args:
        ok = transfers(novox)
    else:
        ok = True
    rows = ["| transfer | unlogged wall s | logged wall s | logged over unlogged (median) | CPU added (median) "
            "| each round, % | met |", "|---|---:|---:|---:|---:|---|---|"]
    print("\n" + "\n".join(rows), flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        ok &= log_overhead(novox, tmp, rounds, rows)
    print(f"\ngoal: a logged transfer within {LOG_MARGIN * 100:.0f} % of the unlogged one: {'met' if ok else 'NOT met'}")
    return 0 if ok else 1


def transfers(novox):
    rows = ["| transfer | wall s | bound s | over the bound | CPU s | CPU share of one core | blocks | met |",
            "|---|---:|---:|---:|---:|---:|---|---|"]
    print("\n".join(rows), flush=True)
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for noise in (False, True):
            ok &= scenario(novox, tmp, noise, rows)
    print(f"\ngoals: wall time within {WALL_MARGIN * 100:.0f} % of the bound, CPU under "
          f"{CPU_SHARE * 100:.0f} % of one core, no block lost: {'met' if ok else 'NOT met'}")
    return ok


sys.exit(main())
