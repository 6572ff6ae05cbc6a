"""Says what state a data folder is in after a run of the patch that may have
been killed, compared with the pristine copy the run started from.

A folder is in exactly one of:
  "before"  nothing changed: every table, bag and the log are byte for byte
            the pristine ones (the header's last-update date aside);
  "after"   everything changed: every record of MORBREPT and MORBUPLD in the
            run's range carries the right MMWR week and year and a stamp
            (MORB_DW, MORB_TW) from the time of the run, every other byte of
            every record is as it was, and the log holds exactly one new
            entry, the run's;
  neither   anything else: a half-done change.  classify() then returns the
            reasons it is neither.

Records are compared as raw bytes; the values are read with python3-dbfread,
a reader independent of ours.
"""

import datetime
import os
import struct
import sys

import dbfread

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "module"))
from check_mmwr import mmwr  # noqa: E402  (the one MMWR reference of the tests)

TABLES = ("MORBREPT", "MORBUPLD")
BAGS = ("MOR01.CDX", "MUP01.CDX")
LOG = "SYSLOG"
# The fields the run writes; every other byte of a record must stay.
RUN_FIELDS = ("MMWR_WEEK", "MMWR_YEAR", "MORB_DW", "MORB_TW")
LOG_MESSAGE = "Updated MMWR values"
LOG_PROGRAM = "VORNEX"
# Reasons kept per folder: enough to see the fault, not a flood.
MAX_REASONS = 8


def find_file(folder, name, ext):
    """The file NAME.EXT of the folder, whatever the letter case of its name."""
    wanted = (name + ext).upper()
    for entry in os.listdir(folder):
        if entry.upper() == wanted:
            return os.path.join(folder, entry)
    return None


class RawTable:
    """The bytes of a table file, split as its header says."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.count, self.header_length, self.record_length = struct.unpack_from(
            "<IHH", self.data, 4)
        self.fields = {}
        offset, at = 1, 32
        while at + 32 <= self.header_length and self.data[at] != 0x0D:
            name = self.data[at:at + 11].split(b"\0", 1)[0].decode("ascii", "replace")
            length = self.data[at + 16]
            self.fields[name.upper()] = (offset, length)
            offset += length
            at += 32

    def record(self, i):
        """Record i (0-based) as bytes."""
        start = self.header_length + i * self.record_length
        return self.data[start:start + self.record_length]

    def without_date(self):
        """The file less the header's last-update date (bytes 1..3)."""
        return self.data[:1] + self.data[4:]


def masked(record, spans):
    """The record with the byte spans blanked out."""
    out = bytearray(record)
    for offset, length in spans:
        out[offset:offset + length] = b"\0" * length
    return bytes(out)


class Run:
    """What the run was asked to do and when it ran."""

    def __init__(self, first, last, started, ended):
        self.first, self.last = first, last
        # The stamps the program writes have whole seconds.
        self.started = started.replace(microsecond=0)
        self.ended = ended.replace(microsecond=0) + datetime.timedelta(seconds=1)

    def stamped_in_time(self, day, clock):
        if not isinstance(day, datetime.date) or not clock:
            return False
        try:
            moment = datetime.datetime.combine(day, datetime.time.fromisoformat(clock.strip()))
        except ValueError:
            return False
        return self.started <= moment <= self.ended

    def range_text(self):
        return self.first.strftime("%m/%d/%Y") + " - " + self.last.strftime("%m/%d/%Y")


def unchanged_reasons(pristine, folder):
    """Why the folder is not the pristine one; empty when it is."""
    reasons = []
    for name, ext in [(t, ".DBF") for t in TABLES + (LOG,)] + [(b[:-4], ".CDX") for b in BAGS]:
        old, new = find_file(pristine, name, ext), find_file(folder, name, ext)
        if new is None:
            reasons.append(f"{name}{ext} is missing")
            continue
        with open(old, "rb") as f:
            old_bytes = f.read()
        with open(new, "rb") as f:
            new_bytes = f.read()
        if ext == ".DBF":
            old_bytes, new_bytes = old_bytes[:1] + old_bytes[4:], new_bytes[:1] + new_bytes[4:]
        if old_bytes != new_bytes:
            reasons.append(f"{name}{ext} differs from the pristine copy")
    return reasons


