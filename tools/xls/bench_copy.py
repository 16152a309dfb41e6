#!/usr/bin/python3
"""Copies one workbook through our engine (kpi-xls copy) and through LibreOffice
(soffice --headless --convert-to xls, a private profile made warm by one conversion before the
rounds), the two taken in turn in each round, and prints the median and the range of each one's
elapsed time and peak memory (the largest resident set of the process and its children), and
how many times faster and smaller our copy is, by the medians.

Usage: bench_copy.py KPI_XLS IN.xls [ROUNDS]     (ROUNDS: 5 when left out)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def measured(args, env=None):
    """(elapsed seconds, peak resident set in MB) of one run of args, which must succeed."""
    start = time.monotonic()
    child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError("%s: exit %d" % (" ".join(args), child.returncode))
    return elapsed, usage.ru_maxrss / 1024


def summary(name, runs):
    times = [t for t, _ in runs]
    peaks = [m for _, m in runs]
    print("%-10s time median %.3f s (%.3f-%.3f), peak memory median %.0f MB (%.0f-%.0f)"
          % (name, statistics.median(times), min(times), max(times),
             statistics.median(peaks), min(peaks), max(peaks)))
    return statistics.median(times), statistics.median(peaks)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write("usage: bench_copy.py KPI_XLS IN.xls [ROUNDS]\n")
        return 2
    program, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) == 4 else 5
    work = tempfile.mkdtemp(prefix="kpi-bench-copy-")
    try:
        # The office converts IN into a folder of its own, under IN's name.
        office_in = os.path.join(work, "in")
        os.makedirs(office_in)
        shutil.copy(source, os.path.join(office_in, "book.xls"))
        office = ["soffice", "--headless", "--norestore", "--nologo", "--nolockcheck",
                  "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                  "--convert-to", "xls:MS Excel 97", "--outdir", os.path.join(work, "out"),
                  os.path.join(office_in, "book.xls")]
        env = dict(os.environ, LC_ALL="C.UTF-8")
        measured(office, env)  # the profile made once
        ours, theirs = [], []
        for _ in range(rounds):
            ours.append(measured([program, "copy", source, os.path.join(work, "copy.xls")]))
            theirs.append(measured(office, env))
        our_time, our_peak = summary("kpi-xls", ours)
        office_time, office_peak = summary("soffice", theirs)
        print("kpi-xls is %.1f times faster and takes %.1f times less memory" % (office_time / our_time, office_peak / our_peak))
    except (OSError, RuntimeError) as e:
        sys.stderr.write("bench_copy: %s\n" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
