"""Small random protocol folders that stress the reading rules: quotes, blanks,
bad stamps, hour 24, the nights the clocks change, presence marks, lines out
of order, one user in several files, empty files, no final line end, a lone
CR, Windows-1251 names, long activities, period edges and midnight.

Everything follows from the seed, so a failing case is made again by its seed.
"""

import os
import random
import time

# Days around which the records cluster: ordinary ones, a month's end, and the
# nights the clocks change in Berlin (2024) and, before 2011, in Moscow.
BASE_DAYS = [(2024, 3, 5), (2024, 2, 29), (2024, 3, 31), (2024, 10, 27), (2023, 12, 31), (2010, 3, 28),
             (2010, 10, 31), (2024, 4, 30)]

USERS = [b"User1", b"user1", b"User2", b"Smith; J", b"\xc8\xe2\xe0\xed\xee\xe2", b"\xa8\xe6\xe8\xea",
         b"Zeta", b"alpha", b"q\"uote", b" pad ", b"", b"\xff\xc0", b"=SUM(A1)", b"-x", b"\tTabbed"]
PROJECTS = [b"Alpha", b"alpha", b"Beta", b"", b"\xcf\xf0\xee\xe5\xea\xf2", b"a;b", b"say \"hi\"", b"Alpha ", b"+7",
            b"@home", b"c\rd"]
TASKS = [b"Design", b"design", b"Test", b"", b"\xc7\xe0\xe4\xe0\xf7\xe0", b"t;1", b"\"", b"=1+2", b"a\nb"]


# Stamps on the edges: the ends of the range that every platform converts,
# the hour the clocks skip and the hour they repeat, days a month lacks.
EDGE_STAMPS = [b"19700101005959", b"19700101010000", b"19700101025959", b"19700101030000", b"30010101005959",
               b"30010101010000", b"30010101025959", b"30010101030000", b"20240331023000", b"20240331020000",
               b"20241027023000", b"20241027020000", b"20100328023000", b"20101031023000", b"20240230120000",
               b"202402301200", b"20230229235959", b"20240431000000", b"99991231235959", b"2024030\x0b120000"]


def stamp(rng, t):
    tm = time.localtime(t)
    digits = time.strftime("%Y%m%d%H%M%S", tm).encode()
    roll = rng.random()
    if roll < 0.02:
        return rng.choice(EDGE_STAMPS)
    if roll < 0.15:
        return digits[:12]
    if roll < 0.17:
        return digits[:13]
    if roll < 0.19:
        return digits[:8] + b"24" + digits[10:]
    if roll < 0.21:
        return digits[:10] + b"60" + digits[12:]
    if roll < 0.23:
        return digits[:12] + b"60"
    if roll < 0.25:
        return digits[:6] + rng.choice([b"31", b"30", b"00", b"32"]) + digits[8:]
    if roll < 0.26:
        return digits[:4] + rng.choice([b"00", b"13", b" 3", b"+3", b"-1"]) + digits[6:]
    if roll < 0.27:
        return rng.choice([b"1899", b"1969", b"1970", b"abcd"]) + digits[4:]
    if roll < 0.28:
        return digits[:8] + rng.choice([b"2x", b" 1", b"0-"]) + digits[10:]
    return digits


def day_edge(rng, t):
    tm = time.localtime(t)
    midnight = int(time.mktime((tm.tm_year, tm.tm_mon, tm.tm_mday, 0, 0, 0, 0, 0, -1)))
    following = int(time.mktime((tm.tm_year, tm.tm_mon, tm.tm_mday + 1, 0, 0, 0, 0, 0, -1)))
    return rng.choice([midnight, following - 1, following])


def local_noon(day):
    return int(time.mktime(day + (12, 0, 0, 0, 0, -1)))


def field(rng, value):
    roll = rng.random()
    if roll < 0.6:
        if b'"' in value or b";" in value:
            return b'"' + value.replace(b'"', b'""') + b'"'
        return value
    if roll < 0.7:
        return b'"' + value.replace(b'"', b'""') + b'"'
    if roll < 0.75:
        return b" \t" + value + b" "
    if roll < 0.78:
        return b' "' + value + b'"'
    if roll < 0.8:
        return b'"' + value + b'"x'
    return value.replace(b'"', b"").replace(b";", b",")


