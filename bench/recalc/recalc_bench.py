"""Times the MMWR recalculation of the patch against the same job done by
SQLite on the same rows, and against recalc_bound, the least work the job
can take (see recalc_bound.cc), for each size of demo database and each range
of report dates.

For each size, range and repeat, one after another so that a busy machine
slows all three alike:
  1. the demo database is copied to a fresh folder and flushed to disk (not
     timed);
  2. morbhost runs the patch headless over the range (timed: the whole
     process, start-up and closing the tables included; its CPU time taken
     from the kernel when it is reaped), its memory sampled from
     /proc/<pid>/status every 5 ms while it runs;
  3. the changed tables are read back with `dbftool dump` and every record
     is checked: a record in the range carries the right week and year and
     today's stamp, a record outside it is untouched; `dbftool check` checks
     both bags (not timed);
  4. SQLite does the same updates on a fresh copy of its database (timed:
     the transaction, from BEGIN to the durable COMMIT);
  5. recalc_bound runs over another fresh copy (timed as morbhost, the whole
     process) and its tables are checked as in 3, except the bags: it keeps
     no index up to date.

Each range is run --repeat times and the fastest time of each side counts:
the machine is shared, and the slower runs measure the neighbours more than
the programs.  Memory is the highest seen.  The last table sums up every size.

Run through run.sh, which builds the programs and makes the demo databases.
"""

import argparse
import csv
import datetime
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import time

import sqlite_recalc

RANGES = {
    "full": (datetime.date(2000, 1, 1), datetime.date(2025, 12, 31)),
    "year": (datetime.date(2024, 1, 1), datetime.date(2024, 12, 31)),
    # Nothing in range: what start-up, opening, seeking, logging and closing
    # cost on their own.
    "empty": (datetime.date(1990, 1, 1), datetime.date(1990, 1, 2)),
}
TABLES = ("MORBREPT", "MORBUPLD")
BAGS = {"MORBREPT": "MOR01.CDX", "MORBUPLD": "MUP01.CDX"}


def keys_for(first, last):
    """The key script of one run: any key at the warning, the two dates
    typed as digits (the fields move on by themselves when full), a key at
    the count box, Esc on the form."""
    return "{ENTER}" + first.strftime("%m%d%Y") + last.strftime("%m%d%Y") + "{ENTER}{ESC}"


def fresh_copy(source, target):
    if os.path.exists(target):
        shutil.rmtree(target)
    shutil.copytree(source, target)
    os.sync()  # so the timed run's flush does not also write the copy


