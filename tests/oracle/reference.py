"""The reference reading of the format: protocols, timeline, panel rows and the
two CSV reports, written plainly from the format's description and nothing
else, so that kavus-cli can be compared with it byte for byte.

Standard library only; slow on purpose (no caches, no shortcuts). All texts
are bytes in Windows-1251. Local time is the process's zone (TZ), through the
C library's mktime and localtime, as the console's own conversions are.
"""

import functools
import os
import time

TRIM = b"\r\n\t "
CRLF = b"\r\n"

ACTIVITY, WORK_FINISHED, PRESENCE = 1, 2, 3


def w(text):
    return text.encode("cp1251")


PROJECT_TYPE_TEXT = [w("Не определен"), w("Рабочее время"), w("Личное время"),
                     w("Внутренний проект"), w("Внешний проект")]
BAD_LINE = w("неверный формат строки")
NOT_ENOUGH = w("неверный формат строки: недостаточно полей")
BAD_STATUS = w("неверный формат строки: неверное значение статуса: [")
BAD_DATE = w("неверный формат строки: неверный формат даты: [")
DATE_SUFFIX_LEN = w("] (не 12 и не 14 символов)")
DATE_CHECKS = [w("]. Год меньше 1900"), w("]. Такого месяца не бывает"), w("]. Такого дня не бывает"),
               w("]. Такого часа не бывает"), w("] Такой минуты не бывает"), w("] Такой секунды не бывает")]
# The one wording that is ours: a stamp before the start of the time scale.
DATE_OUT_OF_RANGE = w("]. Дата вне допустимого диапазона")
READ_NOTICE = w("В связи с внештатным завершением программы, при чтении протокола обнаружены ошибки")
CANNOT_OPEN = w("Не удалось открыть файл ")


def trim(s):
    return s.strip(TRIM)


def atol(s):
    """C atol: blanks of isspace skipped, a sign, digits up to the first non-digit."""
    i = 0
    while i < len(s) and s[i] in b" \t\n\v\f\r":
        i += 1
    neg = False
    if i < len(s) and s[i] in b"+-":
        neg = s[i] == ord("-")
        i += 1
    v = 0
    while i < len(s) and 48 <= s[i] <= 57:
        v = v * 10 + s[i] - 48
        i += 1
    v = -v if neg else v
    # Saturates like strtol; only range checks follow, so the width is moot.
    return max(min(v, 2**63 - 1), -2**63)


# ---------------------------------------------------------------- fields

def quote(text):
    if b'"' in text or b";" in text:
        return b'"' + text.replace(b'"', b'""') + b'"'
    return text


def unquote(text):
    if len(text) >= 2 and text[:1] == b'"':
        return text[1:-1].replace(b'""', b'"')
    return text


def join_fields(fields):
    return b"".join(quote(f) + b";" for f in fields)


def split_line(line):
    """Returns (fields, split error text)."""
    fields = []
    error = b""
    rest = line
    while rest:
        quoted = rest[:1] == b'"'
        sep = -1
        if quoted:
            unterminated = False
            if len(rest) == 1:
                unterminated = True
            else:
                inside = True
                found = False
                for i in range(1, len(rest)):
                    c = rest[i:i + 1]
                    if c == b";" and not inside:
                        sep = i
                        found = True
                        break
                    if c == b'"':
                        inside = not inside
                if not found and inside:
                    unterminated = True
            if unterminated:
                error = BAD_LINE + b" [" + line + b"]"
                sep = -1
        else:
            sep = rest.find(b";")
        if sep >= 0:
            field = trim(rest[:sep])
            rest = rest[sep + 1:]
        else:
            field = trim(rest)
            rest = b""
        if quoted:
            field = unquote(field)
        fields.append(field)
    return fields, error


# ---------------------------------------------------------------- records

class Record:
    __slots__ = ("time", "user", "task", "status", "ptype", "project")

    def __init__(self, t=0, user=b"", task=b"", status=0, ptype=0, project=b""):
        self.time, self.user, self.task = t, user, task
        self.status, self.ptype, self.project = status, ptype, project


def local(t):
    return time.localtime(t)


def fmt(t, pattern):
    try:
        return time.strftime(pattern, local(t)).encode("ascii")
    except (OverflowError, OSError, ValueError):
        return b""


def format_stamp(t):
    return fmt(t, "%Y%m%d%H%M%S")


def display_date(t):
    return fmt(t, "%d/%m/%Y")


def display_datetime(t, seconds):
    return fmt(t, "%d/%m/%Y %H:%M:%S" if seconds else "%d/%m/%Y %H:%M")