def status_field(rng):
    roll = rng.random()
    if roll < 0.93:
        return rng.choice([b"1", b"1", b"1", b"2", b"3", b"3"])
    return rng.choice([b"0", b"4", b"x", b"2abc", b" 1", b"+3", b"-1", b"", b"4294967297", b"1.5", b"\x0b1", b"\f2",
                       b"99999999999999999999", b"-4294967295", b"0x1", b"+-1"])


def type_field(rng):
    roll = rng.random()
    if roll < 0.85:
        return rng.choice([b"0", b"1", b"2", b"3", b"4"])
    return rng.choice([b"7", b"-1", b"abc", b"", b" 3", b"3x", b"4294967299", b"5", b"\x0b4", b"-0", b"+2",
                       b"18446744073709551618"])


def protocol(rng, base, users, clock):
    """One protocol's bytes; its times come from the clock's random numbers,
    so that protocols with equal clocks have records at equal times."""
    t = base - clock.randrange(0, 3 * 86400)
    lines = []
    user = rng.choice(users)
    for _ in range(clock.randrange(0, 25)):
        roll = clock.random()
        if roll < 0.06:
            t += clock.choice([9 * 3600, 30 * 3600, 12 * 3600 + 7])  # long activities that warn
        elif roll < 0.1:
            t -= clock.randrange(60, 7200)  # out of order
        elif roll < 0.12:
            pass  # equal times
        elif roll < 0.15:
            t = day_edge(clock, t)  # the first or the last second of a local day
        else:
            t += clock.choice([29, 30, 59, 60, 89, 90, 600, 1799, 3600, 3629, 5400]) + clock.randrange(0, 3) * 17
        if rng.random() < 0.1:
            user = rng.choice(users)
        fields = [status_field(rng), stamp(rng, t), field(rng, user), field(rng, rng.choice(PROJECTS)),
                  field(rng, rng.choice(TASKS))]
        roll = rng.random()
        if roll < 0.1:
            fields = fields[:5]
        elif roll < 0.13:
            fields = fields[:rng.randrange(0, 5)]
        else:
            fields.append(type_field(rng))
            if rng.random() < 0.05:
                fields.append(b"extra")
        line = b";".join(fields)
        roll = rng.random()
        if roll < 0.7:
            line += b";"
        elif roll < 0.73:
            line = b"  " + line + b"\t "
        elif roll < 0.75:
            line += b';"open'
        lines.append(line)
        if rng.random() < 0.03:
            lines.append(rng.choice([b"", b"   ", b"\t", b"garbage", b";", b'"', b"1;2"]))
    ends = [b"\r\n"] * len(lines)
    for i in range(len(ends)):
        roll = rng.random()
        if roll < 0.02:
            ends[i] = b"\n"
        elif roll < 0.03:
            ends[i] = b"\r"
        elif roll < 0.04:
            ends[i] = b"\r\n\r\n"
    data = b"".join(line + end for line, end in zip(lines, ends))
    if lines and rng.random() < 0.15:
        data = data[:-2]  # no final line end
    if rng.random() < 0.03:
        cut = rng.randrange(0, len(data) + 1)
        data = data[:cut] + b"\0" + data[cut:]
    return data


