#!/usr/bin/python3
"""End-to-end fault runs of the print accounting.

Jobs flow lp -> a private cupsd -> Spoolcap -> OlmPrintServer --service -> the database
(SQLite or a private PostgreSQL) while faults strike: the collector killed, the manager
stopped, killed and started again, cupsd restarted and crashed, PostgreSQL restarted and
killed, the jobs folder full, the monitoring owner restarted beside a second manager. At the
end the database is compared with the jobs cupsd completed, and with those it lost in a crash
while its backend printed them to the end (unless no collector ran at some moment between
their submission and the crash): each one exactly once, with its pages (pages x copies),
charged to its queue and user.

    faults.py (--build DIR | --app DIR) [--scenario LIST] [--engine LIST] [--size test|bench]
              [--jobs N] [--seed N] [--parallel N] [--out DIR] [--keep]

--build takes a build folder (installed with `cmake --install` into a scratch folder);
--app an installed application folder (copied for every run, never changed). LIST is
comma-separated; "all" runs every scenario (the PostgreSQL faults only on PostgreSQL). Each
run prints its seed; --seed repeats it. The table goes to stdout; the exit code is 0 only when
every row has 0 missing, 0 doubled and 0 wrong pages and no run broke.

Every run lives in a pid and mount namespace of its own (unshare): the manager's search for
collectors, the tmpfs on the jobs folder and every daemon stay inside it, and the kernel ends
whatever is left when the run ends. Must run as root.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PRIVATE_CUPSD = os.path.join(SOURCE, "tests", "cups", "private-cupsd.sh")
PORTS_FOLDER = "/tmp/olm-private-cupsd.ports"

PG_FAULTS = ("pg-restart", "pg-kill")
SCENARIOS = ("none", "collector-kill", "manager-restart", "manager-kill", "cupsd-restart", "cupsd-crash",
             "pg-restart", "pg-kill", "jobs-full", "owner-restart", "mixed")
ENGINES = ("sqlite", "postgresql")
QUEUES = ("FaultA", "FaultB", "FaultC", "FaultD")
USERS = ("ana", "bruno", "carla", "davi", "elisa", "fabio")

# What the shipped systemd unit does when the manager ends, as read from the installation
# (bin/x64/olm-print-server.service); these when the unit does not say.
UNIT_DEFAULTS = {"RestartSec": "10", "KillMode": "mixed", "Restart": "on-failure"}


def unit_settings(app):
    settings = dict(UNIT_DEFAULTS)
    path = os.path.join(app, "bin", "x64", "olm-print-server.service")
    try:
        with open(path) as f:
            for line in f:
                m = re.match(r"^\s*(RestartSec|KillMode|Restart)\s*=\s*(\S+)", line)
                if m:
                    settings[m.group(1)] = m.group(2)
    except OSError:
        pass
    seconds = re.match(r"^(\d+(?:\.\d+)?)(s|ms|min)?$", settings["RestartSec"])
    scale = {"ms": 0.001, "min": 60.0}.get(seconds.group(2), 1.0) if seconds else 1.0
    settings["RestartSec"] = float(seconds.group(1)) * scale if seconds else 10.0
    return settings


def now():
    return time.time()


class HarnessError(Exception):
    """The harness itself could not do what a run needs (not a fault of the system)."""


def run(argv, timeout=120, check=True, env=None, input_text=None):
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL if input_text is None else None, input=input_text,
                              capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as e:
        raise HarnessError(f"{argv[0]} took longer than {timeout} s: {' '.join(argv)}") from e
    if check and done.returncode != 0:
        raise HarnessError(f"{' '.join(argv)} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done


def wait_for(condition, timeout, step=0.2):
    """Polls condition until it holds or timeout seconds pass; returns its last value."""
    deadline = now() + timeout
    while True:
        value = condition()
        if value or now() >= deadline:
            return value
        time.sleep(step)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except (OSError, IndexError):
        return False


# ---------------------------------------------------------------------------------------------
# Plans: which faults strike a run, and how long they last.

def fault_plan(scenario, engine, size, rng):
    """The faults of a run as (kind, parameters) in the order they strike."""
    bench = size == "bench"
    full = rng.uniform(40, 70) if bench else rng.uniform(10, 15)
    pg_down = rng.uniform(20, 45) if bench else rng.uniform(5, 8)
    single = {
        "none": [],
        "collector-kill": [("collector-kill", {})] * 4,
        "manager-restart": [("manager-restart", {})] * 4,
        "manager-kill": [("manager-kill", {})] * (3 if bench else 1),
        "cupsd-restart": [("cupsd-restart", {})] * 3,
        "cupsd-crash": [("cupsd-crash", {})] * 3,
        "pg-restart": [("pg-restart", {"down": pg_down})] * 2,
        "pg-kill": [("pg-kill", {"down": 2.0})] * 2,
        "jobs-full": [("jobs-full", {"seconds": full})] * (2 if bench else 1),
        "owner-restart": [("owner-restart", {})] * 3,
    }
    if scenario != "mixed":
        return single[scenario]
    kinds = ["collector-kill", "collector-kill", "manager-restart", "manager-kill", "cupsd-restart", "cupsd-crash",
             "jobs-full", "owner-restart"]
    if engine == "postgresql":
        kinds += list(PG_FAULTS)
    rng.shuffle(kinds)
    plan = []
    for kind in kinds:
        params = {}
        if kind == "jobs-full":
            params = {"seconds": full}
        elif kind == "pg-restart":
            params = {"down": pg_down}
        elif kind == "pg-kill":
            params = {"down": 2.0}
        plan.append((kind, params))
    return plan


def needs_desktop(scenario):
    return scenario in ("owner-restart", "mixed")


# ---------------------------------------------------------------------------------------------
# One run, inside its namespaces.

class Run:
    def __init__(self, settings):
        self.settings = settings
        self.work = settings["work"]
        self.rng = random.Random(settings["seed"])
        self.prefix = f"{settings['scenario']}-{settings['seed'] % 100000:05d}"
        self.app = os.path.join(self.work, "app")
        self.logs = os.path.join(self.work, "logs")
        self.events = []  # (time, text)
        self.no_collector = []  # (from, to): no collector ran
        self.events_lock = threading.Lock()
        self.jobs = {}  # title -> submitted job
        self.jobs_lock = threading.Lock()
        self.not_submitted = []
        self.cups = {}
        self.pg = None
        self.managers = {}
        self.stop_flag = threading.Event()
        self.faults_over = threading.Event()
        self.broken = []  # harness troubles seen while the run went on
        self.collector_exe = None
        self.recorded_pages = {}  # title -> pages of its rows, for the jobs recorded with other pages

    # -- events ---------------------------------------------------------------------------
    def event(self, text):
        with self.events_lock:
            self.events.append((now(), text))
        print(f"[{self.prefix}] {time.strftime('%H:%M:%S')} {text}", flush=True)

    # -- set-up ---------------------------------------------------------------------------
    def setup(self):
        os.makedirs(self.logs, exist_ok=True)
        run(["cp", "-a", self.settings["app"], self.app])
        self.collector_exe = os.path.realpath(os.path.join(self.app, "bin", "x64", "Spoolcap"))
        self.unit = unit_settings(self.app)
        if not os.access(self.collector_exe, os.X_OK):
            raise HarnessError(f"no collector at {self.collector_exe}")
        self.mount_jobs_tmpfs()
        self.write_documents()
        self.start_cupsd()
        if self.settings["engine"] == "postgresql":
            self.pg = PrivatePostgres(self)
            self.pg.start_first()
            url = self.pg.create_database(self.app)
            self.set_config("DataBase", url)

    def mount_jobs_tmpfs(self):
        """The jobs folder on a small tmpfs of its own, so that it can be filled."""
        jobs = os.path.join(self.app, "jobs")
        st = os.stat(jobs)
        if os.listdir(jobs):
            raise HarnessError(f"{jobs} is not empty in the installed folder")
        mode = stat.S_IMODE(st.st_mode)
        run(["mount", "-t", "tmpfs", "-o", f"size=16m,mode={mode:o},uid={st.st_uid},gid={st.st_gid}",
             "olm-faults-jobs", jobs])

    def write_documents(self):
        self.documents = {}
        for pages in range(1, 6):
            path = os.path.join(self.work, f"doc-{pages}.ps")
            body = [f"%!PS-Adobe-3.0", f"%%Title: {pages} page(s)", f"%%Pages: {pages}", "%%EndComments"]
            for page in range(1, pages + 1):
                body += [f"%%Page: {page} {page}", "/Helvetica findfont 24 scalefont setfont",
                         f"72 720 moveto (page {page} of {pages}) show", "showpage"]
            body += ["%%Trailer", "%%EOF", ""]
            with open(path, "w") as f:
                f.write("\n".join(body))
            self.documents[pages] = path

    def start_cupsd(self):
        out = run(["bash", PRIVATE_CUPSD, "start", os.path.join(self.work, "cups")], timeout=180).stdout
        for line in out.splitlines():
            m = re.match(r"^([A-Z_]+)=(.*)$", line)
            if m:
                self.cups[m.group(1)] = m.group(2)
        for key in ("CUPSD_SOCKET", "CUPSD_PORT", "CUPSD_PID", "DBUS_SYSTEM_BUS_ADDRESS"):
            if key not in self.cups:
                raise HarnessError(f"private cupsd gave no {key}: {out}")
        for queue in QUEUES:
            run(["lpadmin", "-h", self.cups["CUPSD_SOCKET"], "-p", queue, "-E", "-v", "holdsink:/0"])
        # cupsd writes its queues to disk a while after a change: a crash before that would
        # take them along. A clean restart writes them now.
        self.cupsd_restart()
        self.event(f"cupsd started (port {self.cups['CUPSD_PORT']})")

    def set_config(self, key, value):
        path = os.path.join(self.app, "config.ini")
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
        new, count = re.subn(rf"(?im)^{re.escape(key)}=[^\r\n]*", lambda _: f"{key}={value}", text)
        if count != 1:
            raise HarnessError(f"config.ini has no single {key}")
        with open(path, "wb") as f:
            f.write(new.encode("utf-8"))

    def config(self, key):
        try:
            with open(os.path.join(self.app, "config.ini"), "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return ""
        m = re.search(rf"(?im)^{re.escape(key)}=([^\r\n]*)", text)
        return m.group(1).strip() if m else ""

    def environment(self):
        env = dict(os.environ)
        env["CUPS_SERVER"] = self.cups["CUPSD_SOCKET"]
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.cups["DBUS_SYSTEM_BUS_ADDRESS"]
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    # -- processes of the installation ----------------------------------------------------
    def collectors(self):
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{name}/exe")
            except OSError:
                continue
            if exe.endswith(" (deleted)"):
                exe = exe[:-10]
            if exe == self.collector_exe and alive(int(name)):
                found.append(int(name))
        return found

    def kill_collectors(self, why):
        pids = self.collectors()
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_for(lambda: not self.collectors(), 10)
        return pids

    def owner(self):
        """The slot whose manager config.ini names as the monitoring owner, or None."""
        pid = self.config("PID")
        for slot, manager in self.managers.items():
            if manager.proc is not None and str(manager.proc.pid) == pid and manager.proc.poll() is None:
                return slot
        return None

    # -- the jobs --------------------------------------------------------------------------
    def submitter(self, count):
        """count jobs, and more while faults are still striking (up to half as many again), so
        that jobs flow around every fault."""
        started = now()
        at = 0.0
        n = 0
        while n < count or (not self.faults_over.is_set() and n < count * 3 // 2):
            n += 1
            if self.stop_flag.is_set():
                break
            at += self.rng.uniform(0.2, 0.4)
            queue = self.rng.choice(QUEUES)
            user = self.rng.choice(USERS)
            pages = self.rng.randint(1, 5)
            copies = self.rng.choice((2, 3)) if self.rng.random() < 0.12 else 1
            hold = 0.0 if self.rng.random() < 0.35 else round(self.rng.uniform(0.0, 3.0), 1)
            delay = started + at - now()
            if delay > 0:
                time.sleep(delay)
            self.submit(f"{self.prefix}-{n:04d}", queue, user, pages, copies, hold)

    def submit(self, base, queue, user, pages, copies, hold):
        """lp until cupsd takes the job (it may be down for a while). A try whose answer was
        lost may still have made a job: every try has a title of its own."""
        # After a job that cupsd never took, the next ones try only briefly.
        deadline = now() + (10 if self.not_submitted else 120)
        attempt = 0
        while True:
            title = base if attempt == 0 else f"{base}-r{attempt}"
            job = {"title": title, "queue": queue, "user": user, "pages": pages, "copies": copies,
                   "hold": hold, "submitted": now(), "id": None}
            with self.jobs_lock:
                self.jobs[title] = job
            try:
                done = subprocess.run(
                    ["lp", "-h", self.cups["CUPSD_SOCKET"], "-U", user, "-d", queue, "-t", title, "-n", str(copies),
                     "-o", f"hold-seconds={hold}", self.documents[pages]],
                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                m = re.search(r"request id is \S+-(\d+)", done.stdout)
                if done.returncode == 0 and m:
                    job["id"] = int(m.group(1))
                    return
                refusal = (done.stderr or done.stdout).strip()
            except subprocess.TimeoutExpired:
                refusal = "lp did not answer within 30 s"
            attempt += 1
            if now() > deadline or self.stop_flag.is_set():
                self.not_submitted.append(base)
                self.broken.append(f"cupsd did not take {base}: {refusal}")
                return
            time.sleep(0.5)

    # -- faults ----------------------------------------------------------------------------
    def fault_runner(self, plan, phase):
        if not plan:
            return
        lo, hi = 0.08 * phase, 0.85 * phase
        slot = (hi - lo) / len(plan)
        start = now()
        for i, (kind, params) in enumerate(plan):
            target = start + lo + slot * i + self.rng.uniform(0, slot * 0.8)
            # Each fault strikes apart from the one before, even when that one took long.
            if i:
                target = max(target, now() + self.rng.uniform(3, 6))
            delay = target - now()
            if delay > 0 and self.stop_flag.wait(delay):
                return
            try:
                getattr(self, "fault_" + kind.replace("-", "_"))(**params)
            except HarnessError as e:
                self.broken.append(f"{kind}: {e}")
                self.event(f"harness: {kind} failed: {e}")
        # Jobs go on for a while after the last fault.
        self.stop_flag.wait(5)

    def fault_collector_kill(self):
        # A kill needs a collector: after the last one the manager may take a while to start
        # the next one.
        if not wait_for(self.collectors, 60, step=0.2):
            self.event("FAULT collector-kill: no collector running for 60 s, nothing to kill")
            return
        pids = self.kill_collectors("fault")
        self.event(f"FAULT collector-kill: SIGKILL to collector {pids}")

    def restart_manager(self, slot, label):
        manager = self.managers[slot]
        self.event(f"FAULT {label}: SIGTERM to the {slot} manager (pid {manager.pid()})")
        ended = manager.stop(timeout=300)
        self.event(f"{slot} manager ended ({ended}); started again")
        manager.start()

    def fault_manager_restart(self):
        self.restart_manager("service", "manager-restart")

    def fault_manager_kill(self):
        manager = self.managers["service"]
        pid = manager.pid()
        manager.kill()
        pids = self.kill_collectors("fault")
        self.event(f"FAULT manager-kill: SIGKILL to the service manager (pid {pid}) and collector {pids}; "
                   f"started again after {self.unit['RestartSec']:g} s")
        time.sleep(self.unit["RestartSec"])
        manager.start()

    def fault_owner_restart(self):
        slot = self.owner() or "service"
        self.restart_manager(slot, f"owner-restart (owner: {self.owner() or 'none'})")

    def cupsd_restart(self):
        out = run(["bash", PRIVATE_CUPSD, "restart", os.path.join(self.work, "cups")], timeout=120).stdout
        m = re.search(r"CUPSD_PID=(\d+)", out)
        if not m:
            raise HarnessError(f"cupsd did not come back: {out}")
        self.cups["CUPSD_PID"] = m.group(1)

    def fault_cupsd_restart(self):
        self.event(f"FAULT cupsd-restart: SIGTERM to cupsd (pid {self.cups['CUPSD_PID']}), started again")
        self.cupsd_restart()
        self.event(f"cupsd back (pid {self.cups['CUPSD_PID']})")

    def fault_cupsd_crash(self):
        pid = int(self.cups["CUPSD_PID"])
        self.event(f"FAULT cupsd-crash: SIGKILL to cupsd (pid {pid}), started again")
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        wait_for(lambda: not alive(pid), 10)
        self.cupsd_restart()
        self.event(f"cupsd back (pid {self.cups['CUPSD_PID']})")

    def fault_pg_restart(self, down):
        self.event(f"FAULT pg-restart: pg_ctl stop -m fast, down {down:.0f} s")
        self.pg.stop_fast()
        time.sleep(down)
        self.pg.start()
        self.event("PostgreSQL back")

    def fault_pg_kill(self, down):
        pid = self.pg.postmaster_pid()
        self.event(f"FAULT pg-kill: SIGKILL to the postmaster (pid {pid}), down {down:.0f} s")
        self.pg.kill()
        time.sleep(down)
        self.pg.start()
        self.event("PostgreSQL back")

    def fault_jobs_full(self, seconds):
        filler = os.path.join(self.app, "jobs", "filler.bin")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            for chunk in (1 << 20, 4096, 1):
                block = b"\0" * chunk
                while True:
                    try:
                        if os.write(fd, block) < chunk:
                            break
                    except OSError:
                        break
        finally:
            os.close(fd)
        free = os.statvfs(os.path.join(self.app, "jobs"))
        self.event(f"FAULT jobs-full: jobs folder filled ({free.f_bavail} blocks left) for {seconds:.0f} s")
        time.sleep(seconds)
        os.unlink(filler)
        self.event("jobs folder freed")

    # -- the supervisor (systemd's Restart=on-failure) ------------------------------------
    def supervisor(self):
        service = self.managers["service"]
        while not self.stop_flag.wait(0.2):
            if service.ended_unexpectedly():
                code = service.proc.returncode
                restart = self.unit["Restart"] in ("always", "on-failure", "on-abnormal") and code != 0
                self.event(f"service manager ended by itself (status {code})"
                           + (f"; started again after {self.unit['RestartSec']:g} s" if restart else ""))
                service.forget()
                service.after_end()
                if not restart:
                    continue
                if self.stop_flag.wait(self.unit["RestartSec"]):
                    return
                service.start()

    def watch_collectors(self):
        """The stretches of time in which no collector ran (every 0.1 s): a job cupsd took and
        lost in a crash within such a stretch left a trace nowhere a collector could read."""
        gap_from = None
        while not self.stop_flag.wait(0.1):
            running = bool(self.collectors())
            if not running and gap_from is None:
                gap_from = now()
            elif running and gap_from is not None:
                self.no_collector.append((gap_from, now()))
                gap_from = None
        if gap_from is not None:
            self.no_collector.append((gap_from, now()))

    def unseeable(self, job):
        """Whether no collector ran at some moment between the job's submission and the first
        crash of cupsd after it."""
        crashes = [t for t, text in self.events if text.startswith("FAULT cupsd-crash") and t >= job["submitted"]]
        if not crashes:
            return False
        return any(a <= crashes[0] and b >= job["submitted"] for a, b in self.no_collector)

    # -- the end ---------------------------------------------------------------------------
    def open_jobs(self):
        done = subprocess.run(["lpstat", "-h", self.cups["CUPSD_SOCKET"], "-o"], capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            return None
        return [line for line in done.stdout.splitlines() if line.strip()]

    def cupsd_jobs(self):
        """Every job cupsd still knows, with its state: title -> attributes."""
        test = os.path.join(self.work, "get-jobs.test")
        with open(test, "w") as f:
            f.write("""{
  NAME "jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name root
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-name,job-state,job-originating-user-name,job-printer-uri,copies,time-at-processing,time-at-completed
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-name
  DISPLAY job-state
  DISPLAY job-originating-user-name
  DISPLAY job-printer-uri
  DISPLAY copies
  DISPLAY time-at-processing
  DISPLAY time-at-completed
}
""")
        jobs = {}
        # Queue by queue: cupsd answers a Get-Jobs with at most 500 jobs.
        for queue in QUEUES:
            uri = f"ipp://127.0.0.1:{self.cups['CUPSD_PORT']}/printers/{queue}"
            out = run(["ipptool", "-c", uri, test], timeout=120).stdout
            lines = out.splitlines()
            if not lines or not lines[0].startswith("job-id,"):
                raise HarnessError(f"ipptool gave no job list: {out[:500]}")
            if len(lines) > 500:
                raise HarnessError(f"{queue} holds more jobs than one Get-Jobs answer lists")
            header = lines[0].split(",")
            for line in lines[1:]:
                values = line.split(",")
                if len(values) != len(header):
                    continue
                row = dict(zip(header, values))
                row["queue"] = row["job-printer-uri"].rsplit("/", 1)[-1]
                jobs.setdefault(row["job-name"], []).append(row)
        return jobs

    def spool_records(self):
        """(title, queue, user) of every record still in a spool file of the jobs folder."""
        records = []
        jobs = os.path.join(self.app, "jobs")
        try:
            names = os.listdir(jobs)
        except OSError:
            return records
        for name in names:
            if not name.endswith(".spq"):
                continue
            try:
                with open(os.path.join(jobs, name), "rb") as f:
                    data = f.read().decode("utf-8", "replace")
            except OSError:
                continue
            for line in data.splitlines():
                fields = line.split("|")
                if len(fields) >= 19:
                    records.append((fields[4], fields[1], fields[3], name))
        return records

    def database_records(self):
        """(title, queue, user, pages, id) of every job row of the database."""
        sql = "select Print_Document, Print_Name, Usuario_Id, Print_Pages, Print_Id from Impressao"
        if self.pg:
            out = run(["psql", "-X", "-A", "-t", "-q", "-F", "\t", self.pg.url, "-c", sql], timeout=60).stdout
            rows = []
            for line in out.splitlines():
                parts = line.split("\t")
                if len(parts) == 5:
                    rows.append((parts[0], parts[1], parts[2], int(parts[3]), int(parts[4])))
            return rows
        path = os.path.join(self.app, "database", "OlmPrintServer.db")
        for _ in range(50):
            try:
                db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=10)
                try:
                    return [tuple(r) for r in db.execute(sql).fetchall()]
                finally:
                    db.close()
            except sqlite3.OperationalError:
                time.sleep(0.2)
        raise HarnessError(f"cannot read {path}")

    def database_records_or_none(self):
        try:
            return self.database_records()
        except HarnessError:
            return None

    def finish(self, submitter, faults):
        faults.join()
        submitter.join()
        self.event("jobs submitted and faults over; waiting for the queues to drain")
        if self.open_jobs() is None:
            self.broken.append("cupsd does not answer at the end")
        remaining = wait_for(lambda: self.open_jobs() == [], 300, step=0.5)
        if not remaining:
            self.broken.append(f"jobs still open after 300 s: {self.open_jobs()}")
        truth = self.expected_jobs()
        keys = {(t, j["queue"], j["user"]) for t, j in truth.items()}

        def recorded():
            db = self.database_records_or_none()
            if db is None:
                return False
            have = {(r[0], r[1], r[2]) for r in db} | {(r[0], r[1], r[2]) for r in self.spool_records()}
            return keys <= have

        # A manager that restarts its collector only at its next cycle needs up to a cycle.
        caught_up = wait_for(recorded, self.settings["catch_up"], step=1.0)
        self.event("every completed job is recorded" if caught_up else
                   f"not every completed job recorded after {self.settings['catch_up']} s; the managers are stopped")
        self.stop_flag.set()
        self.supervisor_thread.join()
        # The second manager first: the owner's end imports what is left.
        order = sorted(self.managers, key=lambda s: s == self.owner())
        for slot in order:
            ended = self.managers[slot].stop(timeout=300)
            self.event(f"{slot} manager stopped ({ended})")
        left = self.kill_collectors("end")
        if left:
            self.event(f"collectors still running after the managers ended: {left}")
        return truth

    def expected_jobs(self):
        """The jobs cupsd completed, with what they must cost: title -> job."""
        known = self.cupsd_jobs()
        truth = {}
        self.cupsd_other = {}
        for title, rows in known.items():
            if not title.startswith(self.prefix + "-"):
                continue
            job = self.jobs.get(title)
            for row in rows:
                if row["job-state"] == "completed" and job is not None:
                    truth[title] = dict(job, id=int(row["job-id"]), queue=row["queue"],
                                        user=row["job-originating-user-name"],
                                        completed=float(row["time-at-completed"] or 0))
                else:
                    self.cupsd_other[title] = row["job-state"]
        with self.jobs_lock:
            submitted = {t: j for t, j in self.jobs.items() if j["id"] is not None}
        self.forgotten = sorted(t for t in submitted if t not in known)
        self.printed = self.backend_ends(submitted)
        return truth

    def backend_ends(self, submitted):
        """How often the backend printed each job to its end: title -> count. The backend notes
        the job id, the time and the job's title; after a crash cupsd hands out ids again, so
        an end is the job's of that id and title (titles are unique in a run), or, in a note
        without a title, the newest job submitted with that id before it."""
        by_id = {}
        for title, job in submitted.items():
            by_id.setdefault(job["id"], []).append((job["submitted"], title))
        for jobs in by_id.values():
            jobs.sort()
        printed = {}
        try:
            with open(os.path.join(self.work, "cups", "ended", "jobs")) as f:
                lines = f.read().split("\n")
        except OSError:
            return printed
        for line in lines:
            parts = line.split()
            if len(parts) not in (2, 3) or not parts[0].isdigit():
                continue
            when = float(parts[1])
            candidates = [t for at, t in by_id.get(int(parts[0]), []) if at <= when]
            if len(parts) == 3:
                candidates = [t for t in candidates if t == parts[2]]
            if candidates:
                printed[candidates[-1]] = printed.get(candidates[-1], 0) + 1
        return printed

    # -- the comparison --------------------------------------------------------------------
    def compare(self, truth):
        rows = self.database_records()
        by_key = {}
        for title, queue, user, pages, pid in rows:
            by_key.setdefault((title, queue, user), []).append((pages, pid))
        missing, doubled, wrong = [], [], []
        for title, job in sorted(truth.items()):
            found = by_key.get((title, job["queue"], job["user"]), [])
            want = job["pages"] * job["copies"]
            if not found:
                missing.append(title)
            elif len(found) > 1:
                doubled.append(title)
            if found and any(p != want for p, _ in found):
                wrong.append(title)
                self.recorded_pages[title] = [p for p, _ in found]
        truth_keys = {(t, j["queue"], j["user"]) for t, j in truth.items()}
        extra = sorted({k[0] for k in by_key if k not in truth_keys})
        left = [r for r in self.spool_records() if (r[0], r[1], r[2]) in truth_keys]
        recorded_titles = {k[0] for k in by_key}
        forgotten_printed = [t for t in self.forgotten if self.printed.get(t)]
        # A job cupsd lost in a crash while its backend printed it to the end was printed all
        # the same: it is judged like a completed one (cupsd no longer tells its queue and
        # user, the submission does) unless no collector ran at some moment of its short life:
        # then nothing anywhere still told of it.
        unseeable = [t for t in forgotten_printed if self.unseeable(self.jobs[t])]
        for title in forgotten_printed:
            job = self.jobs[title]
            if title in unseeable:
                continue
            found = by_key.get((title, job["queue"], job["user"]), [])
            if not found:
                missing.append(title)
            elif len(found) > 1:
                doubled.append(title)
            if found and any(p != job["pages"] * job["copies"] for p, _ in found):
                wrong.append(title)
                self.recorded_pages[title] = [p for p, _ in found]
        reprinted = sorted(t for t, n in self.printed.items() if n > 1)
        self.notes = {
            "forgotten_printed": len(forgotten_printed),
            "forgotten_printed_recorded": len([t for t in forgotten_printed if t in recorded_titles]),
            "forgotten_unseeable": len(unseeable),
            "reprinted": reprinted,
            "reprinted_doubled": len([t for t in reprinted if len(by_key.get((t, truth.get(t, {}).get("queue"),
                                                                                  truth.get(t, {}).get("user")), [])) > 1]),
        }
        return {"rows": len(rows), "missing": missing, "doubled": doubled, "wrong": wrong, "extra": extra,
                "left_in_spool": len(left)}

    def collector_lines(self, job_id, queue):
        """What the collector's log says of one job (its lines about inexact counts name the job
        and the queue): the evidence of a page count that differs."""
        lines = []
        for name in ("spoolcap.log.1", "spoolcap.log"):
            try:
                with open(os.path.join(self.app, "jobs", name), encoding="utf-8", errors="replace") as f:
                    lines += [l.strip() for l in f if f"Job {job_id} on printer {queue}" in l]
            except OSError:
                pass
        return lines[-3:]

    def evidence(self, titles, truth):
        """Each job with the last fault event before it completed."""
        faults = [(t, text) for t, text in self.events if text.startswith("FAULT") or "ended by itself" in text]
        out = []
        for title in titles:
            job = truth.get(title, self.jobs.get(title, {}))
            done = job.get("completed") or job.get("submitted") or 0
            before = [(t, text) for t, text in faults if t <= done]
            last = before[-1] if before else None
            out.append({"title": title, "job": job.get("id"), "queue": job.get("queue"), "user": job.get("user"),
                        "pages": job.get("pages", 0) * job.get("copies", 1),
                        "completed": done,
                        "after": (f"{done - last[0]:.1f} s after: {last[1]}" if last else "before any fault")})
            if title in self.recorded_pages:
                out[-1]["recorded"] = self.recorded_pages[title]
                out[-1]["collector"] = self.collector_lines(job.get("id"), job.get("queue"))
        return out

    # -- the whole run ---------------------------------------------------------------------
    def execute(self):
        self.setup()
        env = self.environment()
        self.managers["service"] = Manager(self, "service", env)
        if not self.managers["service"].start():
            raise HarnessError("the service manager did not start: " + self.managers["service"].log_tail())
        if not wait_for(lambda: self.collectors(), 30):
            self.broken.append("no collector running 30 s after the service started")
        if needs_desktop(self.settings["scenario"]):
            self.managers["desktop"] = Manager(self, "desktop", env)
            if not self.managers["desktop"].start():
                raise HarnessError("the second manager did not start: " + self.managers["desktop"].log_tail())
        plan = fault_plan(self.settings["scenario"], self.settings["engine"], self.settings["size"], self.rng)
        count = self.settings["jobs"]
        phase = count * 0.3
        self.event(f"{count} jobs over about {phase:.0f} s; faults: {', '.join(k for k, _ in plan) or 'none'}")
        self.supervisor_thread = threading.Thread(target=self.supervisor, daemon=True)
        self.supervisor_thread.start()
        threading.Thread(target=self.watch_collectors, daemon=True).start()
        submitter = threading.Thread(target=self.submitter, args=(count,), daemon=True)
        def fault_thread():
            try:
                self.fault_runner(plan, phase)
            finally:
                self.faults_over.set()

        faults = threading.Thread(target=fault_thread, daemon=True)
        submitter.start()
        faults.start()
        truth = self.finish(submitter, faults)
        result = self.compare(truth)
        result.update({
            "jobs": len(truth),
            "submitted": len([j for j in self.jobs.values() if j["id"] is not None]),
            "not_submitted": len(self.not_submitted),
            "forgotten_by_cupsd": self.forgotten,
            "notes": self.notes,
            "not_completed": self.cupsd_other,
            "faults": [k for k, _ in plan],
            "broken": self.broken,
        })
        result["evidence"] = {
            "missing": self.evidence(result["missing"], truth),
            "doubled": self.evidence(result["doubled"], truth),
            "wrong": self.evidence(result["wrong"], truth),
        }
        result["events"] = [(round(t, 3), text) for t, text in self.events]
        return result

    def cleanup(self, out=None):
        self.stop_flag.set()
        for manager in self.managers.values():
            try:
                manager.kill()
            except Exception:
                pass
        try:
            self.kill_collectors("cleanup")
        except Exception:
            pass
        if self.pg:
            self.pg.stop_immediate()
        if os.path.isdir(os.path.join(self.work, "cups")):
            subprocess.run(["bash", PRIVATE_CUPSD, "stop", os.path.join(self.work, "cups")], capture_output=True,
                           timeout=60)
        if out:
            try:
                self.save_logs(out)
            except OSError as e:
                print(f"[{self.prefix}] logs not saved: {e}", flush=True)
        jobs = os.path.join(self.app, "jobs")
        subprocess.run(["umount", "-l", jobs], capture_output=True)

    def save_logs(self, out):
        """The daemons' logs of the run, for the evidence."""
        os.makedirs(out, exist_ok=True)
        pairs = [(os.path.join(self.logs, n), n) for n in os.listdir(self.logs)] if os.path.isdir(self.logs) else []
        for name in ("spoolcap.log", "spoolcap.log.1", "spoolcap.rejected"):
            pairs.append((os.path.join(self.app, "jobs", name), name))
        pairs.append((os.path.join(self.work, "cups", "log", "error_log"), "cupsd-error_log"))
        pairs.append((os.path.join(self.work, "cups", "ended", "jobs"), "backend-ended"))
        if self.pg:
            pairs.append((os.path.join(self.pg.dir, "server.log"), "postgresql.log"))
        for src, name in pairs:
            if os.path.isfile(src):
                shutil.copyfile(src, os.path.join(out, name))
        # Every job as submitted (title, cupsd's id, time), to match the logs against.
        with self.jobs_lock:
            jobs = sorted(self.jobs.values(), key=lambda j: j["submitted"])
        with open(os.path.join(out, "submitted.json"), "w") as f:
            json.dump(jobs, f, indent=0)