def table_reasons(pristine, folder, table, run):
    """Why TABLE is not fully recalculated by the run; empty when it is."""
    old = RawTable(find_file(pristine, table, ".DBF"))
    path = find_file(folder, table, ".DBF")
    new = RawTable(path)
    reasons = []
    if new.count != old.count or new.header_length != old.header_length or \
            new.record_length != old.record_length:
        return [f"{table}: header says {new.count} records of {new.record_length} bytes, "
                f"the pristine copy {old.count} of {old.record_length}"]
    if new.without_date()[:new.header_length - 3] != old.without_date()[:old.header_length - 3]:
        reasons.append(f"{table}: the header differs beyond its date")
    if new.data[new.header_length + new.count * new.record_length:] != \
            old.data[old.header_length + old.count * old.record_length:]:
        reasons.append(f"{table}: the bytes after the last record differ")
    spans = [new.fields[f] for f in RUN_FIELDS]
    wrong = 0
    records = dbfread.DBF(path, char_decode_errors="replace")
    read = 0
    for i, rec in enumerate(records):
        read += 1
        before, after = old.record(i), new.record(i)
        problem = None
        if masked(before, spans) != masked(after, spans):
            problem = "bytes outside the recalculated fields changed"
        elif run.first <= rec["REPT_DT"] <= run.last:
            if (rec["MMWR_WEEK"], rec["MMWR_YEAR"]) != mmwr(rec["REPT_DT"]):
                problem = (f"{rec['REPT_DT']} has week/year {rec['MMWR_WEEK']}/"
                           f"{rec['MMWR_YEAR']}, expected {'/'.join(mmwr(rec['REPT_DT']))}")
            elif not run.stamped_in_time(rec["MORB_DW"], rec["MORB_TW"]):
                problem = f"stamp {rec['MORB_DW']} {rec['MORB_TW']} is not from the run"
        elif before != after:
            problem = "outside the range but changed"
        if problem:
            wrong += 1
            if len(reasons) < MAX_REASONS:
                reasons.append(f"{table} record {i + 1}: {problem}")
    if read != old.count:
        reasons.append(f"{table}: dbfread read {read} records, the header counts {old.count}")
    if wrong > 0:
        reasons.append(f"{table}: {wrong} of {old.count} records not as the run leaves them")
    return reasons


def log_reasons(pristine, folder, run):
    """Why the log does not hold exactly the old entries plus the run's."""
    old = RawTable(find_file(pristine, LOG, ".DBF"))
    path = find_file(folder, LOG, ".DBF")
    new = RawTable(path)
    if new.count != old.count + 1:
        return [f"SYSLOG holds {new.count} entries, the pristine copy {old.count}: "
                f"expected exactly one new entry"]
    reasons = [f"SYSLOG entry {i + 1} changed" for i in range(old.count)
               if new.record(i) != old.record(i)][:MAX_REASONS]
    entries = list(dbfread.DBF(path, char_decode_errors="replace"))
    if len(entries) != new.count:
        return reasons + [f"SYSLOG: dbfread read {len(entries)} entries of {new.count}"]
    entry = entries[-1]
    want = {"MESSAGE": LOG_MESSAGE, "PROGRAM": LOG_PROGRAM, "DETAIL1": run.range_text()}
    for field, value in want.items():
        if entry.get(field, "").strip() != value:
            reasons.append(f"SYSLOG new entry: {field} is {entry.get(field)!r}, "
                           f"expected {value!r}")
    if not run.stamped_in_time(entry["LOG_DATE"], entry["LOG_TIME"]):
        reasons.append(f"SYSLOG new entry: written at {entry['LOG_DATE']} {entry['LOG_TIME']}, "
                       f"not during the run")
    return reasons


def classify(pristine, folder, run):
    """("before" | "after" | None, reasons it is neither)."""
    before = unchanged_reasons(pristine, folder)
    if not before:
        return "before", []
    after = []
    for table in TABLES:
        after += table_reasons(pristine, folder, table, run)
    after += log_reasons(pristine, folder, run)
    if not after:
        return "after", []
    return None, ["not as before: " + "; ".join(before)] + ["not as after: " + r for r in after]