def parse_stamp(text):
    """Returns (time, message); an empty message means success."""
    if len(text) not in (12, 14):
        return 0, BAD_DATE + text + DATE_SUFFIX_LEN
    parts = [atol(text[0:4]), atol(text[4:6]), atol(text[6:8]), atol(text[8:10]), atol(text[10:12]),
             atol(text[12:14]) if len(text) == 14 else 0]
    y, mo, d, h, mi, s = parts
    checks = [y >= 1900, 1 <= mo <= 12, 1 <= d <= 31, 0 <= h <= 23, 0 <= mi <= 59, 0 <= s <= 59]
    for ok, suffix in zip(checks, DATE_CHECKS):
        if not ok:
            return 0, BAD_DATE + text + suffix
    t = mk_local(y, mo, d, h, mi, s)
    # The range every platform's runtime converts: 1970 to the end of 3000 UTC.
    if t is None or t < 0 or t > LAST_TIME:
        return 0, BAD_DATE + text + DATE_OUT_OF_RANGE
    return t, b""


LAST_TIME = 32535215999  # 3000-12-31 23:59:59 UTC


@functools.lru_cache(maxsize=None)
def mk_local(y, mo, d, h, mi, s):
    """mktime with the zone deciding daylight saving; a wall time that occurs
    twice (the hour the clocks go back) is the earlier instant, whatever was
    converted before (the C library alone would guess from its last call)."""
    try:
        t = int(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)))
        wall = time.localtime(t)[:6]
        both = []
        for dst in (0, 1):
            c = int(time.mktime((y, mo, d, h, mi, s, 0, 0, dst)))
            if time.localtime(c)[:6] == wall:
                both.append(c)
        return min(both) if both else t
    except (OverflowError, ValueError):
        return None


def parse_fields(fields):
    """Returns (record or None, message)."""
    if len(fields) < 5:
        return None, NOT_ENOUGH
    status = atol(fields[0])
    if status not in (1, 2, 3):
        return None, BAD_STATUS + fields[0] + b"]"
    t, message = parse_stamp(fields[1])
    if message:
        return None, message
    ptype = 0
    if len(fields) > 5:
        v = atol(fields[5])
        if 0 <= v <= 4:
            ptype = v
    return Record(t, fields[2], fields[4], status, ptype, fields[3]), b""


def format_line(r):
    return (b"%d;" % r.status + format_stamp(r.time) + b";" + quote(r.user) + b";" + quote(r.project) + b";" +
            quote(r.task) + b";" + b"%d;" % r.ptype + CRLF)


# ---------------------------------------------------------------- reading

def text_lines(text):
    p = 0
    n = len(text)
    while True:
        q = text.find(CRLF, p)
        if q < 0:
            q = n
        line = trim(text[p:q])
        if line:
            yield line
        p = q + 2
        if p >= n:
            break


def parse_text(text, records, errors):
    """Appends the records of the text and its error lines."""
    for line in text_lines(text):
        fields, split_error = split_line(line)
        if split_error:
            errors.append(split_error + CRLF)
        record, message = parse_fields(fields)
        if record is not None:
            records.append(record)
        else:
            errors.append(message + b" [" + join_fields(fields) + b"]" + CRLF)


def until_nul(data):
    i = data.find(b"\0")
    return data if i < 0 else data[:i]


def read_file(path):
    """Returns (ok, records, error text)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False, [], b""
    records, errors = [], []
    parse_text(until_nul(data), records, errors)
    return True, records, b"".join(errors)


def read_file_tail(path, max_bytes):
    """Returns (ok, whole file, records, error text)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False, False, [], b""
    whole = len(data) <= max_bytes
    if not whole:
        data = data[len(data) - max_bytes:]
    text = until_nul(data)
    if not whole:
        i = text.find(CRLF)
        text = b"" if i < 0 else text[i + 2:]
    records, errors = [], []
    parse_text(text, records, errors)
    return True, whole, records, b"".join(errors)


# ---------------------------------------------------------------- timeline

def sort_by_time(records):
    records.sort(key=lambda r: r.time)  # stable, as the pairwise exchange is


def normalize(records, keep_last_mark):
    sort_by_time(records)
    i = 0
    while i < len(records):
        if records[i].status == PRESENCE:
            if keep_last_mark and i == len(records) - 1:
                records[i].status = WORK_FINISHED
                i += 1
            else:
                del records[i]
        else:
            i += 1


def activity_duration(records, i):
    if i >= len(records) or records[i].status != ACTIVITY:
        return 0
    for j in range(i + 1, len(records)):
        if records[j].status == PRESENCE:
            continue
        if records[j].time == 0:
            return 0
        return records[j].time - records[i].time
    return records[-1].time - records[i].time


