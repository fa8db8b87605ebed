"""Odd and hostile documents, made here; their pages come from a reference interpreter.

Each document is written into the cache folder once (the PDF that inflates to gigabytes
takes a few seconds); a change of this file's version makes them again.
"""

import gzip
import shutil
import subprocess
import zlib
from pathlib import Path

from doc import Doc
from reference import ps_pages_of_file

VERSION = "4"


def ps_pages_doc(pages, header="", body_comments=True, trailer=""):
    """A PostScript document of PAGES pages with the given DSC header lines."""
    out = ["%!PS-Adobe-3.0" if header is not None else "%!"]
    if header:
        out.append(header)
    if header is not None:
        out.append("%%EndComments")
    out.append("/Helvetica findfont 36 scalefont setfont")
    for i in range(1, pages + 1):
        if body_comments:
            out.append(f"%%Page: {i} {i}")
        out.append(f"72 600 moveto (Page {i} of {pages}) show showpage")
    if trailer:
        out.append("%%Trailer")
        out.append(trailer)
    out.append("%%EOF")
    return ("\n".join(out) + "\n").encode()


def write(path, data):
    path.write_bytes(data)
    return path


def gs_convert(src, device, out, extra=()):
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", f"-sDEVICE={device}", *extra,
                    f"-sOutputFile={out}", str(src)], check=True, stdout=subprocess.DEVNULL)
    return out


def pdf_bomb(path, gigabytes=1):
    """A PDF of 2 pages whose object stream (holding the page tree) and whose shared page
    content each inflate to GIGABYTES GiB: about 1 MB per GiB on disk."""
    def deflate_spaces(n):
        c = zlib.compressobj(6)
        chunk = b" " * (16 << 20)
        parts = []
        left = n
        while left > 0:
            take = min(left, len(chunk))
            parts.append(c.compress(chunk[:take]))
            left -= take
        parts.append(c.flush())
        return b"".join(parts)

    size = gigabytes << 30
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
        5: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
    }
    body = b""
    header = b""
    for num, obj in objs.items():
        header += b"%d %d " % (num, len(body))
        body += obj + b"\n"
    first = len(header)
    stream_head = header + body
    # The object stream: its objects first, then a gigabyte of blanks after them.
    c = zlib.compressobj(6)
    packed = c.compress(stream_head)
    packed += deflate_spaces_tail(c, size - len(stream_head))
    content = deflate_spaces(size)

    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    offsets[3] = len(out)
    out += b"3 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>\nstream\n" % (
        len(objs), first, len(packed))
    out += packed + b"\nendstream\nendobj\n"
    offsets[6] = len(out)
    out += b"6 0 obj\n<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content)
    out += content + b"\nendstream\nendobj\n"
    offsets[7] = len(out)
    rows = [(0, 0, 65535), (2, 3, 0), (2, 3, 1), (1, offsets[3], 0), (2, 3, 2), (2, 3, 3),
            (1, offsets[6], 0), (1, offsets[7], 0)]
    xref = b"".join(bytes([t]) + a.to_bytes(4, "big") + b.to_bytes(2, "big") for t, a, b in rows)
    out += b"7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n" % len(xref)
    out += xref + b"\nendstream\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % offsets[7]
    path.write_bytes(bytes(out))
    return path


def deflate_spaces_tail(c, n):
    chunk = b" " * (16 << 20)
    parts = []
    while n > 0:
        take = min(n, len(chunk))
        parts.append(c.compress(chunk[:take]))
        n -= take
    parts.append(c.flush())
    return b"".join(parts)