class Manager:
    """One OlmPrintServer --service of the installation. The "service" slot stands for the
    systemd unit (KillMode=mixed: what is left of it is killed after its end), "desktop" for a
    second manager an administrator runs beside it."""

    def __init__(self, runner, slot, env):
        self.runner = runner
        self.slot = slot
        self.env = env
        self.proc = None
        self.expected_end = False
        self.log = os.path.join(runner.logs, f"{slot}.log")
        self.lock = threading.Lock()

    def pid(self):
        return self.proc.pid if self.proc else None

    def start(self):
        with self.lock:
            with open(self.log, "a") as log:
                log.write(f"==== start {time.strftime('%H:%M:%S')}\n")
                log.flush()
                self.expected_end = False
                self.log_offset = os.path.getsize(self.log)
                self.proc = subprocess.Popen([os.path.join(self.runner.app, "OlmPrintServer"), "--service"],
                                             cwd=self.runner.app, env=self.env, stdin=subprocess.DEVNULL,
                                             stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                                             preexec_fn=allow_core_dump)
        proc = self.proc

        def started():
            if proc.poll() is not None:
                return "ended"
            with open(self.log, "rb") as f:
                f.seek(self.log_offset)
                return "started" if b"olm.service: started (pid" in f.read() else None

        state = wait_for(started, 60)
        self.runner.event(f"{self.slot} manager pid {proc.pid}: {state or 'no start line within 60 s'}")
        return state == "started"

    def ended_unexpectedly(self):
        with self.lock:
            return self.proc is not None and not self.expected_end and self.proc.poll() is not None

    def forget(self):
        with self.lock:
            self.expected_end = True

    def after_end(self):
        # systemd kills what is left in the unit's control group: the collector this manager
        # started, unless the other manager owns the monitoring now.
        if (self.slot == "service" and self.runner.unit["KillMode"] in ("mixed", "control-group")
                and self.runner.owner() is None):
            left = self.runner.kill_collectors("unit")
            if left:
                self.runner.event(f"the unit's leftover collector {left} killed, as KillMode=mixed does")

    def stop(self, timeout):
        with self.lock:
            self.expected_end = True
            proc = self.proc
        if proc is None or proc.poll() is not None:
            return "was not running"
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout)
            how = f"status {code}"
            if code < 0:
                # Ended by a signal of its own (an abort): what it said last is the evidence.
                self.runner.broken.append(f"{self.slot} manager ended by signal {-code} when asked to stop; "
                                          f"its log ends:\n{self.log_tail()}\n{self.backtrace(proc.pid)}")
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(30)
            how = f"did not end within {timeout} s, killed"
            self.runner.broken.append(f"{self.slot} manager {how}")
        self.after_end()
        return how

    def kill(self):
        with self.lock:
            self.expected_end = True
            proc = self.proc
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait(30)

    def log_tail(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()[-3000:].decode("utf-8", "replace")
        except OSError:
            return ""

    def backtrace(self, pid):
        """The threads' stacks from the core a manager left when a signal ended it (the kernel
        writes it into the manager's folder when its pattern is a plain name), by gdb when the
        machine has it; else where the core is."""
        cores = [os.path.join(self.runner.app, n) for n in (f"core.{pid}", "core")]
        core = next((c for c in cores if os.path.isfile(c)), None)
        if core is None:
            return "(no core file: the kernel's core_pattern sends it elsewhere)"
        kept = os.path.join(self.runner.logs, f"core-{self.slot}-{pid}")
        shutil.move(core, kept)
        if not shutil.which("gdb"):
            return f"(core kept as {kept}; no gdb to read it)"
        try:
            out = subprocess.run(["gdb", "-batch", "-nx", "-ex", "thread apply all bt 25",
                                  os.path.join(self.runner.app, "OlmPrintServer"), kept],
                                 capture_output=True, timeout=120, text=True, errors="replace").stdout
        except (OSError, subprocess.TimeoutExpired) as e:
            return f"(core kept as {kept}; gdb failed: {e})"
        return f"core kept as {kept}; its stacks:\n" + out[-12000:]


class PrivatePostgres:
    """A PostgreSQL cluster of the run's own, on a free loopback port, password over TCP.
    The server belongs to the system user postgres (initdb refuses root)."""

    def __init__(self, runner):
        self.runner = runner
        self.dir = os.path.join(runner.work, "pg")
        self.data = os.path.join(self.dir, "data")
        self.bindir = self.find_bindir()
        self.user = "postgres"
        self.password = hashlib.sha256(os.urandom(16)).hexdigest()[:24]
        self.port = None
        self.url = None

    @staticmethod
    def find_bindir():
        root = "/usr/lib/postgresql"
        versions = sorted((v for v in os.listdir(root) if os.path.exists(f"{root}/{v}/bin/initdb")),
                          key=lambda v: [int(x) for x in re.findall(r"\d+", v)]) if os.path.isdir(root) else []
        if not versions:
            raise HarnessError("no PostgreSQL server binaries in /usr/lib/postgresql (package postgresql)")
        return f"{root}/{versions[-1]}/bin"

    def as_server(self, argv, timeout=120, check=True):
        return run(["runuser", "-u", self.user, "--"] + argv, timeout=timeout, check=check)

    def start_first(self):
        os.makedirs(self.dir)
        shutil.chown(self.dir, self.user, self.user)
        os.chmod(self.dir, 0o700)
        pwfile = os.path.join(self.dir, "password")
        with open(pwfile, "w") as f:
            f.write(self.password + "\n")
        shutil.chown(pwfile, self.user, self.user)
        self.as_server([f"{self.bindir}/initdb", "-D", self.data, "-U", "olm", f"--pwfile={pwfile}",
                        "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync"])
        for _ in range(10):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
            s.close()
            if self.start(attempts=1):
                break
        else:
            raise HarnessError("PostgreSQL did not start on any port: " + self.log_tail())
        self.runner.event(f"PostgreSQL started (port {self.port})")

    def start(self, attempts=30):
        """pg_ctl start; after a kill the old server's children may still hold its shared
        memory for a moment, so it is tried again."""
        options = (f"-p {self.port} -k {self.dir} -c listen_addresses=127.0.0.1 -c fsync=off "
                   f"-c synchronous_commit=off -c full_page_writes=off")
        for _ in range(attempts):
            done = self.as_server([f"{self.bindir}/pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "server.log"),
                                   "-w", "-t", "60", "-o", options, "start"], timeout=90, check=False)
            if done.returncode == 0:
                return True
            time.sleep(1)
        if attempts > 1:
            raise HarnessError("PostgreSQL did not start again: " + self.log_tail())
        return False

    def create_database(self, app):
        self.url = f"postgresql://olm:{self.password}@127.0.0.1:{self.port}/olmfaults"
        # The script takes the password from the environment only, never from its URL.
        run([os.path.join(app, "bin", "create-postgres-db.sh"), f"postgresql://olm@127.0.0.1:{self.port}/olmfaults"],
            timeout=120, env=dict(os.environ, PGPASSWORD=self.password))
        return self.url

    def postmaster_pid(self):
        try:
            with open(os.path.join(self.data, "postmaster.pid")) as f:
                return int(f.readline().strip())
        except (OSError, ValueError):
            return None

    def stop_fast(self):
        self.as_server([f"{self.bindir}/pg_ctl", "-D", self.data, "-m", "fast", "-w", "-t", "60", "stop"], timeout=90)

    def kill(self):
        pid = self.postmaster_pid()
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            wait_for(lambda: not alive(pid), 10)

    def stop_immediate(self):
        if os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self.as_server([f"{self.bindir}/pg_ctl", "-D", self.data, "-m", "immediate", "-w", "-t", "30", "stop"],
                           timeout=60, check=False)

    def log_tail(self):
        try:
            with open(os.path.join(self.dir, "server.log"), "rb") as f:
                return f.read()[-2000:].decode("utf-8", "replace")
        except OSError:
            return ""


def allow_core_dump():
    """In the child before the manager starts: a manager that aborts leaves its core."""
    import resource
    try:
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    except (ValueError, OSError):
        pass


def inner_main(settings_path):
    """One run, already inside its namespaces (pid 1 is the shell that reaps orphans)."""
    with open(settings_path) as f:
        settings = json.load(f)
    runner = Run(settings)

    def on_term(signum, frame):
        raise SystemExit(f"ended by signal {signum}")

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    result = {"scenario": settings["scenario"], "engine": settings["engine"], "seed": settings["seed"]}
    try:
        result.update(runner.execute())
    except (HarnessError, Exception, SystemExit) as e:
        result["error"] = f"{type(e).__name__}: {e}"
        if not isinstance(e, (HarnessError, SystemExit)):
            result["error"] += "\n" + traceback.format_exc()
        result["events"] = [(round(t, 3), text) for t, text in runner.events]
    finally:
        try:
            runner.cleanup(os.path.join(settings["out"], f"{settings['scenario']}-{settings['engine']}") if settings.get("out") else None)
        finally:
            with open(settings["result"], "w") as f:
                json.dump(result, f, indent=1)
    return 0


# ---------------------------------------------------------------------------------------------
# The runs and the table, outside the namespaces.

def install_build(build, folder):
    # The menu entries, icons and manual pages into the scratch folder too, not the machine's.
    env = dict(os.environ, OLM_SYSTEM_DATADIR=os.path.join(folder, "share"))
    done = subprocess.run(["cmake", "--install", build, "--prefix", folder], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise HarnessError(f"cmake --install {build} failed:\n{done.stdout}{done.stderr}")


def run_seed(base, scenario, engine):
    digest = hashlib.sha256(f"{base}/{scenario}/{engine}".encode()).hexdigest()
    return int(digest[:8], 16)


class Runs:
    def __init__(self):
        self.children = {}
        self.lock = threading.Lock()
        self.stopping = False

    def one(self, settings, stdout_lock):
        settings_path = os.path.join(settings["work"], "settings.json")
        with open(settings_path, "w") as f:
            json.dump(settings, f)
        command = f"{shlex_quote(sys.executable)} {shlex_quote(os.path.abspath(__file__))} --inner {shlex_quote(settings_path)}; exit $?"
        with self.lock:
            if self.stopping:
                return {"scenario": settings["scenario"], "engine": settings["engine"], "seed": settings["seed"],
                        "error": "not run: the harness was stopped"}
            # Should the driver itself be killed, unshare goes with it, and with unshare the
            # namespace's pid 1 and everything in the namespace.
            proc = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", "--kill-child=SIGKILL",
                                     "bash", "-c", command],
                                    stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
            self.children[proc.pid] = proc
        proc.wait()
        with self.lock:
            self.children.pop(proc.pid, None)
        try:
            with open(settings["result"]) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"scenario": settings["scenario"], "engine": settings["engine"], "seed": settings["seed"],
                    "error": f"the run ended without a result (status {proc.returncode})"}

    def stop_all(self):
        """SIGTERM to the driver inside each namespace (its pid 1 ignores it), SIGKILL to the
        namespace's pid 1 if it does not end: the kernel then ends everything in it."""
        with self.lock:
            self.stopping = True
            children = list(self.children.values())
        for proc in children:
            for pid in descendants(proc.pid):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = now() + 60
        for proc in children:
            try:
                proc.wait(max(1, deadline - now()))
            except subprocess.TimeoutExpired:
                for pid in descendants(proc.pid)[:1]:
                    os.kill(pid, signal.SIGKILL)
                proc.wait(30)


