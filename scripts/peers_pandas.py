#!/usr/bin/env python3
"""Per-user, per-type sums of a protocol folder with pandas, the way the
console's time-usage statistics count them: presence marks dropped except a
final one, which ends the work; every activity lasts until the next record of
its protocol; cells rounded to the minute, half a minute up.

usage: peers_pandas.py FOLDER [--timew DIR]

Prints the seconds it took and the grand totals; with --timew, also writes
one Timewarrior database per protocol into DIR.
"""

import csv
import io
import os
import sys
import time
from pathlib import Path

import pandas as pd

TYPE_NAMES = ["Undefined", "WorkingTime", "PersonalTime", "InternalProject", "ExternalProject"]


def read_protocol(path, file_id):
    raw = Path(path).read_bytes().split(b"\x00", 1)[0]
    # A line cut inside a quote would swallow the lines after it in a CSV
    # reader that lets quotes span lines. The console reads such a field to the
    # end of its line and drops the last character as if it were the closing
    # quote; putting a quote there gives pandas the same field. A closing ";"
    # adds no field for the console, but an empty one for pandas.
    lines = []
    for line in raw.split(b"\r\n"):
        line = line.strip(b"\r\n\t ")
        if not line:
            continue
        if line.count(b'"') % 2:
            line = line[:-1] + b'"'
        elif line.endswith(b";"):
            line = line[:-1]
        # Fewer than five fields is a bad line; pandas would fill them in empty.
        if b'"' in line:
            fields = len(next(csv.reader([line.decode("cp1251")], delimiter=";")))
        else:
            fields = line.count(b";") + 1
        if fields >= 5:
            lines.append(line)
    if not lines:
        return None
    frame = pd.read_csv(
        io.BytesIO(b"\n".join(lines)),
        sep=";",
        header=None,
        names=range(6),
        dtype=str,
        encoding="cp1251",
        keep_default_na=False,
        skipinitialspace=False,
        on_bad_lines="skip",
        engine="c",
    )
    frame["file"] = file_id
    return frame


def gather(folder):
    frames = []
    for i, path in enumerate(sorted(Path(folder).glob("*.wlg"))):
        f = read_protocol(path, i)
        if f is not None:
            frames.append(f)
    df = pd.concat(frames, ignore_index=True)
    df.columns = ["status", "stamp", "user", "project", "task", "type", "file"]
    for c in ["status", "stamp", "user", "project", "task", "type"]:
        df[c] = df[c].str.strip("\r\n\t ")
    df["status"] = pd.to_numeric(df["status"].str.extract(r"^\s*([+-]?\d+)")[0], errors="coerce")
    stamp = df["stamp"].where(df["stamp"].str.len() != 12, df["stamp"] + "00")
    stamp = stamp.where(stamp.str.len() == 14)
    df["t"] = pd.to_datetime(stamp, format="%Y%m%d%H%M%S", errors="coerce")
    # The console takes no year before 1900, and no time before 1970 converts.
    df = df[df["status"].isin([1, 2, 3]) & (df["t"] >= pd.Timestamp("1970-01-02")) & df["task"].notna()].copy()
    kind = pd.to_numeric(df["type"].str.extract(r"^\s*([+-]?\d+)")[0], errors="coerce").fillna(0)
    df["type"] = kind.where(kind.between(0, 4), 0).astype(int)

    # Local wall time to instants, so that durations across a clock change are right.
    zone = os.environ.get("TZ", "Europe/Moscow")
    df["t"] = df["t"].dt.tz_localize(zone, ambiguous=True, nonexistent="shift_forward")

    df = df.sort_values(["file", "t"], kind="stable")
    last = df["file"] != df["file"].shift(-1)
    df.loc[last & (df["status"] == 3), "status"] = 2
    df = df[df["status"] != 3]
    nxt = df["t"].shift(-1)
    same = df["file"] == df["file"].shift(-1)
    df["duration"] = ((nxt - df["t"]).dt.total_seconds()).where(same, 0).fillna(0).astype("int64")
    return df[df["status"] == 1]


def round_minutes(seconds):
    return (seconds + 30) // 60 if seconds % 60 >= 30 else seconds // 60


def main():
    folder = sys.argv[1]
    timew_dir = sys.argv[sys.argv.index("--timew") + 1] if "--timew" in sys.argv else None
    start = time.perf_counter()
    acts = gather(folder)
    sums = acts.groupby(["user", "type"])["duration"].sum().unstack(fill_value=0)
    minutes = sums.apply(lambda col: col.map(round_minutes))
    elapsed = time.perf_counter() - start
    total = int(minutes.to_numpy().sum())
    useful = total - int(minutes.get(0, pd.Series(dtype=int)).sum()) - int(minutes.get(2, pd.Series(dtype=int)).sum())
    per_type = "/".join(str(int(minutes[k].sum()) if k in minutes else 0) for k in range(5))
    print(f"pandas: {elapsed:.2f} s, {len(acts)} activities, {len(minutes)} users, "
          f"types {per_type} min, total {total} min, useful {useful} min")

    if timew_dir:
        write_timewarrior(acts, Path(timew_dir))


def quote_tag(tag):
    return '"' + tag.replace("\\", "\\\\").replace('"', '\\"') + '"' if (" " in tag or '"' in tag) else tag


def write_timewarrior(acts, root):
    """One Timewarrior database per protocol, written in its own storage
    format (data/YYYY-MM.data, one 'inc START - END # TAGS' line per
    interval): the activities tagged with their project type and project."""
    acts = acts[acts["duration"] > 0]
    for file_id, g in acts.groupby("file"):
        db = root / f"{file_id:05d}"
        (db / "data").mkdir(parents=True, exist_ok=True)
        (db / "timewarrior.cfg").write_text("verbose = off\n", encoding="utf-8")
        starts = g["t"].dt.tz_convert("UTC")
        ends = starts + pd.to_timedelta(g["duration"], unit="s")
        months = {}
        for s_, e, k, p in zip(starts, ends, g["type"], g["project"]):
            line = (f"inc {s_.strftime('%Y%m%dT%H%M%SZ')} - {e.strftime('%Y%m%dT%H%M%SZ')} # "
                    f"{TYPE_NAMES[k]} {quote_tag(p)}\n")
            months.setdefault(s_.strftime("%Y-%m"), []).append(line)
        for month, lines in months.items():
            (db / "data" / f"{month}.data").write_text("".join(lines), encoding="utf-8")

if __name__ == "__main__":
    main()