def start_of_day(t):
    """The real local midnight of t's day (the clock-time subtraction is an
    hour off on the days daylight saving changes)."""
    tm = local(t)
    return mk_local(tm.tm_year, tm.tm_mon, tm.tm_mday, 0, 0, 0)


def work_start_today(records, now):
    midnight = start_of_day(now)
    result = 0
    for r in reversed(records):
        if r.status == WORK_FINISHED or r.time < midnight:
            break
        result = r.time
    return result


# ---------------------------------------------------------------- panel

TAIL_STEP = 10240
NO_USER = w("<нет данных/ошибка>")
FINISHED = w("Работа завершена")
FINISHED_NO_DATA = w("Работа завершена (нет данных)")
HEADINGS = [w("Пользователь"), w("Начало работы"), w("Текущий проект"), w("Начало проекта"), w("Текущая задача")]


class Entry:
    def __init__(self, path):
        self.path = path
        self.user = b""
        self.project = b""
        self.task = b""
        self.work_start = 0
        self.project_start = 0

    def key(self, column):
        return [self.user, self.work_start, self.project, self.project_start, self.task][column]

    def cell(self, column):
        if column in (1, 3):
            t = self.work_start if column == 1 else self.project_start
            try:
                tm = local(t)
            except (OverflowError, OSError, ValueError):
                return b""
            return fmt(t, "%H:%M") if tm.tm_year > 2000 else b""
        return [self.user, None, self.project, None, self.task][column]


def load_tail(path, now):
    midnight = start_of_day(now)
    k = 1
    while True:
        ok, whole, records, _ = read_file_tail(path, k * TAIL_STEP)
        if not ok:
            return False, []
        if whole:
            return True, records
        if records:
            sort_by_time(records)
            if records[0].time < midnight:
                return True, records
        k += 1


def derive_state(records, entry, now, silence_minutes):
    for r in reversed(records):
        if r.user:
            entry.user = r.user
            break
    if not entry.user:
        entry.user = NO_USER
    entry.work_start = work_start_today(records, now)
    entry.project_start = 0
    entry.task = b""
    entry.project = FINISHED_NO_DATA
    n = len(records)
    if n == 0:
        return
    last = records[-1]
    if last.status != WORK_FINISHED and silence_minutes > 0 and now >= last.time + silence_minutes * 60:
        return
    midnight = start_of_day(now)
    c = n - 1
    while c >= 0 and records[c].status == PRESENCE:
        c -= 1
    if c < 0:
        return
    cur = records[c]
    if cur.time < midnight:
        entry.project, entry.task, entry.project_start = b"", b"", 0
        return
    if cur.status == WORK_FINISHED:
        entry.project, entry.task, entry.project_start = FINISHED, b"", 0
        return
    entry.task = cur.task
    entry.project = cur.project if cur.task else b""
    entry.project_start = cur.time
    o = c - 1
    while o >= 0:
        if records[o].status == PRESENCE:
            o -= 1
            continue
        if records[o].project == entry.project and records[o].status == ACTIVITY:
            entry.project_start = records[o].time
            o -= 1
            continue
        break


def path_text(path):
    """A path as the console's texts hold it: Windows-1251."""
    return os.fsdecode(path).encode("cp1251", errors="replace")


def found_protocols(folder):
    """The folder's *.wlg files in the order the folder lists them."""
    paths = []
    for name in os.listdir(folder):
        if not name.lower().endswith(".wlg"):
            continue
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            continue
        paths.append(path)
    return paths


def panel(folder, now, silence_minutes, clicks):
    """Rows of the panel after one refresh and the given heading clicks."""
    entries = [Entry(p) for p in found_protocols(folder)]
    for e in entries:
        ok, records = load_tail(e.path, now)
        if ok:
            derive_state(records, e, now, silence_minutes)
        else:
            e.project = CANNOT_OPEN + path_text(e.path)
    # The refresh sorts by the initial state, then every click sorts again
    # (Python's sort stays stable when reversed, as the list's must).
    column, descending = 0, False
    entries.sort(key=lambda e: e.key(column))
    for c in clicks:
        if c == column:
            descending = not descending
        else:
            column, descending = c, False
        entries.sort(key=lambda e: e.key(column), reverse=descending)
    return entries, column, descending


def panel_text(entries, column, descending):
    heads = [h + ((b" -" if descending else b" +") if i == column else b"") for i, h in enumerate(HEADINGS)]
    out = b"".join(h + b";" for h in heads) + CRLF
    for e in entries:
        out += b"".join(quote(e.cell(i)) + b";" for i in range(5)) + CRLF
    return out


