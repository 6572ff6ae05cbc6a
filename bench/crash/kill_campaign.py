"""The kill -9 campaign: kills the patch at random moments of a full-range run
(spread over the whole run, and over its commit) and checks that every table
ends either untouched or fully recalculated.

See README.md in this folder.  Run with /usr/bin/python3 (it needs Debian's
python3-dbfread).  Exit status 0 when every trial passed, 1 on any failure,
2 when the campaign could not run.
"""

import argparse
import datetime
import os
import random
import shutil
import signal
import subprocess
import sys
import time

import outcome

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FIRST, LAST = datetime.date(2000, 1, 1), datetime.date(2025, 12, 31)
KEYS = "{ENTER}" + FIRST.strftime("%m%d%Y") + LAST.strftime("%m%d%Y") + "{ENTER}{ESC}"
JOURNAL = "TRANSACT.JNL"


def restore(pristine, data):
    if os.path.exists(data):
        shutil.rmtree(data)
    shutil.copytree(pristine, data)


def start_run(bin_dir, data):
    """Starts morbhost over the full range; returns (process, start time)."""
    command = [os.path.join(bin_dir, "morbhost"), "--headless", "--data", data, "--keys", KEYS]
    started = datetime.datetime.now()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    return process, started


def has_journal(data):
    return outcome.find_file(data, JOURNAL[:-4], JOURNAL[-4:]) is not None


def table_path(data, name):
    """The table's file, or the name it should have when it is gone (for
    dbftool to report)."""
    return outcome.find_file(data, name, ".DBF") or os.path.join(data, name + ".DBF")


def check_folder(bin_dir, data):
    """Runs `dbftool check` on both tables with their bags (the first also
    recovers the folder) and on the log.  Returns (every check passed, a
    "recovered:" line was printed, output)."""
    passed, recovered, output = True, False, []
    targets = [[table_path(data, table), os.path.join(data, bag)]
               for table, bag in zip(outcome.TABLES, outcome.BAGS)]
    targets.append([table_path(data, outcome.LOG)])
    for files in targets:
        r = subprocess.run([os.path.join(bin_dir, "dbftool"), "check"] + files,
                           capture_output=True, text=True)
        text = r.stdout + r.stderr
        names = " ".join(os.path.basename(f) for f in files)
        output.append(f"$ dbftool check {names} -> {r.returncode}\n{text}")
        passed = passed and r.returncode == 0
        recovered = recovered or any(line.startswith("recovered:") for line in text.splitlines())
    return passed, recovered, "".join(output)


def judge(args, data, run):
    """Recovers and checks the folder after a run.  Returns a dict."""
    result = {"journal_left": has_journal(data)}
    passed, recovered, output = check_folder(args.bin, data)
    result.update(check_passed=passed, recovered=recovered, check_output=output)
    result["journal_after"] = has_journal(data)
    try:
        state, reasons = outcome.classify(args.pristine, data, run)
    except Exception as e:  # an unreadable table is a failure of the trial, not of the script
        state, reasons = None, [f"the tables could not be read: {type(e).__name__}: {e}"]
    problems = list(reasons)
    if not passed:
        problems.insert(0, "dbftool check failed:\n" + output)
    if result["journal_after"]:
        problems.insert(0, f"{JOURNAL} is still there after recovery")
    result.update(state=state, problems=problems)
    return result


def log_size(data):
    try:
        return os.path.getsize(outcome.find_file(data, outcome.LOG, ".DBF"))
    except (OSError, TypeError):
        return -1


def watch_log(process, data):
    """Waits until the log file grows (the run's entry is being written out
    in its commit) or the process ends; returns the seconds waited."""
    t0 = time.monotonic()
    start = log_size(data)
    while process.poll() is None and log_size(data) == start:
        time.sleep(0.0002)
    return time.monotonic() - t0


def measure(args):
    """Uninterrupted runs: the duration of each and the time from the log
    file growing to the end, and proof that the checks accept their result."""
    times, tails = [], []
    for _ in range(args.measure_runs):
        restore(args.pristine, args.data)
        process, started = start_run(args.bin, args.data)
        t0 = time.monotonic()
        logged = watch_log(process, args.data)
        _, err = process.communicate()
        times.append(time.monotonic() - t0)
        tails.append(times[-1] - logged)
        if process.returncode != 0:
            raise SystemExit(f"the uninterrupted run failed ({process.returncode}): "
                             f"{err.decode()}")
        result = judge(args, args.data,
                       outcome.Run(FIRST, LAST, started, datetime.datetime.now()))
        if result["state"] != "after" or result["problems"]:
            raise SystemExit("the uninterrupted run is not judged complete:\n" +
                             "\n".join(result["problems"]))
    return times, tails


def moments(duration, tail, trials, end_share, rnd):
    """Kill moments: ("start", seconds after the start) spread evenly over
    the whole run (one at a random point of each equal slice), and ("log",
    seconds after the log file grew) spread the same way over the time from
    there to the end: the entry being written, the commit point, the close.
    The log trials follow the run itself, since whole runs vary by far more
    than that last stretch lasts."""
    late = round(trials * end_share)
    early = trials - late
    out = [("start", duration * (i + rnd.random()) / early) for i in range(early)]
    out += [("log", tail * (i + rnd.random()) / late) for i in range(late)]
    rnd.shuffle(out)  # so that a busy spell of the machine hits no one part of the run
    return out