def die_with_parent():
    """In the child before exec: SIGKILL when the thread that started it ends."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def descendants(pid):
    """The child of unshare (the namespace's pid 1), then its children, by our pids."""
    out = []
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = [int(x) for x in f.read().split()]
    except OSError:
        return out
    for kid in kids:
        out.append(kid)
        try:
            with open(f"/proc/{kid}/task/{kid}/children") as f:
                out += [int(x) for x in f.read().split()]
        except OSError:
            pass
    return out


def shlex_quote(text):
    import shlex
    return shlex.quote(text)


def release_port(work):
    """The private cupsd's port reservation, when the run could not give it back itself."""
    conf = os.path.join(work, "cups", "cupsd.conf")
    try:
        with open(conf) as f:
            m = re.search(r"^Listen 127\.0\.0\.1:(\d+)$", f.read(), re.M)
    except OSError:
        return
    if not m:
        return
    note = os.path.join(PORTS_FOLDER, m.group(1))
    try:
        with open(note) as f:
            if f.read().strip() == os.path.join(work, "cups"):
                os.unlink(note)
    except OSError:
        pass


def print_table(results):
    head = ("fault", "engine", "jobs", "missing", "doubled", "wrong pages", "extra", "seed")
    rows = []
    for r in results:
        if "error" in r and "missing" not in r:
            rows.append((r["scenario"], r["engine"], "-", "-", "-", "-", "-", str(r["seed"])))
        else:
            rows.append((r["scenario"], r["engine"], str(r["jobs"]), str(len(r["missing"])), str(len(r["doubled"])),
                         str(len(r["wrong"])), str(len(r["extra"])), str(r["seed"])))
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(head)]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))