def today_protocol(rng, now, user):
    """A protocol longer than one tail window, most of it from today."""
    span = rng.choice([20 * 3600, 5 * 3600, 30 * 3600])
    t = now - span
    step = span // rng.randrange(300, 1200)
    out = []
    while t < now:
        out.append(b"%d;%s;%s;%s;T;%d;\r\n" % (rng.choice([1, 1, 3]), time.strftime(
            "%Y%m%d%H%M%S", time.localtime(t)).encode(), user, rng.choice([b"Alpha", b"Beta"]), rng.randrange(5)))
        t += step
    if rng.random() < 0.5:
        out.append(b"2;%s;%s;;;0;\r\n" % (time.strftime("%Y%m%d%H%M%S", time.localtime(t)).encode(), user))
    for _ in range(rng.choice([0, 0, 0, 3])):
        out.append(b"3;%s;%s;Alpha;T;1;\r\n" % (time.strftime("%Y%m%d%H%M%S", time.localtime(t)).encode(), user))
        t += 60
    roll = rng.random()
    if roll < 0.1:
        out.insert(rng.randrange(len(out) + 1), b"\0")  # a NUL somewhere in the tail windows
    elif roll < 0.2:
        # A line longer than a whole window.
        out.insert(rng.randrange(len(out) + 1), b"1;%s;%s;Long;%s;1;\r\n" % (
            time.strftime("%Y%m%d%H%M%S", time.localtime(now - 3600)).encode(), user, b"x" * 15000))
    elif roll < 0.3:
        out.insert(rng.randrange(len(out) + 1), b"\n" * rng.randrange(1, 4))
    data = b"".join(out)
    window = 10240 * rng.randrange(1, 5)
    if rng.random() < 0.15 and len(data) + 3 <= window:
        # Exactly as long as a tail window, or one byte longer.
        data += b" " * (window - len(data) - 2 + rng.choice([0, 1])) + b"\r\n"
    return data


def make_folder(rng, folder):
    """Writes a random folder; returns (base time, now)."""
    base = local_noon(rng.choice(BASE_DAYS)) + rng.randrange(-6, 7) * 3600
    users = rng.sample(USERS, rng.randrange(1, 5))
    now = base + rng.choice([-86400, 0, 3600, 11 * 3600, 86400 * 2]) + rng.randrange(0, 3600)
    count = rng.randrange(0, 5) if rng.random() < 0.85 else rng.randrange(5, 10)
    shared_clock = rng.random() < 0.25  # records of several protocols at equal times
    clock_seed = rng.randrange(1 << 30)
    for i in range(count):
        clock = random.Random(clock_seed) if shared_clock else rng
        name = rng.choice(["p%d.wlg", "P%d.WLG", "user %d.wlg", "\u0416%d.wlg"]) % i
        roll = rng.random()
        if roll < 0.07:
            data = b""
        elif roll < 0.1:
            data = b"\r\n  \r\n\t\r\n"
        elif roll < 0.14:
            data = today_protocol(rng, now, rng.choice(users))
        else:
            data = protocol(rng, base, users, clock)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    if rng.random() < 0.05:
        os.mkdir(os.path.join(folder, "dir.wlg"))
    if rng.random() < 0.03:
        os.symlink("nowhere", os.path.join(folder, "gone.wlg"))
    if rng.random() < 0.05:
        with open(os.path.join(folder, "notes.txt"), "wb") as f:
            f.write(b"1;20240305090000;Other;X;Y;1;\r\n")
    return base, now


def change_folder(rng, folder, paths, base, users):
    """Changes the folder the way clients and people do between two reports;
    returns what was done."""
    path = rng.choice(paths)
    if os.path.islink(path) or os.path.isdir(path):
        return "nothing"
    with open(path, "rb") as f:
        data = f.read()
    kind = rng.choice(["append", "append", "partial", "shorter", "same size", "gone", "new"])
    if kind == "append" or kind == "partial":
        clock = random.Random(rng.randrange(1 << 30))
        more = protocol(rng, base + 86400, users, clock)
        if kind == "partial" or rng.random() < 0.3:
            more = more.rstrip(b"\r\n")
        if data and not data.endswith(b"\r\n") and rng.random() < 0.5:
            more = b"\r\n" + more
        with open(path, "ab") as f:
            f.write(more)
    elif kind == "shorter":
        with open(path, "r+b") as f:
            f.truncate(rng.randrange(0, len(data) + 1))
    elif kind == "same size":
        # Other bytes of the same length, with the old modification time.
        stat = os.stat(path)
        changed = bytes(b ^ 1 if 48 <= b <= 57 and rng.random() < 0.3 else b for b in data)
        with open(path, "r+b") as f:
            f.write(changed)
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    elif kind == "gone":
        os.remove(path)
    else:
        with open(os.path.join(folder, "new.wlg"), "wb") as f:
            f.write(protocol(rng, base, users, rng))
    return kind