def read_status(pid):
    """The memory lines of /proc/<pid>/status in KiB, {} once it is gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    fields[name] = int(rest.split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return fields


class Run:
    """What one timed process took: wall seconds from start to exit, user +
    system CPU seconds, the highest memory figures seen (KiB) and what it
    printed."""

    def __init__(self, seconds, cpu, memory, output):
        self.seconds = seconds
        self.cpu = cpu
        self.memory = memory
        self.output = output


def run_timed(command):
    """Runs `command` to its end, sampling its memory; returns a Run.
    Raises when it fails."""
    peak = {"RssAnon": 0, "RssFile": 0, "VmHWM": 0}
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    while True:
        status = read_status(process.pid)
        for name in peak:
            peak[name] = max(peak[name], status.get(name, 0))
        # Reaped here, so the last sample above is the final high-water
        # mark.  (wait4's ru_maxrss is no use: it counts the interpreter's
        # pages the child had between fork and exec.  Its CPU times are
        # the child's own, the few instructions before exec aside.)
        pid, code, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            break
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(code)
    out, err = process.communicate()
    if process.returncode != 0:
        raise RuntimeError(f"{os.path.basename(command[0])} exited with {process.returncode}: "
                           f"{err.decode()}")
    return Run(seconds, usage.ru_utime + usage.ru_stime, peak, out.decode())


def run_morbhost(bin_dir, data_dir, first, last):
    """Runs the patch over [first, last]."""
    return run_timed([os.path.join(bin_dir, "morbhost"), "--headless", "--data", data_dir,
                      "--keys", keys_for(first, last)])


BOUND_TOTAL = re.compile(r"^(\d+) records in ([0-9.]+) s$", re.MULTILINE)


def run_bound(bin_dir, data_dir, first, last):
    """Runs recalc_bound over [first, last]; returns (Run, records it says
    it did, seconds it timed itself)."""
    run = run_timed([os.path.join(bin_dir, "recalc_bound"), data_dir,
                     first.strftime("%Y%m%d"), last.strftime("%Y%m%d")])
    total = BOUND_TOTAL.search(run.output)
    if not total:
        raise RuntimeError(f"recalc_bound printed no total: {run.output!r}")
    return run, int(total.group(1)), float(total.group(2))


def check_tables(bin_dir, data_dir, first, last, stamp_dates, check_bags):
    """Reads both tables back with dbftool and returns the number of records
    in the range; raises on any record with a wrong week, year or stamp."""
    in_range = 0
    dbftool = os.path.join(bin_dir, "dbftool")
    for table in TABLES:
        path = os.path.join(data_dir, table + ".DBF")
        dump = subprocess.run([dbftool, "dump", path, "--csv"], check=True,
                              capture_output=True, text=True).stdout
        for row in csv.DictReader(io.StringIO(dump)):
            rept = datetime.date.fromisoformat(row["REPT_DT"])
            stamped = row["MORB_DW"] in stamp_dates
            if first <= rept <= last:
                in_range += 1
                week, year = sqlite_recalc.mmwr_week_of(rept)
                if not stamped or row["MMWR_WEEK"] != f"{week:02d}" or row["MMWR_YEAR"] != str(year):
                    raise RuntimeError(f"{table} record {row['RECNO']} not recalculated: {row}")
            elif stamped:
                raise RuntimeError(f"{table} record {row['RECNO']} outside the range changed: {row}")
        if check_bags:
            subprocess.run([dbftool, "check", path, os.path.join(data_dir, BAGS[table])],
                           check=True, capture_output=True)
    return in_range


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def seconds(times):
    """The fastest of the times, then all of them in brackets when there are
    several."""
    best = f"{min(times):.3f}"
    if len(times) > 1:
        best += " [" + " ".join(f"{t:.3f}" for t in times) + "]"
    return best


def report_records(demo):
    """The number of records MORBREPT.DBF's header counts: the size of a
    demo database."""
    with open(os.path.join(demo, "MORBREPT.DBF"), "rb") as f:
        return struct.unpack_from("<I", f.read(8), 4)[0]


def sqlite_template(demo, work):
    """The SQLite database made from the demo's rows, made again when the
    tables are newer than it."""
    template = os.path.join(work, f"template-{os.path.basename(os.path.normpath(demo))}.sqlite")
    newest_table = max(os.path.getmtime(os.path.join(demo, t + ".DBF")) for t in TABLES)
    if not os.path.exists(template) or os.path.getmtime(template) < newest_table:
        print(f"loading {demo} into SQLite...", flush=True)
        rows = sqlite_recalc.build_database(demo, template)
        print(f"  {rows} rows", flush=True)
    return template


class RangeResult:
    """Every run of the three sides over one range of one size."""

    def __init__(self, name, first, last):
        self.name, self.first, self.last = name, first, last
        self.records = 0
        self.ours = []    # Run
        self.lite = []    # seconds
        self.bound = []   # Run
        self.bound_own = []  # seconds recalc_bound timed itself

    def rate(self, times):
        return self.records / min(times)

    def ours_rate(self):
        return self.rate([r.seconds for r in self.ours])

    def ratio(self):
        """Our rate over SQLite's, None when the range holds no record."""
        if not self.records:
            return None
        return self.ours_rate() / self.rate(self.lite)

    def bound_rate(self):
        return self.rate([r.seconds for r in self.bound])

    @staticmethod
    def cpu(runs):
        """The least CPU time of the runs, in seconds."""
        return min(r.cpu for r in runs)

    def cpu_per_record_us(self, runs):
        """The least CPU time of the runs per record in range, in µs."""
        return self.cpu(runs) / self.records * 1e6

    def memory(self):
        """The highest of each memory figure over our runs."""
        return {k: max(r.memory[k] for r in self.ours) for k in self.ours[0].memory}


def run_range(args, demo, template, name):
    """Runs the three sides over one range of one demo database, --repeat
    times, interleaved; checks every result.  Returns a RangeResult."""
    first, last = RANGES[name]
    result = RangeResult(name, first, last)
    data = os.path.join(args.work, "data")
    for _ in range(args.repeat):
        fresh_copy(demo, data)
        before = datetime.date.today()
        ours = run_morbhost(args.bin, data, first, last)
        stamps = {before.isoformat(), datetime.date.today().isoformat()}
        records = check_tables(args.bin, data, first, last, stamps, not args.no_bag_check)

        lite_s, lite_rows = sqlite_recalc.timed_update(
            template, os.path.join(args.work, "run.sqlite"), first.isoformat(),
            last.isoformat())
        if lite_rows != records:
            raise RuntimeError(f"SQLite updated {lite_rows} rows, the range holds {records}")

        fresh_copy(demo, data)
        before = datetime.date.today()
        bound, bound_rows, bound_own = run_bound(args.bin, data, first, last)
        stamps = {before.isoformat(), datetime.date.today().isoformat()}
        checked = check_tables(args.bin, data, first, last, stamps, False)
        if bound_rows != records or checked != records:
            raise RuntimeError(f"recalc_bound did {bound_rows} records ({checked} checked), "
                               f"the range holds {records}")

        result.records = records
        result.ours.append(ours)
        result.lite.append(lite_s)
        result.bound.append(bound)
        result.bound_own.append(bound_own)
        print(f"{name}: {records} records, morbhost {ours.seconds:.3f} s "
              f"(CPU {ours.cpu:.3f} s), SQLite {lite_s:.3f} s, bound {bound.seconds:.3f} s",
              flush=True)
    return result


