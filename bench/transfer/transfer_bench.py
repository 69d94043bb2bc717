"""Full-memory transfer benchmark: see run.sh."""
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

BYTE_MS = 0.32  # 10 bits at 31 250 baud


def wire(n):
    return n * BYTE_MS


def block(address_high, number, address_low, rng):
    data = bytes(rng.randrange(128) for _ in range(147))
    body = bytes([0x01, 0x13, address_high, number, address_low]) + data
    checksum = (-sum(body)) & 0x7F
    return bytes([0xF0, 0x43, 0x00, 0x5F]) + body + bytes([checksum, 0xF7])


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


def main():
    build = sys.argv[1]
    novox = os.path.join(build, "novox")
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "state.blk")
        full_memory_state(state)
        env = dict(os.environ, NOVOX_TIME_SCALE="1", NOVOX_SIM_STATE=state, NOVOX_SIM_FAULTS="")
        sim = ["--simulator"]

        # The exchanges around every command: identity, bulk mode on and its
        # query (Enter); bulk mode off and its query (Leave).
        enter = 16 + wire(6) + wire(15) + 100 + 16 + wire(8) + wire(9)
        leave = 16 + 100 + 16 + wire(8) + wire(9)
        lists = 16 + wire(8) + wire(331) + 100 + wire(8) + wire(523) + 200 + wire(8) + wire(523)

        first = os.path.join(tmp, "first.blk")
        t, cpu = run(novox, ["backup", first] + sim, env)
        bound = (enter + lists + 128 + wire(8) + 1000 * wire(158) + 3000 + 400 + leave) / 1000
        size = os.path.getsize(first)
        print(f"backup : {t:7.2f} s, bound {bound:7.2f} s, +{(t / bound - 1) * 100:5.2f} %, "
              f"cpu {cpu:5.2f} s = {cpu / t * 100:4.2f} % of a core, {(size - 1376) // 208} records")

        t, cpu = run(novox, ["restore", first, "--yes"] + sim, env)
        bound = (enter + 200 + 1000 * max(60, wire(208)) + 400 + leave) / 1000
        print(f"restore: {t:7.2f} s, bound {bound:7.2f} s, +{(t / bound - 1) * 100:5.2f} %, "
              f"cpu {cpu:5.2f} s = {cpu / t * 100:4.2f} % of a core")

        second = os.path.join(tmp, "second.blk")
        run(novox, ["backup", second] + sim, env)
        with open(first, "rb") as a, open(second, "rb") as b:
            same = a.read() == b.read()
        print("second backup equals the first:", "yes" if same else "NO - blocks were lost")
        if not same:
            sys.exit(1)


main()