def long_lines_text(lines=120, width=400):
    words = "accounting pages printed once to the right account "
    row = (words * (width // len(words) + 1))[:width]
    return "".join(f"{i:04d} {row}\n" for i in range(lines)).encode()


def form_feed_text():
    pages = []
    for p in range(1, 5):
        pages.append("".join(f"page {p} line {i}\n" for i in range(1, 11)))
    return "\f".join(pages).encode()


def make(folder, full):
    """The documents of the table, made into FOLDER when missing."""
    folder = Path(folder)
    stamp = folder / "version"
    if not stamp.exists() or stamp.read_text() != VERSION:
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        build(folder)
        stamp.write_text(VERSION)
    return documents(folder, full)


def build(f):
    write(f / "no-comments.ps", ps_pages_doc(5, header=None, body_comments=False))
    write(f / "pages-0.ps", ps_pages_doc(5, header="%%Pages: 0", body_comments=False))
    write(f / "pages-1.ps", ps_pages_doc(5, header="%%Pages: 1", body_comments=False))
    write(f / "pages-1-comments-5.ps", ps_pages_doc(5, header="%%Pages: 1"))
    write(f / "pages-huge.ps", ps_pages_doc(2, header="%%Pages: 4294967295"))
    write(f / "atend-lies.ps", ps_pages_doc(4, header="%%Pages: (atend)", trailer="%%Pages: 2"))
    eps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%Pages: 9\n%%Page: 1 1\n" \
          b"0 0 moveto 100 100 lineto stroke\n%%EOF\n"
    embedded = ps_pages_doc(2, header="%%Pages: 2").replace(
        b"%%Page: 1 1\n", b"%%Page: 1 1\nsave\n%%BeginDocument: logo.eps\n" + eps + b"%%EndDocument\nrestore\n")
    write(f / "embedded-eps.ps", embedded)
    write(f / "endless-loop.ps", b"%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n{ 1 pop } loop\nshowpage\n%%EOF\n")
    # Printer languages made by Ghostscript from a document whose pages it also counts.
    write(f / "source-4.ps", ps_pages_doc(4))
    write(f / "source-6.ps", ps_pages_doc(6, header=None, body_comments=False))
    gs_convert(f / "source-4.ps", "ljet4", f / "four-pages.pcl")
    gs_convert(f / "source-6.ps", "pxlmono", f / "six-pages.pxl")
    uel = b"\x1b%-12345X"
    write(f / "pjl-postscript.prn", uel + b"@PJL JOB NAME=\"report\"\n@PJL SET COPIES=1\n"
          b"@PJL ENTER LANGUAGE=POSTSCRIPT\n" + ps_pages_doc(3, header="%%Pages: 1", body_comments=False)
          + uel + b"@PJL EOJ\n" + uel)
    write(f / "pjl-pcl.prn", uel + b"@PJL JOB NAME=\"report\"\n@PJL ENTER LANGUAGE=PCL\n"
          + (f / "four-pages.pcl").read_bytes() + uel + b"@PJL EOJ\n" + uel)
    pdf_bomb(f / "inflates-to-gigabytes.pdf")
    # A 3-page PDF to make the TIFF, the encrypted and the gzip documents from.
    gs_convert(f / "source-4.ps", "pdfwrite", f / "source-3.pdf", ["-dLastPage=3"])
    gs_convert(f / "source-3.pdf", "tiffg4", f / "three-frames.tiff", ["-r100"])
    subprocess.run(["qpdf", "--encrypt", "secret", "owner", "256", "--", str(f / "source-3.pdf"),
                    str(f / "needs-password.pdf")], check=True)
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", str(f / "source-3.pdf"),
                    str(f / "empty-password.pdf")], check=True)
    # Opens without a password but forbids printing: the queue's filters print nothing.
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", str(f / "source-3.pdf"),
                    str(f / "printing-forbidden.pdf")], check=True)
    write(f / "long-lines.txt", long_lines_text())
    write(f / "form-feeds.txt", form_feed_text())
    # Sent with lp as gzip files (cupsd takes them as such), and with ipptool compressed.
    write(f / "licence.txt.gz", gzip.compress(Path("/usr/share/common-licenses/GPL-2").read_bytes()))
    write(f / "source-3.pdf.gz", gzip.compress((f / "source-3.pdf").read_bytes()))
    # A PDF whose cross-reference table points nowhere (readers rebuild it).
    data = (f / "source-3.pdf").read_bytes()
    pos = data.rfind(b"startxref")
    write(f / "damaged-xref.pdf", data[:pos] + b"startxref\n999999\n%%EOF\n")


