"""Runs kavus-cli and the reference reading on seeded random folders and
compares their bytes: check, panel, stats and consolidated.

usage: differential.py KAVUS_CLI ZONE FIRST_SEED COUNT [--keep DIR] [-v]

Exit code 0 when every case agrees; otherwise the first differences are
printed with the seed that makes the folder again.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import reference as ref  # noqa: E402


def stamp_arg(t):
    return time.strftime("%Y%m%d%H%M%S", time.localtime(t))


def day_arg(t):
    return time.strftime("%Y-%m-%d", time.localtime(t))


def as_arg(name):
    """A name as the command line takes it (UTF-8), or None when it has no such form."""
    try:
        return name.decode("cp1251")
    except UnicodeDecodeError:
        return None


def shown(data):
    """The console's Windows-1251 text as kavus-cli prints it on its error stream."""
    # Lines end in CR LF. A control character inside a line (a CR would move
    # the terminal's cursor, a lone LF would make up a line) is shown as its
    # sign; tabs and line ends stay.
    lines = data.decode("cp1251", errors="replace").split("\r\n")
    return "\n".join("".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 and c != "\t" else c for c in line)
                     for line in lines).encode("utf-8")


class Runner:
    def __init__(self, cli, zone, work):
        self.cli = cli
        self.env = dict(os.environ, TZ=zone, KAVUS_CACHE_DIR=os.path.join(work, "cache"), LC_ALL="C.UTF-8")
        self.failures = []

    def run(self, args):
        p = subprocess.run([self.cli] + args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p.returncode, p.stdout, p.stderr

    def expect(self, seed, what, args, got, want):
        if got != want:
            self.failures.append((seed, what, args, got, want))


def names_of(intervals):
    users = sorted({a.user for a in intervals if a.user})
    projects = sorted({a.project for a in intervals if a.project})
    tasks = sorted({a.task for a in intervals if a.task})
    return users, projects, tasks


def one_case(runner, seed, folder):
    rng = random.Random(seed)
    base, now = generate.make_folder(rng, folder)
    paths = ref.found_protocols(folder)

    # check: every accepted record in file order, and the error report.
    if paths:
        files = sorted(paths)
        rc, out, err = runner.run(["check", "--raw", "--"] + files)
        want_out, want_err = ref.check_output(files)
        runner.expect(seed, "check stdout", files, out, want_out)
        runner.expect(seed, "check stderr", files, err, want_err)

    # rewrite: each protocol, on a copy, as after an edit confirmed unchanged.
    scratch = folder + ".rewrite"
    os.mkdir(scratch)
    for i, path in enumerate(sorted(paths)):
        if os.path.islink(path):
            continue
        copy = os.path.join(scratch, "c%d.wlg" % i)
        shutil.copyfile(path, copy)
        with open(copy, "rb") as f:
            before = f.read()
        want = ref.rewritten(copy)
        args = ["rewrite", "--data", os.path.join(scratch, "data"), copy]
        rc, _, _ = runner.run(args)
        with open(copy, "rb") as f:
            got = f.read()
        runner.expect(seed, "rewrite", args, (rc, got), (0, want) if want is not None else (1, before))
    shutil.rmtree(scratch)

    # panel: one refresh at a chosen moment, sorted by clicks; now and then
    # the moment is a record's own time plus the silence, or a second before.
    silence = rng.choice([0, 0, 40, 600])
    times = [records[-1].time for ok, records, _ in map(ref.read_file, paths)
             if records and 946684800 <= records[-1].time < 4102444800]  # a clock between 2000 and 2100
    if times and silence and rng.random() < 0.3:
        now = rng.choice(times) + silence * 60 - rng.choice([0, 1])
    column = rng.randrange(5)
    descending = rng.random() < 0.4
    clicks = ([column] if column != 0 else []) + ([column] if descending else [])
    args = ["panel", "-f", folder, "--now", stamp_arg(now), "--silence", str(silence), "--sort",
            "%d%s" % (column, "-" if descending else "+"), "--raw"]
    rc, out, err = runner.run(args)
    entries, col, desc = ref.panel(folder, now, silence, clicks)
    runner.expect(seed, "panel", args, out, ref.panel_text(entries, col, desc))
    if not paths:
        return

    # The reports: the protocols in the panel's order, as the console hands them over.
    entries, _, _ = ref.panel(folder, now, 0, [])
    intervals, errors = ref.gather([e.path for e in entries])
    users, projects, tasks = names_of(intervals)
    first = base - rng.choice([0, 86400, 3 * 86400])
    last = first + rng.choice([0, 0, 86400, 2 * 86400, 5 * 86400, -86400])
    f, t = ref.period(time.localtime(first)[:3], time.localtime(last)[:3])
    reversed_period = f > t
    limit_hours = rng.choice([0, 0, 1, 8, 12])
    common = ["-f", folder, "--from", day_arg(first), "--to", day_arg(last), "--now", stamp_arg(now),
              "--warn-hours", str(limit_hours), "-o", "-"]
    if rng.random() < 0.5:
        common.append("--no-cache")

    user = rng.choice(users) if users and rng.random() < 0.3 else b""
    if as_arg(user) is None:
        user = b""
    args = ["stats"] + common + (["--user", as_arg(user)] if user else [])
    rc, out, err = runner.run(args)
    if reversed_period:
        # Ours: kavus-cli refuses a period that ends before it starts, where
        # the console's dialog would write a header and count nothing.
        runner.expect(seed, "stats reversed period", args, (rc, out), (2, b""))
        return
    want, warnings = ref.statistics(intervals, f, t, user, limit_hours * 3600, now)
    runner.expect(seed, "stats", args, out, want)
    runner.expect(seed, "stats stderr", args, err, shown(ref.load_errors_and_warnings(errors, warnings)))

    flags = [rng.random() < 0.6 for _ in range(4)]
    filters = []
    for pool in (projects, tasks, users):
        value = rng.choice(pool) if pool and rng.random() < 0.25 else b""
        filters.append(value if as_arg(value) is not None else b"")
    names = [n for n, on in zip(["date", "user", "project", "task"], flags) if on]
    args = ["consolidated"] + common + ["--fields", ",".join(names) or "none"]
    for option, value in zip(["--project", "--task", "--user"], filters):
        if value:
            args += [option, as_arg(value)]
    rc, out, err = runner.run(args)
    want, warnings = ref.consolidated(intervals, f, t, *filters, *flags, limit_hours * 3600, now)
    runner.expect(seed, "consolidated", args, out, want)
    runner.expect(seed, "consolidated stderr", args, err, shown(ref.load_errors_and_warnings(errors, warnings)))

    # The report cache: the folder changes after the reports above filled
    # it, then the same reports again.
    if "--no-cache" in common:
        return
    users_now = [u for u in users if u] or [b"User1"]
    kind = generate.change_folder(rng, folder, paths, base, users_now)
    entries, _, _ = ref.panel(folder, now, 0, [])
    intervals, errors = ref.gather([e.path for e in entries])
    if not entries:
        return
    stats_args = ["stats"] + common + (["--user", as_arg(user)] if user else [])
    rc, out, err = runner.run(stats_args)
    want, warnings = ref.statistics(intervals, f, t, user, limit_hours * 3600, now)
    runner.expect(seed, "stats after " + kind, stats_args, out, want)
    if not user or user in names_of(intervals)[0]:
        # (A filter that names nobody any more gets a notice of ours besides.)
        runner.expect(seed, "stats stderr after " + kind, stats_args, err,
                      shown(ref.load_errors_and_warnings(errors, warnings)))
    rc, out, err = runner.run(args)
    want, warnings = ref.consolidated(intervals, f, t, *filters, *flags, limit_hours * 3600, now)
    runner.expect(seed, "consolidated after " + kind, args, out, want)


def first_difference(got, want):
    n = 0
    while n < min(len(got), len(want)) and got[n] == want[n]:
        n += 1
    return n


def main(argv):
    verbose = "-v" in argv
    argv = [a for a in argv if a != "-v"]
    keep = None
    if "--keep" in argv:
        i = argv.index("--keep")
        keep = argv[i + 1]
        del argv[i:i + 2]
    cli, zone, first, count = argv[1], argv[2], int(argv[3]), int(argv[4])
    os.environ["TZ"] = zone
    time.tzset()
    work = tempfile.mkdtemp(prefix="kavus-oracle-")
    runner = Runner(cli, zone, work)
    try:
        for seed in range(first, first + count):
            folder = os.path.join(work, "s%d" % seed)
            os.mkdir(folder)
            before = len(runner.failures)
            one_case(runner, seed, folder)
            if len(runner.failures) == before:
                shutil.rmtree(folder)
            elif keep:
                shutil.copytree(folder, os.path.join(keep, "%s-s%d" % (zone.replace("/", "_"), seed)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for seed, what, args, got, want in runner.failures[:20 if verbose else 5]:
        n = first_difference(got, want)
        print("seed %d (%s) %s differs at byte %d" % (seed, zone, what, n))
        print("  args: %s" % " ".join(a if isinstance(a, str) else repr(a) for a in args))
        print("  kavus-cli: %r" % got[max(0, n - 60):n + 80])
        print("  reference: %r" % want[max(0, n - 60):n + 80])
    kinds = {}
    for seed, what, _, _, _ in runner.failures:
        kinds.setdefault(what, []).append(seed)
    for what, seeds in sorted(kinds.items()):
        print("  %s: %d, seeds %s" % (what, len(seeds), " ".join(map(str, seeds[:12]))))
    print("%d cases in %s, %d differences" % (count, zone, len(runner.failures)))
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