def print_size(size, results):
    """Every figure of one size, range by range."""
    print()
    print(f"{size:,} report records")
    print(f"{'range':<6} {'dates':<23} {'records':>9} {'morbhost rec/s':>15} "
          f"{'SQLite rec/s':>13} {'ratio':>6} {'bound rec/s':>12}")
    for r in results:
        if r.records:
            rates = (f"{r.ours_rate():>15,.0f} {r.rate(r.lite):>13,.0f} {r.ratio():6.2f} "
                     f"{r.bound_rate():>12,.0f}")
        else:
            rates = f"{'-':>15} {'-':>13} {'-':>6} {'-':>12}"
        print(f"{r.name:<6} {r.first} - {r.last} {r.records:>9} {rates}")
        print(f"{'':<6} seconds: morbhost {seconds([x.seconds for x in r.ours])} "
              f"(whole process), SQLite {seconds(r.lite)} (transaction), "
              f"bound {seconds([x.seconds for x in r.bound])} (whole process; "
              f"{seconds(r.bound_own)} by its own clock)")
        for side, runs in (("morbhost", r.ours), ("bound", r.bound)):
            per_record = f", {r.cpu_per_record_us(runs):.2f} µs per record" if r.records else ""
            print(f"{'':<6} {side} CPU (user+sys): {r.cpu(runs):.3f} s{per_record}")
        memory = r.memory()
        print(f"{'':<6} morbhost memory: peak resident {mib(memory['VmHWM'])}, "
              f"anonymous (private) {mib(memory['RssAnon'])}, "
              f"file-backed {mib(memory['RssFile'])} (sampled peaks)")


def print_summary(sizes):
    """The table over every size: the full range's rates, both ratios to
    SQLite, our CPU per record and the bound; then our private memory."""
    def cell(results, name, show):
        r = results.get(name)
        return show(r) if r is not None and r.records else "-"

    print()
    print("| report records | full range | ratio to SQLite | one year, ratio "
          "| CPU per record | lower bound |")
    print("|---|---|---|---|---|---|")
    for size, results in sizes:
        print(f"| {size:,} "
              f"| {cell(results, 'full', lambda r: f'{r.ours_rate():,.0f}/s')} "
              f"| {cell(results, 'full', lambda r: f'{r.ratio():.2f}')} "
              f"| {cell(results, 'year', lambda r: f'{r.ratio():.2f}')} "
              f"| {cell(results, 'full', lambda r: f'{r.cpu_per_record_us(r.ours):.2f} µs')} "
              f"| {cell(results, 'full', lambda r: f'{r.bound_rate():,.0f}/s')} |")
    names = [n for n in RANGES if any(n in results for _, results in sizes)]
    print()
    print("morbhost private memory (RssAnon, highest sampled):")
    print("| report records | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for size, results in sizes:
        print(f"| {size:,} | " + " | ".join(
            mib(results[n].memory()["RssAnon"]) if n in results else "-" for n in names) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True,
                        help="folder of morbhost, dbftool and recalc_bound")
    parser.add_argument("--demo", required=True, action="append",
                        help="a demo database (left unchanged); give one per size")
    parser.add_argument("--work", required=True, help="scratch folder for the copies")
    parser.add_argument("--ranges", default="full,year,empty",
                        help="comma-separated, of: " + ", ".join(RANGES))
    parser.add_argument("--repeat", type=int, default=3,
                        help="runs of each side per range; the fastest counts")
    parser.add_argument("--no-bag-check", action="store_true",
                        help="skip `dbftool check` of the bags after each run of the patch")
    args = parser.parse_args()
    names = args.ranges.split(",")
    for name in names:
        if name not in RANGES:
            parser.error(f"no range {name!r}; the ranges are " + ", ".join(RANGES))
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")

    os.makedirs(args.work, exist_ok=True)
    sqlite_recalc.check_mmwr_sql(datetime.date(1999, 12, 1), datetime.date(2026, 1, 31))
    sizes = []
    for demo in args.demo:
        size = report_records(demo)
        template = sqlite_template(demo, args.work)
        print(f"== {size:,} report records ({demo})", flush=True)
        results = {name: run_range(args, demo, template, name) for name in names}
        print_size(size, results.values())
        sizes.append((size, results))
    print_summary(sizes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