# ---------------------------------------------------------------- reports

class Interval:
    __slots__ = ("time", "user", "task", "ptype", "project", "duration")


def gather(paths):
    """Returns (intervals, load errors)."""
    intervals = []
    errors = b""
    for path in paths:
        ok, records, error_text = read_file(path)
        if not ok:
            errors += CANNOT_OPEN + path_text(path) + CRLF
            continue
        if error_text:
            errors += path_text(path) + CRLF + READ_NOTICE + CRLF + error_text
        normalize(records, True)
        own = []
        for i, r in enumerate(records):
            if r.status == ACTIVITY:
                a = Interval()
                a.time, a.user, a.task, a.ptype, a.project = r.time, r.user, r.task, r.ptype, r.project
                a.duration = activity_duration(records, i)
                own.append(a)
        # A stable sort of the old list followed by the new one is the merge.
        intervals = sorted(intervals + own, key=lambda a: a.time)
    return intervals, errors


def period(from_day, to_day):
    """Inclusive bounds from two local dates (y, m, d): the first and the last
    second of the local days, also on the days daylight saving changes."""
    y, m, d = to_day
    return start_of_day(mk_local(*from_day, 12, 0, 0)), mk_local(y, m, d + 1, 0, 0, 0) - 1


def round_minutes(s):
    return (s + 30) // 60 if s % 60 >= 30 else s // 60


