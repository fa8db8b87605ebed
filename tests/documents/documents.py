#!/usr/bin/env python3
"""Documents through real queues, each record of the collector compared with what printed.

    documents.py [--set subset|hostile|corpus|full] [--cache DIR] [--job-files Yes|No]
                 [--list] SPOOLCAP

SPOOLCAP is the collector executable, or a build folder holding collector/Spoolcap.

A private cupsd gets three queues whose backend ("keep") stores what the queue's filters
made of each job, with the copies it was asked to make:
  Drv  a PostScript printer (the generic PostScript PPD of CUPS' sample drivers),
  Pdf  a PDF printer (the generic PDF printer PPD of cups-filters),
  Raw  a raw queue (no filters: the printer gets the document as it was sent).
The documents are odd and hostile ones made by hostile.py and real ones from Debian's own
packages (corpus.py), sent with lp, and with ipptool where the document travels
gzip-compressed. The collector watches the queues; when every job has ended and has its
record, each record's pages (field 11, pages x copies) are compared with the reference:

  Drv  pages of the PostScript the queue sent to the printer, as Ghostscript runs it,
       times the copies the printer was asked for (the cross-check: the filters' own
       count in the page log);
  Pdf  pages of the PDF the queue sent to the printer (the filters have laid out the
       copies in it already), as pdfinfo reads it;
  Raw  pages of the bytes the printer got, by the reference interpreter of their language
       (Ghostscript for PostScript, pdfinfo for PDF, the source document's pages for PCL
       made from it), times the copies.

A record is exact when its pages equal the reference, not known when the collector said
so (field 9 "olm-pages=unknown", or no marker and 0 pages), off otherwise. A document
whose reference cannot be had (an endless PostScript loop) or that may not be countable
within a counter's bounds (a PDF that inflates to gigabytes) passes as exact or not known.
The run passes when every job has exactly one record and every record passes.

Must run as root (cupsd needs it), inside its own process namespace when other collectors
may be about: `unshare --pid --fork --mount-proc documents.py ...`.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
SRC = HERE.parent.parent
sys.path.insert(0, str(HERE))

import corpus  # noqa: E402
import hostile  # noqa: E402
import reference  # noqa: E402

PRIVATE_CUPSD = SRC / "tests" / "cups" / "private-cupsd.sh"

KEEP_BACKEND = r"""#!/bin/sh
# keep: stores what the queue's filters made of each job, and the copies it was asked for.
if [ $# -eq 0 ]; then
    echo 'direct keep "Unknown" "Test sink that keeps each job"'
    exit 0
fi
out=@KEPT@/$1
# CUPS' own backends make the copies themselves only when they are given the file (no
# filter ran); fed by a filter, they send what it made once.
if [ $# -ge 6 ]; then cat "$6" >"$out.part"; echo file >"$out.input"; else cat >"$out.part"; echo filter >"$out.input"; fi
printf '%s\n' "$4" >"$out.copies"
mv "$out.part" "$out.data"
date +%s.%N >"$out.ended"
exit 0
"""

IPPTOOL_GZIP = """{
    NAME "Print a document gzip-compressed"
    OPERATION Print-Job
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR name requesting-user-name root
    ATTR name job-name $title
    ATTR mimeMediaType document-format $format
    ATTR keyword compression gzip
    GROUP job-attributes-tag
    ATTR integer copies $copies
    COMPRESSION gzip
    FILE $filename
    STATUS successful-ok
    DISPLAY job-id
}
"""


IPPTOOL_JOBS = """{
    NAME "Every job and its state"
    OPERATION Get-Jobs
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR name requesting-user-name root
    ATTR keyword which-jobs all
    ATTR keyword requested-attributes job-id,job-state
    STATUS successful-ok
    DISPLAY job-id
    DISPLAY job-state
}
"""
OPEN = {"pending", "pending-held", "processing"}
ENDED = {"completed", "canceled", "aborted"}


def log(*args):
    print(*args, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


class Job:
    def __init__(self, doc, queue, options, via="lp"):
        self.doc = doc
        self.queue = queue
        self.options = options  # list of (name, value)
        self.via = via
        self.id = None
        self.state = None
        self.reference = None  # pages the queue printed (None: cannot be had)
        self.filters = None  # the filters' own count from the page log
        self.record = None  # fields of the collector's record
        self.verdict = None

    def copies(self):
        for name, value in self.options:
            if name == "copies":
                return int(value)
        return 1

    def label(self):
        opts = " ".join(f"{n}={v}" if v is not None else n for n, v in self.options)
        if self.via != "lp":
            opts = (opts + " " + self.via).strip()
        return f"{self.doc.name} on {self.queue}" + (f" ({opts})" if opts else "")


class Cupsd:
    """A private cupsd with the Drv, Pdf and Raw queues."""

    def __init__(self, work, job_files, extra_raw=()):
        self.dir = work / "cups"
        env = dict(os.environ, PRIVATE_CUPSD_JOB_FILES=job_files)
        out = run(["bash", str(PRIVATE_CUPSD), "start", str(self.dir)], env=env).stdout
        self.vars = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        self.socket = self.vars["CUPSD_SOCKET"]
        self.port = self.vars["CUPSD_PORT"]
        self.kept = self.dir / "kept"
        self.kept.mkdir()
        os.chmod(self.kept, 0o1777)
        backend = self.dir / "bin" / "backend" / "keep"
        backend.write_text(KEEP_BACKEND.replace("@KEPT@", str(self.kept)))
        os.chmod(backend, 0o755)
        # The generic PostScript printer of CUPS' sample drivers, compiled by ppdc.
        ppd = work / "ppd"
        run(["ppdc", "-d", str(ppd), "/usr/share/cups/drv/sample.drv"])
        self.lpadmin("Drv", "-P", str(ppd / "generic.ppd"))
        self.lpadmin("Pdf", "-P", "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd")
        self.lpadmin("Raw")
        for queue in extra_raw:
            self.lpadmin(queue)

    def lpadmin(self, queue, *driver):
        # A job whose filters fail ends (aborted) instead of stopping the queue with it.
        run(["lpadmin", "-h", self.socket, "-p", queue, "-E", "-v", "keep:/", "-o", "printer-error-policy=abort-job",
             *driver])

    def stop(self):
        subprocess.run(["bash", str(PRIVATE_CUPSD), "stop", str(self.dir)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def submit(self, job, work):
        if job.via == "gzip":
            test = work / "print-gzip.test"
            if not test.exists():
                test.write_text(IPPTOOL_GZIP)
            out = run(["ipptool", "-d", f"title={job.doc.name}", "-d", f"format={job.doc.mime}",
                       "-d", f"copies={job.copies()}", "-f", str(job.doc.path),
                       f"ipp://127.0.0.1:{self.port}/printers/{job.queue}", str(test)]).stdout
            m = re.search(r"^\s*job-id\s*(?:\(integer\))?\s*=\s*(\d+)", out, re.M) or \
                re.search(r"^\s*(\d+)\s*$", out, re.M)
        else:
            cmd = ["lp", "-h", self.socket, "-d", job.queue, "-t", job.doc.name]
            for name, value in job.options:
                if name == "copies":
                    cmd += ["-n", value]
                else:
                    cmd += ["-o", f"{name}={value}" if value is not None else name]
            out = run(cmd + [str(job.doc.path)]).stdout
            m = re.search(rf"request id is {job.queue}-(\d+)", out)
        if not m:
            raise RuntimeError(f"no job id for {job.label()}: {out!r}")
        job.id = int(m.group(1))

    def job_states(self):
        """State of every job cupsd knows: id -> 'pending', 'processing', 'completed', ... ."""
        test = self.dir / "get-jobs.test"
        if not test.exists():
            test.write_text(IPPTOOL_JOBS)
        r = subprocess.run(["ipptool", "-c", f"ipp://127.0.0.1:{self.port}/", str(test)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        states = {}
        for line in r.stdout.splitlines()[1:]:
            f = line.split(",")
            if len(f) == 2 and f[0].isdigit():
                states[int(f[0])] = f[1]
        return states

    def cancel(self, job_id):
        subprocess.run(["cancel", "-h", self.socket, str(job_id)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def page_log(self):
        """The filters' count per job: job id -> pages (the 'total' lines of the page log)."""
        counts = {}
        path = self.dir / "log" / "page_log"
        if path.exists():
            for line in path.read_text(errors="replace").splitlines():
                f = line.split()
                if len(f) >= 7 and f[5] == "total":
                    counts[int(f[2])] = int(f[6])
        return counts


class Collector:
    def __init__(self, work, spoolcap):
        self.app = work / "app"
        (self.app / "bin" / "x64").mkdir(parents=True)
        (self.app / "jobs").mkdir()
        exe = self.app / "bin" / "x64" / "Spoolcap"
        shutil.copy2(spoolcap, exe)
        # Helper programs that the collector runs from its own folder come along.
        for helper in Path(spoolcap).parent.iterdir():
            if helper.is_file() and os.access(helper, os.X_OK) and helper.name != "Spoolcap" \
                    and "." not in helper.name:
                shutil.copy2(helper, exe.parent / helper.name)
        self.spool = self.app / "jobs" / "spoolcap.spq"
        self.console = open(work / "spoolcap.console", "wb")
        self.proc = None
        self.exe = exe

    def start(self, socket, bus=None):
        # The collector hears cupsd's job signals on the private cupsd's bus, as it does on
        # the system bus of a print server; without it, it would only look every few seconds.
        env = dict(os.environ, CUPS_SERVER=socket)
        if bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = bus
        self.proc = subprocess.Popen([str(self.exe)], stdin=subprocess.PIPE, stdout=self.console,
                                     stderr=subprocess.STDOUT, env=env)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.console.close()

    def records(self):
        """(queue, job id) -> list of records (each the list of its 19 fields)."""
        found = {}
        if self.spool.exists():
            for line in self.spool.read_bytes().decode("utf-8", "replace").split("\r\n"):
                f = line.split("|")
                if len(f) >= 20 and f[0].isdigit():
                    found.setdefault((f[1], int(f[0])), []).append(f[:19])
        return found


def wait_for(condition, seconds, step=0.25):
    end = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(step)


def judge(job):
    """exact / off / unknown / missing / doubled for one job."""
    recs = job.record
    if not recs:
        return "missing"
    if len(recs) > 1:
        return "doubled"
    rec = recs[0]
    pages = int(rec[10]) if rec[10].isdigit() else -1
    marker = rec[8]
    unknown = marker == "olm-pages=unknown" or (not marker.startswith("olm-pages=") and pages == 0
                                                   and job.reference != 0)
    if job.reference is None:
        return "unknown" if unknown else "off"  # no reference: only "not known" is right
    if pages == job.reference and not unknown:
        return "exact"
    return "unknown" if unknown else "off"


def passes(job):
    if job.verdict == "exact":
        return True
    return job.verdict == "unknown" and (job.reference is None or job.doc.bounded)


def print_table(jobs):
    kinds = sorted({j.doc.kind for j in jobs})
    log("")
    log(f"{'kind':<22}{'jobs':>6}{'exact':>7}{'off':>6}{'not known':>11}{'no record':>11}{'twice':>7}")
    total = {"jobs": 0, "exact": 0, "off": 0, "unknown": 0, "missing": 0, "doubled": 0}
    for kind in kinds:
        row = [j for j in jobs if j.doc.kind == kind]
        c = {v: sum(1 for j in row if j.verdict == v) for v in ("exact", "off", "unknown", "missing", "doubled")}
        total["jobs"] += len(row)
        for k, v in c.items():
            total[k] += v
        log(f"{kind:<22}{len(row):>6}{c['exact']:>7}{c['off']:>6}{c['unknown']:>11}{c['missing']:>11}{c['doubled']:>7}")
    log(f"{'all':<22}{total['jobs']:>6}{total['exact']:>7}{total['off']:>6}{total['unknown']:>11}"
        f"{total['missing']:>11}{total['doubled']:>7}")
    log("")
    for q in ("Drv", "Pdf", "Raw"):
        row = [j for j in jobs if j.queue == q]
        if row:
            log(f"queue {q}: {len(row)} jobs, {sum(1 for j in row if j.verdict == 'exact')} exact")


def fields(rec):
    return f"pages {rec[10]}, {rec[8]}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("spoolcap", nargs="?", help="Spoolcap executable or build folder")
    ap.add_argument("--set", default="subset", choices=["subset", "hostile", "corpus", "full"])
    ap.add_argument("--cache", help="folder for the generated documents (kept between runs)")
    ap.add_argument("--job-files", default="Yes", choices=["Yes", "No"],
                    help="cupsd's PreserveJobFiles (No: documents deleted when their job ends)")
    ap.add_argument("--keep-work", action="store_true", help="leave the work folder (logs, printed output)")
    ap.add_argument("--only", help="only the documents whose name matches this regular expression")
    ap.add_argument("--list", action="store_true", help="only list the jobs and their documents")
    args = ap.parse_args()

    cache = Path(args.cache or (tempfile.gettempdir() + "/olm-documents-cache"))
    cache.mkdir(parents=True, exist_ok=True)
    docs = []
    if args.set in ("subset", "hostile", "full"):
        docs += hostile.make(cache / "hostile", full=args.set != "subset")
    if args.set in ("subset", "corpus", "full"):
        docs += corpus.collect(cache / "corpus", full=args.set != "subset")
    if args.only:
        docs = [d for d in docs if re.search(args.only, d.name)]
    jobs = []
    for doc in docs:
        for queue, options, via in doc.jobs(full=args.set != "subset"):
            jobs.append(Job(doc, queue, options, via))
    if args.list:
        for j in jobs:
            log(f"{j.doc.kind:<16} {j.label()}")
        log(f"{len(jobs)} jobs of {len(docs)} documents")
        return 0

    if not args.spoolcap:
        ap.error("SPOOLCAP is needed")
    spoolcap = Path(args.spoolcap)
    if spoolcap.is_dir():
        spoolcap = spoolcap / "collector" / "Spoolcap"
    if not os.access(spoolcap, os.X_OK):
        log(f"no Spoolcap at {spoolcap}")
        return 2
    if os.geteuid() != 0:
        log("must run as root (cupsd needs it)")
        return 2

    work = Path(tempfile.mkdtemp(prefix="olm-documents."))
    os.chmod(work, 0o755)
    cupsd = collector = None
    stop_now = []

    def on_signal(signum, _frame):
        stop_now.append(signum)
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    try:
        cupsd = Cupsd(work, args.job_files)
        collector = Collector(work, spoolcap)
        collector.start(cupsd.socket, cupsd.vars.get("DBUS_SYSTEM_BUS_ADDRESS"))
        time.sleep(1.0)  # the collector opens the queues
        log(f"{len(jobs)} jobs of {len(docs)} documents, cupsd on port {cupsd.port}, PreserveJobFiles {args.job_files}")
        t0 = time.monotonic()
        for job in jobs:
            cupsd.submit(job, work)
        ids = {j.id for j in jobs}
        ok = wait_for(lambda: not any(s in OPEN for i, s in cupsd.job_states().items() if i in ids),
                      120 + 5 * len(jobs), step=0.5)
        ended = time.monotonic()
        log(f"queues drained in {ended - t0:.1f} s" if ok else "some jobs did not end in time")
        # A job whose filters failed stays stopped (with nothing printed): it is cancelled, as
        # an operator would, and then ends.
        stopped = [i for i, s in cupsd.job_states().items() if i in ids and s == "processing-stopped"]
        for i in stopped:
            cupsd.cancel(i)
        if stopped:
            log(f"jobs stopped by their queue's filters, cancelled: {' '.join(map(str, sorted(stopped)))}")
            wait_for(lambda: all(cupsd.job_states().get(i) in ENDED for i in stopped), 30)
        # Every job that ended gets its record (the collector looks at least every few
        # seconds even when no signal comes).
        wanted = {(j.queue, j.id) for j in jobs}
        # A collector that falls behind is waited for while its records still come (at
        # least one a minute), up to a quarter of an hour.
        progress = {"count": 0, "at": time.monotonic()}

        def all_recorded():
            have = len(wanted & set(collector.records()))
            if have > progress["count"]:
                progress.update(count=have, at=time.monotonic())
            return have == len(wanted) or time.monotonic() - progress["at"] > 60
        wait_for(all_recorded, 900, step=0.5)
        late = time.monotonic() - ended
        if progress["count"] == len(wanted):
            log(f"records complete {late:.1f} s after the queues drained")
        else:
            log(f"{len(wanted) - progress['count']} jobs without a record {late:.1f} s after the queues drained")
        time.sleep(2.0)  # a record written twice would show now
        records = collector.records()
        states = cupsd.job_states()
        page_log = cupsd.page_log()
        for job in jobs:
            job.state = states.get(job.id)
            job.record = records.get((job.queue, job.id))
            job.filters = page_log.get(job.id)
        with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            refs = list(pool.map(lambda j: reference.printed(j, cupsd.kept), jobs))
        for job, ref in zip(jobs, refs):
            job.reference = ref
            job.verdict = judge(job)
        extra = [k for k in records if k not in wanted]
    except KeyboardInterrupt:
        log("interrupted")
        return 3
    finally:
        if collector:
            collector.stop()
        if cupsd:
            cupsd.stop()
        console = (work / "spoolcap.console")
        lines = console.read_text(errors="replace").splitlines() if console.exists() else []
        if args.keep_work:
            log(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    print_table(jobs)
    bad = [j for j in jobs if not passes(j)]
    if extra:
        log(f"\nrecords of jobs that nobody sent: {extra}")
    if bad:
        log(f"\n{len(bad)} of {len(jobs)} jobs not as printed:")
        for j in bad:
            got = "; ".join(fields(r) for r in j.record) if j.record else "no record"
            ref = "cannot be had" if j.reference is None else str(j.reference)
            filt = "" if j.filters is None else f", filters {j.filters}"
            log(f"  job {j.id} {j.label()}: printed {ref}{filt}; recorded {got} [{j.verdict}]")
    differ = [j for j in jobs if j.queue != "Raw" and j.filters is not None and j.reference is not None
              and j.filters != j.reference]
    if differ:
        log("\nwhere the queue's filters counted otherwise than the printer got (the record is judged by the latter):")
        for j in differ:
            log(f"  job {j.id} {j.label()}: printed {j.reference}, filters {j.filters}")
    inexact = [line for line in lines if re.search(r"not known|page count|counted|inexact", line, re.I)]
    if inexact:
        log(f"\ncollector's console lines about pages ({len(inexact)}), first ones:")
        for line in inexact[:10]:
            log("  " + line)
    log(f"\n{len(jobs) - len(bad)} of {len(jobs)} jobs recorded as printed")
    return 0 if not bad and not extra else 1


if __name__ == "__main__":
    sys.exit(main())
