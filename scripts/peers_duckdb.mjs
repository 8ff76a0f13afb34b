// Per-user, per-type sums of a protocol folder with DuckDB, counted as the
// console's time-usage statistics count them (as scripts/peers_pandas.py
// does): presence marks dropped except a final one, which ends the work;
// every activity lasts until the next record of its protocol; cells rounded
// to the minute, half a minute up.
//
// usage: node peers_duckdb.mjs FOLDER WORKDIR
//
// DuckDB's CSV reader knows neither Windows-1251 nor a quote left open at a
// line's end, so the lines are first made plain here, as the pandas script
// makes them, into one UTF-8 file with the protocol's number and the line's
// number in front; DuckDB then does all the counting, once on every core and
// once on one thread. Prints the times and the grand totals.

import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { DuckDBInstance } from "@duckdb/node-api";

const [folder, work] = process.argv.slice(2);
if (!folder || !work) {
  console.error("usage: node peers_duckdb.mjs FOLDER WORKDIR");
  process.exit(2);
}

const decoder = new TextDecoder("windows-1251");

// The number of fields of a line as a CSV reader with quotes splits it.
function fieldCount(line) {
  let n = 1;
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') quoted = !quoted;
    else if (c === ";" && !quoted) n++;
  }
  return n;
}

function prepare() {
  const names = readdirSync(folder).filter((n) => n.endsWith(".wlg")).sort();
  const out = [];
  names.forEach((name, file) => {
    let raw = readFileSync(join(folder, name));
    const nul = raw.indexOf(0);
    if (nul >= 0) raw = raw.subarray(0, nul);
    let seq = 0;
    for (let line of decoder.decode(raw).split("\r\n")) {
      line = line.replace(/^[\r\n\t ]+|[\r\n\t ]+$/g, "");
      if (!line) continue;
      // A field cut inside a quote is read to the end of its line, its last
      // character taken for the closing quote; a closing ";" adds no field.
      if ((line.split('"').length - 1) % 2) line = line.slice(0, -1) + '"';
      else if (line.endsWith(";")) line = line.slice(0, -1);
      if (fieldCount(line) < 5) continue;
      out.push(`${file};${seq++};${line}`);
    }
  });
  const path = join(work, "duckdb-lines.csv");
  writeFileSync(path, out.join("\n") + "\n");
  return path;
}

const zone = process.env.TZ || "Europe/Moscow";

function query(path) {
  const field = (c) => `trim(${c}, ' \t\r\n')`;
  const number = (c) => `TRY_CAST(regexp_extract(${c}, '^\\s*([+-]?\\d+)', 1) AS INTEGER)`;
  return `
    WITH raw AS (
      SELECT * FROM read_csv('${path}', delim = ';', quote = '"', escape = '"', header = false,
        auto_detect = false, null_padding = true, ignore_errors = true, strict_mode = false,
        columns = {'file': 'INTEGER', 'seq': 'BIGINT', 'status': 'VARCHAR', 'stamp': 'VARCHAR',
                   'usr': 'VARCHAR', 'project': 'VARCHAR', 'task': 'VARCHAR', 'type': 'VARCHAR'})),
    fields AS (
      SELECT file, seq, ${number(field("status"))} AS status, ${field("stamp")} AS stamp,
             ${field("usr")} AS usr, task, ${number(field("type"))} AS type
      FROM raw),
    records AS (
      SELECT file, seq, status, usr,
             CASE WHEN type BETWEEN 0 AND 4 THEN type ELSE 0 END AS type,
             try_strptime(CASE WHEN length(stamp) = 12 THEN stamp || '00' ELSE stamp END, '%Y%m%d%H%M%S') AS t
      FROM fields
      WHERE status IN (1, 2, 3) AND task IS NOT NULL AND length(stamp) IN (12, 14)),
    timed AS (
      SELECT file, seq, usr, type, t, epoch(timezone('${zone}', t)) AS instant,
             CASE WHEN status = 3 AND row_number() OVER (PARTITION BY file ORDER BY t DESC, seq DESC) = 1
                  THEN 2 ELSE status END AS status
      FROM records WHERE t >= TIMESTAMP '1970-01-02'),
    spans AS (
      SELECT usr, type, status,
             coalesce(lead(instant) OVER (PARTITION BY file ORDER BY t, seq) - instant, 0) AS seconds
      FROM timed WHERE status <> 3),
    cells AS (
      SELECT usr, type, (sum(seconds)::BIGINT + 30) // 60 AS minutes
      FROM spans WHERE status = 1 GROUP BY usr, type)
    SELECT type, sum(minutes)::BIGINT AS minutes, count(DISTINCT usr)::BIGINT AS users
    FROM cells GROUP BY type ORDER BY type`;
}

async function count(path, threads) {
  const instance = await DuckDBInstance.create(":memory:", { threads: String(threads) });
  const connection = await instance.connect();
  const start = performance.now();
  const reader = await connection.runAndReadAll(query(path));
  const seconds = (performance.now() - start) / 1000;
  const minutes = [0, 0, 0, 0, 0];
  for (const [type, m] of reader.getRows()) minutes[Number(type)] = Number(m);
  connection.closeSync?.();
  return { seconds, minutes };
}

const t0 = performance.now();
const path = prepare();
const prepared = (performance.now() - t0) / 1000;
const cores = (await import("node:os")).availableParallelism();
const all = await count(path, cores);
const one = await count(path, 1);
const total = all.minutes.reduce((a, b) => a + b, 0);
const useful = total - all.minutes[0] - all.minutes[2];
const same = all.minutes.every((m, i) => m === one.minutes[i]);
console.log(
  `duckdb: ${all.seconds.toFixed(2)} s on ${cores} threads, ${one.seconds.toFixed(2)} s on one` +
    ` (lines made plain in node first: ${prepared.toFixed(2)} s), types ${all.minutes.join("/")} min,` +
    ` total ${total} min, useful ${useful} min${same ? "" : " (one thread differs!)"}`,
);