def seconds_hm(s):
    r = s + 30 if s % 60 >= 30 else s
    out = b"%d:" % (r // 3600) if r >= 3600 else b""
    return out + b"%d;" % ((r % 3600) // 60)


def seconds_hm_minutes(s):
    r = s + 30 if s % 60 >= 30 else s
    return seconds_hm(s) + b"%d;" % (r // 60)


def minutes_hm(n):
    out = b"%d:" % (n // 60) if n >= 60 else b""
    return out + b"%d;" % (n % 60)


def minutes_hm_minutes(n):
    return minutes_hm(n) + b"%d;" % n


def cell(name):
    """A name cell of a report. Ours, beside the format: a name that a
    spreadsheet would take for a formula gets a leading apostrophe, and one
    that holds a CR or LF is quoted, so that it stays in one cell."""
    if name[:1] in (b"=", b"+", b"-", b"@", b"\t", b"\r"):
        name = b"'" + name
    if b"\r" in name or b"\n" in name:
        return b'"' + name.replace(b'"', b'""') + b'"'
    return quote(name)


def header(title, f, t, now):
    if local(f)[:3] == local(t)[:3]:
        period_text = w("за ") + display_date(f)
    else:
        period_text = w("с ") + display_date(f) + w(" по ") + display_date(t)
    return (display_datetime(now, False) + CRLF + CRLF + b";" + title + b";" + CRLF + CRLF + b";" + period_text +
            b";" + CRLF + CRLF)


def append_warning(warnings, a, limit):
    if limit <= 0 or a.duration <= limit:
        return
    text = (w("Обнаружена непрерывная активность пользователя \"") + a.user + w("\" с ") +
            display_datetime(a.time, True) + w(" в течение ") + b"%d" % (a.duration // 3600) + w(" ч. ") +
            b"%d" % ((a.duration % 3600) // 60) + w(" мин.") + w(" Проект: \"") + a.project +
            w("\", задача: \"") + a.task + w("\"."))
    warnings.append(text)


def statistics(intervals, f, t, user_filter, limit, now):
    """Returns (file bytes, warnings)."""
    out = header(w("Статистика использования времени"), f, t, now)
    if user_filter:
        out += w("Пользователь;") + cell(user_filter) + b";" + CRLF
    out += CRLF + b";" + b"".join(quote(x) + b";" for x in PROJECT_TYPE_TEXT)
    out += w("Итого;Полезное время;") + CRLF
    totals = {}
    warnings = []
    for a in intervals:
        if not f <= a.time <= t:
            continue
        if user_filter and a.user != user_filter:
            continue
        sums = totals.setdefault(a.user, [0] * 5)
        if 0 <= a.ptype <= 4:
            sums[a.ptype] += a.duration
        append_warning(warnings, a, limit)
    if not totals:
        return out, []
    column = [0] * 5
    for user in sorted(totals):
        m = [round_minutes(s) for s in totals[user]]
        total = sum(m)
        out += cell(user) + b";" + b"".join(seconds_hm(s) for s in totals[user])
        out += minutes_hm(total) + minutes_hm(total - m[0] - m[2]) + CRLF
        for k in range(5):
            column[k] += m[k]
    total = sum(column)
    out += w("Итого ;") + b"".join(minutes_hm(n) for n in column) + minutes_hm(total)
    out += minutes_hm(total - column[0] - column[2])
    return out, warnings


def consolidated(intervals, f, t, project_filter, task_filter, user_filter, by_date, by_user, by_project,
                 by_task, limit, now):
    """Returns (file bytes, warnings)."""
    out = header(w("Консолидированный отчет"), f, t, now)
    for label, value in ((w("Проект;"), project_filter), (w("Задача;"), task_filter),
                         (w("Пользователь;"), user_filter)):
        if value:
            out += label + cell(value) + b";" + CRLF
    out += CRLF
    out += (w("Дата;") if by_date else b"") + (w("Пользователь;") if by_user else b"")
    out += (w("Проект;Тип проекта;") if by_project else b"") + (w("Задача;") if by_task else b"")
    out += w("Время (ч.:м.);Время(мин);") + CRLF
    selected = [a for a in intervals
                if f <= a.time <= t and (not project_filter or a.project == project_filter) and
                (not task_filter or a.task == task_filter) and (not user_filter or a.user == user_filter)]
    warnings = []

    def group_rows(group, prefix):
        rows = {}
        for a in group:
            type_text = PROJECT_TYPE_TEXT[a.ptype] if 0 <= a.ptype <= 4 else b""
            key = b""
            if by_user:
                key += a.user + b"\n"
            if by_project:
                key += a.project + b"\n" + type_text + b"\n"
            if by_task:
                key += a.task + b"\n"
            if key in rows:
                rows[key][4] += a.duration
            else:
                rows[key] = [a.project, a.task, type_text, a.user, a.duration]
            append_warning(warnings, a, limit)
        text = b""
        minutes = 0
        for key in sorted(rows):
            project, task, type_text, user, duration = rows[key]
            if prefix:
                text += prefix + b";"
            if by_user:
                text += cell(user) + b";"
            if by_project:
                text += cell(project) + b";" + quote(type_text) + b";"
            if by_task:
                text += cell(task) + b";"
            text += seconds_hm_minutes(duration) + b";" + CRLF
            minutes += round_minutes(duration)
        return text, minutes

    pad = (b";" if by_user else b"") + (b";;" if by_project else b"") + (b";" if by_task else b"")
    if not by_date:
        if not selected:
            return out, []
        text, total = group_rows(selected, b"")
        out += text + w("Итого ") + pad + minutes_hm_minutes(total)
        return out, warnings
    day = f
    group = []
    total = 0
    for a in selected:
        if local(a.time)[:3] != local(day)[:3]:
            if group:
                text, minutes = group_rows(group, fmt(day, "%Y/%m/%d"))
                out += text
                total += minutes
            group = []
            day = a.time
        group.append(a)
    if group:
        text, minutes = group_rows(group, fmt(day, "%Y/%m/%d"))
        out += text
        total += minutes
    out += w("Итого;") + pad + minutes_hm_minutes(total)
    return out, warnings


def load_errors_and_warnings(errors, warnings):
    """What the console shows in its two windows, as kavus-cli prints it."""
    text = errors
    if warnings:
        text += CRLF.join(warnings) + CRLF
    return text


def nul_notice(path):
    """Ours, beside the format: a load for the viewer says where a NUL byte
    stopped the reading and how much of the file it left unread."""
    with open(path, "rb") as f:
        data = f.read()
    i = data.find(b"\0")
    if i < 0 or i == len(data) - 1:
        return b""
    return w("Чтение протокола остановлено на нулевом байте (смещение %d), за ним в файле еще %d байт, "
             "которые не прочитаны" % (i, len(data) - i - 1)) + CRLF


def rewritten(path):
    """The protocol after an edit confirmed without changes: presence marks
    and rejected lines gone, every record in time order as the console writes
    it; None when the console must not rewrite it (ours: bytes after a NUL
    would be lost)."""
    if nul_notice(path):
        return None
    ok, records, _ = read_file(path)
    normalize(records, False)
    kept = [r for r in records if r.status != PRESENCE]
    sort_by_time(kept)
    return b"".join(format_line(r) for r in kept)


def check_output(paths):
    """kavus-cli check --raw: (stdout, stderr)."""
    out = b""
    err = b""
    for path in paths:
        ok, records, errors = read_file(path)
        if not ok:
            err += CANNOT_OPEN + path_text(path) + CRLF
            continue
        out += b"".join(format_line(r) for r in records)
        errors += nul_notice(path)
        if errors:
            err += path_text(path) + CRLF + READ_NOTICE + CRLF + errors
    return out, err