def documents(f, full):
    ps = "application/postscript"
    d = []

    def add(name, kind, mime, **kw):
        d.append(Doc(name, kind, f / name, mime, **kw))

    F = [("Drv", [], "lp"), ("Pdf", [], "lp")]
    R = [("Raw", [], "lp")]
    add("no-comments.ps", "hostile-postscript", ps, plan=R + [("Drv", [], "lp")])
    add("pages-0.ps", "hostile-postscript", ps, plan=R)
    add("pages-1.ps", "hostile-postscript", ps, plan=R + [("Raw", [("copies", "3")], "lp")])
    add("pages-1-comments-5.ps", "hostile-postscript", ps, plan=R)
    add("pages-huge.ps", "hostile-postscript", ps, plan=R + [("Raw", [("copies", "2")], "lp")])
    add("atend-lies.ps", "hostile-postscript", ps, plan=R)
    add("embedded-eps.ps", "hostile-postscript", ps, plan=R + F)
    # Ghostscript behind the PDF printer's filters would loop for ever as well.
    add("endless-loop.ps", "hostile-postscript", ps, queues=("Raw", "Drv"), bounded=True, plan=R)
    add("four-pages.pcl", "pcl", "application/vnd.hp-pcl", queues=("Raw", "Drv"), raw_option=True,
        source_pages=ps_pages_of_file(f / "source-4.ps"), plan=R + [("Drv", [("copies", "2")], "lp")])
    add("six-pages.pxl", "pcl", "application/vnd.hp-pclxl", queues=("Raw",), raw_option=True,
        source_pages=ps_pages_of_file(f / "source-6.ps"), plan=R)
    add("pjl-postscript.prn", "pjl", "application/vnd.cups-raw", queues=("Raw",), raw_option=True,
        plan=R)
    add("pjl-pcl.prn", "pjl", "application/vnd.cups-raw", queues=("Raw",), raw_option=True,
        source_pages=ps_pages_of_file(f / "source-4.ps"), plan=R)
    add("inflates-to-gigabytes.pdf", "hostile-pdf", "application/pdf", queues=("Raw",), bounded=True,
        plan=R)
    add("damaged-xref.pdf", "hostile-pdf", "application/pdf", plan=R + F)
    add("needs-password.pdf", "hostile-pdf", "application/pdf", queues=("Drv", "Pdf"), plan=F)
    add("empty-password.pdf", "hostile-pdf", "application/pdf", plan=R + [("Pdf", [], "lp")])
    add("printing-forbidden.pdf", "hostile-pdf", "application/pdf", plan=[("Pdf", [], "lp")])
    add("three-frames.tiff", "image-tiff", "image/tiff", queues=("Drv", "Pdf"), plan=F)
    add("long-lines.txt", "text", "text/plain", queues=("Drv", "Pdf"), plan=F)
    add("form-feeds.txt", "text", "text/plain", queues=("Drv", "Pdf"), plan=[("Pdf", [], "lp")])
    # gzip: a gzip file sent as it is, and documents that travel compressed (IPP compression).
    add("licence.txt.gz", "gzip", "text/plain", queues=("Drv", "Pdf"), plan=[("Pdf", [], "lp")])
    d.append(Doc("licence-ipp-gzip", "gzip", Path("/usr/share/common-licenses/GPL-2"), "text/plain",
                 queues=("Drv", "Pdf"), gzip=True, plan=[("Pdf", [], "gzip")]))
    add("source-3.pdf.gz", "gzip", "application/pdf", queues=("Pdf", "Raw"), plan=[("Raw", [], "lp")])
    d.append(Doc("pdf-ipp-gzip", "gzip", f / "source-3.pdf", "application/pdf", queues=("Pdf", "Raw"),
                 gzip=True, plan=[("Raw", [], "gzip"), ("Pdf", [("copies", "2")], "gzip")]))
    d.append(Doc("postscript-ipp-gzip", "gzip", f / "pages-1.ps", ps, queues=("Raw", "Drv"),
                 gzip=True, plan=[("Raw", [], "gzip")]))
    return d