def trial(args, moment):
    restore(args.pristine, args.data)
    process, started = start_run(args.bin, args.data)
    anchor, delay = moment
    if anchor == "log":
        watch_log(process, args.data)
    time.sleep(delay)
    if process.poll() is None:
        process.send_signal(signal.SIGKILL)
    process.communicate()
    killed = process.returncode == -signal.SIGKILL
    result = judge(args, args.data, outcome.Run(FIRST, LAST, started, datetime.datetime.now()))
    if not killed and process.returncode != 0:
        result["problems"].insert(0, f"morbhost exited with {process.returncode}")
    result["killed"] = killed
    return result


def make_pristine(args):
    marker = os.path.join(args.pristine, ".complete")
    if os.path.exists(marker):
        return
    if os.path.exists(args.pristine):
        shutil.rmtree(args.pristine)
    subprocess.run([os.path.join(args.bin, "dbftool"), "create-demo", args.pristine,
                    "--records", str(args.records), "--seed", str(args.seed)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open(marker, "w").close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--records", type=int, default=240000, help="report records of the demo")
    parser.add_argument("--seed", type=int, default=1, help="seed of the demo database")
    parser.add_argument("--trials", type=int, default=30)
    parser.add_argument("--end-share", type=float, default=0.25,
                        help="share of the trials killed after the log file grew")
    parser.add_argument("--measure-runs", type=int, default=3,
                        help="uninterrupted runs that measure the run's duration (median)")
    parser.add_argument("--moment-seed", type=int, default=None,
                        help="seed of the kill moments (default: random, printed)")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"),
                        help="folder of morbhost and dbftool")
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                       "morb_crash"))
    parser.add_argument("--keep-failures", action="store_true",
                        help="keep the folder of each failed trial for a post-mortem")
    args = parser.parse_args()
    if args.trials < 1 or args.measure_runs < 1 or not 0 <= args.end_share <= 1:
        parser.error("--trials and --measure-runs must be at least 1, --end-share within 0..1")
    for program in ("morbhost", "dbftool"):
        if not os.access(os.path.join(args.bin, program), os.X_OK):
            print(f"kill_campaign: no {program} in {args.bin} (build it, or give --bin)",
                  file=sys.stderr)
            return 2
    args.pristine = os.path.join(args.work, f"pristine-{args.records}-{args.seed}")
    args.data = os.path.join(args.work, "data")
    os.makedirs(args.work, exist_ok=True)
    make_pristine(args)

    times, tails = measure(args)
    # The median: the first run after the copy is often slower than the rest.
    duration = sorted(times)[len(times) // 2]
    tail = max(tails)
    seed = args.moment_seed if args.moment_seed is not None else random.randrange(1 << 30)
    print(f"demo: {args.records} report records (seed {args.seed}); uninterrupted runs took "
          f"{' '.join(f'{t:.3f}' for t in times)} s (median {duration:.3f} s), of which "
          f"{' '.join(f'{1000 * t:.1f}' for t in tails)} ms after the log file grew; "
          f"kill moments seed {seed}", flush=True)

    counts = {"before": 0, "after": 0, "neither": 0, "recovered": 0, "killed": 0,
              "journal_left": 0, "failures": 0}
    for n, moment in enumerate(moments(duration, tail, args.trials, args.end_share,
                                       random.Random(seed)), 1):
        r = trial(args, moment)
        state = r["state"] or "neither"
        counts[state] += 1
        for key in ("recovered", "killed", "journal_left"):
            counts[key] += bool(r[key])
        failed = bool(r["problems"])
        counts["failures"] += failed
        anchor, delay = moment
        when = (f"{delay:6.3f} s ({100 * delay / duration:5.1f}%) after the start"
                if anchor == "start" else
                f"{1000 * delay:6.1f} ms after the log grew ({100 * delay / tail:5.1f}%)")
        print(f"trial {n:3d}: kill {when}, "
              f"{'killed' if r['killed'] else 'had finished'}, "
              f"journal {'left' if r['journal_left'] else 'none'}, "
              f"{'recovered' if r['recovered'] else 'no recovery'}: {state}"
              f"{'  FAILED' if failed else ''}", flush=True)
        for line in r["problems"]:
            print("    " + line.replace("\n", "\n    "))
        if failed and args.keep_failures:
            kept = os.path.join(args.work, f"failed-{n}")
            if os.path.exists(kept):
                shutil.rmtree(kept)
            shutil.copytree(args.data, kept)
            print(f"    folder kept in {kept}")

    print()
    print(f"trials {args.trials} ({counts['killed']} killed while running, "
          f"{args.trials - counts['killed']} had finished)")
    print(f"before-state outcomes (nothing changed): {counts['before']}")
    print(f"after-state outcomes (all changed):      {counts['after']}")
    print(f"neither:                                 {counts['neither']}")
    print(f"recoveries (\"recovered:\" printed):       {counts['recovered']} "
          f"(journal left by the kill: {counts['journal_left']})")
    print(f"failures:                                {counts['failures']}")
    return 1 if counts["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