def print_details(r):
    name = f"{r['scenario']} / {r['engine']} (seed {r['seed']})"
    if "error" in r:
        print(f"\n{name}: the run broke: {r['error']}")
    for key in ("missing", "doubled", "wrong"):
        items = r.get("evidence", {}).get(key, [])
        if not items:
            continue
        print(f"\n{name}: {len(items)} {key}")
        groups = {}
        for item in items:
            groups.setdefault(re.sub(r"^[\d.]+ s after: ", "", item["after"]), []).append(item)
        for after, group in groups.items():
            print(f"  after {after}: {len(group)}")
            for item in group[:12]:
                print(f"    {item['title']} job {item['job']} on {item['queue']} by {item['user']}, "
                      f"{item['pages']} pages, completed {time.strftime('%H:%M:%S', time.localtime(item['completed']))}"
                      f" ({item['after'].split(':')[0]})"
                      + (f"; recorded {item['recorded']}" if "recorded" in item else ""))
                for said in item.get("collector", []):
                    print(f"      collector: {said}")
            if len(group) > 12:
                print(f"    ... and {len(group) - 12} more")
    notes = []
    if r.get("left_in_spool"):
        notes.append(f"{r['left_in_spool']} records of completed jobs still in the spool files after the end")
    if r.get("forgotten_by_cupsd"):
        n = r.get("notes", {})
        notes.append(f"{len(r['forgotten_by_cupsd'])} jobs that cupsd took and no longer knows (lost by its crash); "
                     f"{n.get('forgotten_printed', 0)} of them printed to the end, "
                     f"{n.get('forgotten_printed_recorded', 0)} of those recorded"
                     + (f"; {n['forgotten_unseeable']} of them lost while no collector ran, not judged"
                        if n.get("forgotten_unseeable") else ""))
    if r.get("notes", {}).get("reprinted"):
        n = r["notes"]
        notes.append(f"{len(n['reprinted'])} jobs printed twice by cupsd (started again after its crash), "
                     f"{n['reprinted_doubled']} of them recorded twice")
    if r.get("not_completed"):
        states = {}
        for state in r["not_completed"].values():
            states[state] = states.get(state, 0) + 1
        notes.append("jobs not completed in cupsd: " + ", ".join(f"{n} {s}" for s, n in states.items()))
    if r.get("not_submitted"):
        notes.append(f"{r['not_submitted']} jobs cupsd never took")
    if r.get("extra"):
        notes.append(f"records of jobs cupsd does not list as completed: {', '.join(r['extra'][:10])}")
    for b in r.get("broken", []):
        notes.append(f"harness: {b}")
    if notes:
        print(f"\n{name}:")
        for n in notes:
            print(f"  {n}")
    if r.get("error") or any(r.get(k) for k in ("missing", "doubled", "wrong")):
        print(f"  events:")
        start = r["events"][0][0] if r.get("events") else 0
        for t, text in r.get("events", []):
            print(f"    {t - start:7.1f} s  {time.strftime('%H:%M:%S', time.localtime(t))}  {text}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--build", help="a build folder, installed with cmake --install")
    where.add_argument("--app", help="an installed application folder")
    parser.add_argument("--scenario", default="mixed", help="comma-separated, or all (default mixed)")
    parser.add_argument("--engine", default="sqlite,postgresql", help="sqlite, postgresql or both")
    parser.add_argument("--size", choices=("test", "bench"), default="test")
    parser.add_argument("--jobs", type=int, help="jobs per run, up to half as many again while faults still strike (default 220 for test, 300 for bench)")
    parser.add_argument("--catch-up", type=float, default=70.0,
                        help="seconds to wait at the end for the last completed jobs to be recorded")
    parser.add_argument("--seed", type=int, help="the base seed (default: a new one, printed)")
    parser.add_argument("--parallel", type=int, default=2, help="runs at a time")
    parser.add_argument("--out", help="folder for each run's logs and results")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.inner:
        return inner_main(args.inner)
    if os.geteuid() != 0:
        print("faults.py: must run as root (cupsd, tmpfs, namespaces)", file=sys.stderr)
        return 2
    if not args.build and not args.app:
        args.build = os.path.join(SOURCE, "build")
    for tool in ("unshare", "cupsd", "lp", "lpstat", "lpadmin", "ipptool", "mount", "runuser"):
        if not shutil.which(tool):
            print(f"faults.py: {tool} not found (bash scripts/install-deps.sh)", file=sys.stderr)
            return 2
    scenarios = list(SCENARIOS) if args.scenario == "all" else args.scenario.split(",")
    engines = args.engine.split(",")
    for s in scenarios:
        if s not in SCENARIOS:
            parser.error(f"unknown scenario {s}; one of {', '.join(SCENARIOS)}")
    for e in engines:
        if e not in ENGINES:
            parser.error(f"unknown engine {e}")
    if "postgresql" in engines and not shutil.which("psql"):
        print("faults.py: psql not found (bash scripts/install-deps.sh)", file=sys.stderr)
        return 2
    base_seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 10 ** 9)
    jobs = args.jobs or (220 if args.size == "test" else 300)
    print(f"fault runs: seed {base_seed}, {jobs} jobs per run, size {args.size} "
          f"(repeat with --seed {base_seed})", flush=True)

    scratch = tempfile.mkdtemp(prefix="olm-faults-")
    os.chmod(scratch, 0o755)
    runs = Runs()

    def on_term(signum, frame):
        runs.stop_all()
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    results = []
    try:
        app = args.app
        if args.build:
            app = os.path.join(scratch, "installed")
            install_build(os.path.abspath(args.build), app)
        app = os.path.abspath(app)
        if not os.access(os.path.join(app, "OlmPrintServer"), os.X_OK):
            raise HarnessError(f"no OlmPrintServer in {app}")
        if args.out:
            os.makedirs(args.out, exist_ok=True)
        all_settings = []
        for scenario in scenarios:
            for engine in engines:
                if scenario in PG_FAULTS and engine != "postgresql":
                    continue
                work = os.path.join(scratch, f"{scenario}-{engine}")
                os.makedirs(work)
                os.chmod(work, 0o755)
                all_settings.append({"scenario": scenario, "engine": engine, "seed": run_seed(base_seed, scenario, engine),
                              "size": args.size, "jobs": jobs, "catch_up": args.catch_up, "app": app, "work": work,
                              "result": os.path.join(work, "result.json"),
                              "out": os.path.abspath(args.out) if args.out else None})
        lock = threading.Lock()
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.parallel)) as pool:
            futures = [pool.submit(runs.one, settings, lock) for settings in all_settings]
            for settings, future in zip(all_settings, futures):
                results.append(future.result())
                release_port(settings["work"])
    except HarnessError as e:
        print(f"faults.py: {e}", file=sys.stderr)
        return 2
    finally:
        if not args.keep:
            for name in os.listdir(scratch):
                release_port(os.path.join(scratch, name))
            shutil.rmtree(scratch, ignore_errors=True)
        else:
            print(f"scratch folders kept in {scratch}")
    if args.out:
        with open(os.path.join(args.out, "results.json"), "w") as f:
            json.dump(results, f, indent=1)
    print()
    print_table(results)
    for r in results:
        print_details(r)
    ok = all("error" not in r and not r["missing"] and not r["doubled"] and not r["wrong"] for r in results)
    print(f"\n{'every completed job recorded exactly once with its pages' if ok else 'FAILED'} "
          f"(seed {base_seed})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
