#!/usr/bin/env python3
"""Cost of counting pages, seen from outside the collector (a benchmark: it prints figures).

    counting.py [--repeat N] [--cache DIR] SPOOLCAP

SPOOLCAP is the collector executable, or a build folder holding collector/Spoolcap.

1. Per document kind, each document sent REPEAT times (default 5), one job at a time, each
   to the queue that suits it (printer languages to a raw queue, text and images to the
   PDF printer queue). For every job: the time from the end of printing (the backend's
   last act) to the collector's record, the time from submission to the record, the CPU
   the collector spent on it (its own and that of the programs it ran and waited for) and
   the collector's peak resident memory while it handled the job. Per kind: median and
   worst. The floor is a 1-page PostScript document whose count stands in its comments.
2. A 300-page PostScript document without page comments (only an interpreter can count
   it) sent to one raw queue and, right after it, a 1-page job to another: how much later
   the small job's record comes than when it is sent alone.

Must run as root, inside its own process namespace: `unshare --pid --fork --mount-proc`.
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import corpus  # noqa: E402
import hostile  # noqa: E402
from doc import Doc  # noqa: E402
from documents import Collector, Cupsd, Job, log  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime + the children's (reaped) utime + stime, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) / HZ


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def reset_peak(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def big_postscript(path, pages=300, lines=60):
    """PAGES pages of text, no DSC page comments: only an interpreter knows the pages."""
    with open(path, "w") as f:
        f.write("%!PS-Adobe-3.0\n%%EndComments\n/Courier findfont 10 scalefont setfont\n")
        for p in range(1, pages + 1):
            for i in range(lines):
                f.write(f"40 {760 - 12 * i} moveto (page {p} line {i} of the benchmark document, "
                        f"printed to measure what counting costs) show\n")
            f.write("showpage\n")
        f.write("%%EOF\n")
    return path


class Bench:
    def __init__(self, spoolcap, work):
        self.cupsd = Cupsd(work, "Yes", extra_raw=("Raw2",))
        self.collector = Collector(work, spoolcap)
        self.collector.start(self.cupsd.socket, self.cupsd.vars.get("DBUS_SYSTEM_BUS_ADDRESS"))
        self.work = work
        self.pid = self.collector.proc.pid
        self.seen = {}
        time.sleep(1.0)

    def poll_records(self):
        now = time.monotonic()
        for key in self.collector.records():
            self.seen.setdefault(key, now)

    def send(self, doc, queue, options=()):
        job = Job(doc, queue, list(options), "gzip" if doc.gzip else "lp")
        job.sent = time.monotonic()
        job.sent_wall = time.time()
        self.cupsd.submit(job, self.work)
        return job

    def wait_record(self, job, seconds=120):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.poll_records()
            if (job.queue, job.id) in self.seen:
                return self.seen[(job.queue, job.id)]
            time.sleep(0.01)
        return None

    def printed_at(self, job):
        """Monotonic time at which the backend ended the job (it notes the wall clock)."""
        f = self.cupsd.kept / f"{job.id}.ended"
        for _ in range(200):
            if f.exists() and f.read_text().strip():
                wall = float(f.read_text())
                return job.sent + (wall - job.sent_wall)
            time.sleep(0.01)
        return None

    def one(self, doc, queue, options=()):
        """Sends the job alone and waits for its record: (after printing, after sending,
        CPU seconds, peak KiB) or None when no record came."""
        reset_peak(self.pid)
        cpu0 = cpu_seconds(self.pid)
        job = self.send(doc, queue, options)
        rec = self.wait_record(job)
        if rec is None:
            return None
        printed = self.printed_at(job)
        time.sleep(0.05)
        return (rec - printed if printed is not None else float("nan"), rec - job.sent,
                cpu_seconds(self.pid) - cpu0, peak_rss_kib(self.pid))

    def stop(self):
        self.collector.stop()
        self.cupsd.stop()


def fmt(values, unit="s"):
    values = [v for v in values if v == v]
    if not values:
        return "-"
    if unit == "s":
        return f"{statistics.median(values) * 1000:8.0f} {max(values) * 1000:8.0f}"
    return f"{statistics.median(values):8.0f} {max(values):8.0f}"


def ms(values):
    if not values:
        return "-"
    return f"{statistics.median(values) * 1000:.0f} / {max(values) * 1000:.0f} ms"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("spoolcap")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--cache")
    args = ap.parse_args()
    spoolcap = Path(args.spoolcap)
    if spoolcap.is_dir():
        spoolcap = spoolcap / "collector" / "Spoolcap"
    if not os.access(spoolcap, os.X_OK) or os.geteuid() != 0:
        log(f"needs root and a Spoolcap executable (got {spoolcap})")
        return 2
    cache = Path(args.cache or (tempfile.gettempdir() + "/olm-documents-cache"))
    cache.mkdir(parents=True, exist_ok=True)
    hostile_docs = {d.name: d for d in hostile.make(cache / "hostile", full=True)}
    corpus_docs = {d.name: d for d in corpus.collect(cache / "corpus", full=True)}
    big = cache / "bench-300-pages.ps"
    if not big.exists():
        big_postscript(big)

    def doc(name):
        return hostile_docs.get(name) or corpus_docs.get(name)

    ps = "application/postscript"
    floor = Doc("floor.ps", "floor", cache / "hostile" / "source-4.ps", ps)
    kinds = [  # (kind, document, queue, options)
        ("floor: PostScript with comments", floor, "Raw", ()),
        ("PDF, 38 pages", doc("manual.pdf"), "Raw", ()),
        ("PDF, 397 pages", doc("valgrind_manual.pdf"), "Raw", ()),
        ("PDF, damaged", doc("damaged-xref.pdf"), "Raw", ()),
        ("PostScript by groff", doc("bash.1.ps"), "Raw", ()),
        ("PostScript by pdftops", doc("bzip2-manual-pdftops.ps"), "Raw", ()),
        ("PostScript, no comments", doc("no-comments.ps"), "Raw", ()),
        ("PostScript, lying count", doc("pages-1.ps"), "Raw", ()),
        ("PostScript, 300 pages, none", Doc("bench-300-pages.ps", "ps", big, ps), "Raw", ()),
        ("PCL 5", doc("four-pages.pcl"), "Raw", ()),
        ("PCL XL", doc("six-pages.pxl"), "Raw", ()),
        ("PJL + PostScript", doc("pjl-postscript.prn"), "Raw", ()),
        ("text (licence)", doc("GPL-3"), "Pdf", ()),
        ("text, long lines", doc("long-lines.txt"), "Pdf", ()),
        ("C source", doc("stdio.h"), "Pdf", ()),
        ("HTML", doc("users-and-groups.html"), "Pdf", ()),
        ("PNG", doc("pic8.png"), "Pdf", ()),
        ("JPEG", doc("full-white-stripe.jpg"), "Pdf", ()),
        ("TIFF, 3 frames", doc("three-frames.tiff"), "Pdf", ()),
        ("gzip (IPP), text", doc("licence-ipp-gzip"), "Pdf", ()),
        ("PDF inflating to GiB", doc("inflates-to-gigabytes.pdf"), "Raw", ()),
        ("PostScript, endless loop", doc("endless-loop.ps"), "Raw", ()),
    ]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    work = Path(tempfile.mkdtemp(prefix="olm-counting."))
    os.chmod(work, 0o755)
    bench = None
    try:
        bench = Bench(spoolcap, work)
        bench.one(floor, "Raw")  # warm-up
        log(f"Counting cost, {args.repeat} jobs per kind, one at a time; times in ms (median, worst); a time")
        log("after printing below 0: the record came before the printer had finished the job")
        log(f"{'kind':<30}{'after printing':>18}{'after sending':>18}{'CPU ms':>18}{'peak KiB':>18}")
        for kind, d, queue, options in kinds:
            if d is None:
                log(f"{kind:<30} (document not on this machine)")
                continue
            n = 1 if d.bounded else args.repeat
            opts = ([("raw", None)] if d.raw_option else []) + list(options)
            results = [r for r in (bench.one(d, queue, opts) for _ in range(n)) if r]
            if not results:
                log(f"{kind:<30} no record within 120 s")
                continue
            log(f"{kind:<30}{fmt([r[0] for r in results]):>18}{fmt([r[1] for r in results]):>18}"
                f"{fmt([r[2] for r in results]):>18}{fmt([r[3] for r in results], 'k'):>18}"
                + (f"   ({len(results)} of {n} recorded)" if len(results) < n else ""))
        # The next job's record on another queue, alone and behind the 300-page document.
        small = floor
        alone = [r[0] for r in (bench.one(small, "Raw2") for _ in range(args.repeat)) if r]
        behind = []
        for _ in range(3):
            bigjob = bench.send(Doc("bench-300-pages.ps", "ps", big, ps), "Raw")
            nxt = bench.send(small, "Raw2")
            rec = bench.wait_record(nxt)
            printed = bench.printed_at(nxt)
            if rec is not None and printed is not None:
                behind.append(rec - printed)
            bench.wait_record(bigjob)
        log("")
        log(f"next job's record on another queue, from the end of its printing: alone {ms(alone)}; "
            f"behind a 300-page PostScript job {ms(behind)} (median / worst)")
        if alone and behind:
            log(f"delay added by the 300-page job: {1000 * (statistics.median(behind) - statistics.median(alone)):.0f} ms "
                f"(median), {1000 * (max(behind) - statistics.median(alone)):.0f} ms (worst)")
    finally:
        if bench:
            bench.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
