"""Pages a reference interpreter finds in what a queue printed."""

import gzip
import re
import subprocess
import tempfile
from pathlib import Path

# A document that the reference interpreter cannot finish in this time has no reference
# (an endless loop is what it is meant for).
GS_SECONDS = 60


def language(data):
    head = data[:4096]
    if head.startswith(b"\x1f\x8b"):
        return "gzip"
    # A PJL header (and the Universal Exit Language before it) says which language follows.
    body = strip_pjl(data)
    if body.startswith(b"%PDF-") or b"%PDF-" in body[:1024]:
        return "pdf"
    if body.startswith(b"%!") or body.startswith(b"\x04%!"):
        return "postscript"
    if body.startswith(b"\x1bE") or body.startswith(b"\x1b&") or body.startswith(b"\x1b*"):
        return "pcl"
    if body.startswith(b") HP-PCL XL") or re.match(rb"^.{0,3}\) HP-PCL XL", body[:16], re.S):
        return "pclxl"
    return "other"


def strip_pjl(data):
    """The document after a PJL job header (the lines up to "@PJL ENTER LANGUAGE")."""
    if not data.startswith(b"\x1b%-12345X"):
        return data
    m = re.search(rb"@PJL\s+ENTER\s+LANGUAGE\s*=\s*\S+[^\n]*\n", data[:65536], re.I)
    if m:
        return data[m.end():]
    # Headers without ENTER LANGUAGE: skip the PJL lines.
    pos = len(b"\x1b%-12345X")
    while data.startswith(b"@PJL", pos):
        end = data.find(b"\n", pos)
        if end < 0:
            return b""
        pos = end + 1
    return data[pos:]


def pdf_pages(data):
    start = data.find(b"%PDF-")
    if start < 0:
        return None
    # Documents joined one after the other (gzip's filter repeats the document for each copy
    # on a raw queue): the printer gets each of them.
    following = data.find(b"%PDF-", start + 5)
    if following > 0 and data.rfind(b"%%EOF", start, following) > 0:
        first, rest = pdf_pages(data[start:following]), pdf_pages(data[following:])
        return None if first is None or rest is None else first + rest
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data[start:])
        f.flush()
        r = subprocess.run(["pdfinfo", f.name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True, timeout=GS_SECONDS)
    m = re.search(r"^Pages:\s+(\d+)", r.stdout, re.M)
    if m:
        return int(m.group(1))
    # A PDF that needs a password to open prints nothing: the filters refuse it.
    return None


def ps_pages_of_file(path):
    """Pages Ghostscript prints of a PostScript (or PDF) file: the page count of its output
    device after the document ran, the copies it asks of the printer (NumCopies) included;
    where the document ends the interpreter before that count can be asked, one bounding
    box per page (without those copies)."""
    try:
        r = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", "-f", str(path),
                            "-c", "(\nolm-pages=) print currentpagedevice /PageCount get == flush"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=GS_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    m = re.search(rb"^olm-pages=(\d+)\s*$", r.stdout, re.M)
    if m:
        return int(m.group(1))
    try:
        r = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                            "-sDEVICE=bbox", "-sOutputFile=/dev/null", str(path)],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=GS_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return len(re.findall(rb"^%%BoundingBox:", r.stdout, re.M))


def ps_pages(data):
    with tempfile.NamedTemporaryFile(suffix=".ps") as f:
        f.write(strip_pjl(data))
        f.flush()
        return ps_pages_of_file(f.name)


def pages_of(data, source_pages):
    if data.startswith(b"\x1b%-12345X"):
        # A PJL job that holds no document between its header and its end (the filters laid
        # out no page: a page range past the document's end) prints nothing.
        body = strip_pjl(data)
        if not body.split(b"\x1b%-12345X", 1)[0].strip():
            return 0
    lang = language(data)
    if lang == "gzip":
        return pages_of(gzip.decompress(data), source_pages)
    if lang == "pdf":
        return pdf_pages(data)
    if lang == "postscript":
        return ps_pages(data)
    if lang in ("pcl", "pclxl"):
        return source_pages
    return None


def copies_asked(kept, job_id):
    """Copies the backend makes of what it got. A backend that is given the job's file (no
    filter ran: a raw queue, a raw job) makes the copies it is asked for, as CUPS' own
    backends do; fed by a filter, it sends once what the filter made: the PDF printer's
    filters lay the copies out, gzip's filter repeats the document, and the copies that
    the PostScript filter asks of the printer (NumCopies) are in the interpreter's page
    count already."""
    copies_file = Path(kept) / f"{job_id}.copies"
    copies = int(copies_file.read_text().strip() or "1") if copies_file.exists() else 1
    input_file = Path(kept) / f"{job_id}.input"
    if input_file.exists() and input_file.read_text().strip() == "file":
        return copies
    return 1


def printed(job, kept):
    """Pages the queue printed for the job, or None when no reference can be had."""
    data_file = Path(kept) / f"{job.id}.data"
    if not data_file.exists():
        # The filters printed nothing (a PDF that cannot be opened): 0 when cupsd ended
        # the job; a job that never reached the printer has no reference.
        return 0 if job.state in ("completed", "canceled", "aborted") else None
    data = data_file.read_bytes()
    if len(data) == 0:
        return 0
    pages = pages_of(data, job.doc.source_pages)
    return None if pages is None else pages * copies_asked(kept, job.id)
