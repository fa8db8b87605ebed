"""Real documents from Debian's own packages: manuals, man pages typeset by groff, licences,
sources, HTML and images. Compressed ones are unpacked into the cache folder; man pages are
typeset there. A document that this machine lacks is left out (and said so)."""

import glob
import gzip
import shutil
import subprocess
from pathlib import Path

from doc import Doc

VERSION = "2"

# (path or glob, kind, the subset's jobs or None for the full set only)
F = [("Drv", [], "lp"), ("Pdf", [], "lp")]
R = [("Raw", [], "lp")]
ALL = F + R

PDFS = [
    ("/usr/share/doc/bzip2/manual.pdf.gz", ALL + [("Pdf", [("copies", "2")], "lp"), ("Drv", [("number-up", "2")], "lp"),
                                                   ("Raw", [("page-ranges", "1")], "lp"), ("Pdf", [("page-ranges", "2-5")], "lp")]),
    ("/usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz", [("Pdf", [("media", "A4")], "lp")]),
    ("/usr/share/doc/fontconfig/fontconfig-user.pdf.gz", [("Raw", [("copies", "2")], "lp"), ("Drv", [("sides", "two-sided-long-edge")], "lp")]),
    ("/usr/share/doc/groff-base/pdf/pdfmark.pdf.gz", None),
    ("/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", None),
    ("/usr/share/doc/libtasn1-doc/libtasn1.pdf", None),
    ("/usr/share/doc/gnucobol3/gnucobol.pdf.gz", None),
    ("/usr/share/doc/nettle-dev/nettle.pdf.gz", None),
    ("/usr/share/doc/valgrind/valgrind_manual.pdf.gz", None),
    ("/usr/share/doc/groff-base/examples/mom/sample_docs.pdf.gz", None),
    ("/usr/share/doc/groff-base/examples/mom/slide-demo.pdf.gz", None),
]
MANPAGES = [  # typeset by groff as PostScript and as PDF
    ("/usr/share/man/man1/lp.1.gz", "ps", ALL + [("Raw", [("copies", "2")], "lp"), ("Pdf", [("number-up", "2")], "lp")]),
    ("/usr/share/man/man1/gzip.1.gz", "pdf", [("Drv", [], "lp"), ("Raw", [], "lp")]),
    ("/usr/share/man/man1/bash.1.gz", "ps", None),
    ("/usr/share/man/man1/tar.1.gz", "pdf", None),
    ("/usr/share/man/man8/cupsd.8.gz", "ps", None),
    ("/usr/share/man/man1/groff.1.gz", "pdf", None),
    ("/usr/share/man/man1/ls.1.gz", "ps", None),
]
FILES = [
    ("/usr/share/common-licenses/GPL-3", "text", F + [("Pdf", [("media", "A4")], "lp"), ("Drv", [("copies", "2"), ("media", "A4")], "lp")]),
    ("/usr/share/common-licenses/Apache-2.0", "text", [("Drv", [("number-up", "2")], "lp")]),
    ("/usr/share/common-licenses/GPL-2", "text", None),
    ("/usr/share/common-licenses/LGPL-2.1", "text", None),
    ("/usr/share/common-licenses/Artistic", "text", None),
    ("/usr/share/common-licenses/MPL-2.0", "text", None),
    ("/usr/share/common-licenses/BSD", "text", None),
    ("/usr/share/doc/libzstd-dev/examples/streaming_compression.c", "source-c", F),
    ("/usr/include/stdio.h", "source-c", None),
    ("/usr/share/ucf/ucf_helper_functions.sh", "source-shell", [("Pdf", [], "lp")]),
    ("/usr/share/doc/git/contrib/git-resurrect.sh", "source-shell", None),
    ("/usr/share/perl/5.36.0/Unicode/Collate/Locale/ro.pl", "source-perl", [("Drv", [], "lp")]),
    ("/usr/share/vim/vim90/tutor/tutor.pl", "source-perl", None),
    ("/usr/share/doc/base-passwd/users-and-groups.html", "html", [("Pdf", [], "lp")]),
    ("/usr/share/doc/libxslt1-dev/html/index.html", "html", None),
    ("/usr/share/tcltk/tk8.6/images/logo.eps", "eps", [("Raw", [], "lp"), ("Drv", [], "lp")]),
    ("/usr/share/doc/groff-base/html/img/pic8.png", "image-png", [("Pdf", [], "lp")]),
    ("/usr/share/doc/groff-base/html/img/pic32.png", "image-png", None),
    ("/usr/share/doc/nodejs/full-white-stripe.jpg", "image-jpeg", [("Drv", [], "lp")]),
    ("/usr/share/qt6/doc/global/template/images/Qt-footer-bg.jpg", "image-jpeg", None),
    ("/usr/share/doc/libxslt1-dev/html/processing.gif", "image-gif", [("Pdf", [("copies", "2")], "lp")]),
    ("/usr/share/doc/libxslt1-dev/html/node.gif", "image-gif", None),
]
MIME = {
    "pdf": "application/pdf", "postscript": "application/postscript", "eps": "application/postscript",
    "text": "text/plain", "source-c": "application/x-csource", "source-shell": "application/x-shell",
    "source-perl": "application/x-perl", "html": "text/html", "image-png": "image/png",
    "image-jpeg": "image/jpeg", "image-gif": "image/gif",
}
# Documents that a raw queue's printer would not print as they are (text, images): only
# through the queues whose filters lay them out.
FILTERED_ONLY = {"text", "source-c", "source-shell", "source-perl", "html", "image-png", "image-jpeg",
                 "image-gif"}


def collect(folder, full):
    folder = Path(folder)
    stamp = folder / "version"
    if not stamp.exists() or stamp.read_text() != VERSION:
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        stamp.write_text(VERSION)
    docs = []
    missing = []

    def add(name, kind, path, plan, queues=("Drv", "Pdf", "Raw")):
        if plan is None and not full:
            return
        if kind in FILTERED_ONLY:
            queues = ("Drv", "Pdf")
        docs.append(Doc(name, kind, path, MIME[kind], queues=queues, plan=plan))

    for src, plan in PDFS:
        if not Path(src).exists():
            missing.append(src)
            continue
        name = Path(src).name.removesuffix(".gz")
        out = folder / name
        if not out.exists():
            out.write_bytes(gzip.decompress(Path(src).read_bytes()) if src.endswith(".gz") else Path(src).read_bytes())
        add(name, "pdf", out, plan)
    # PostScript as poppler converts a manual (many pages, (atend) counts).
    src = folder / "manual.pdf"
    if src.exists():
        out = folder / "bzip2-manual-pdftops.ps"
        if not out.exists():
            subprocess.run(["pdftops", str(src), str(out)], check=True)
        add(out.name, "postscript", out, [("Raw", [], "lp"), ("Drv", [("copies", "2")], "lp")])
    for src, fmt, plan in MANPAGES:
        if not Path(src).exists():
            missing.append(src)
            continue
        name = Path(src).name.removesuffix(".gz") + "." + fmt
        out = folder / name
        if not out.exists():
            text = gzip.decompress(Path(src).read_bytes())
            r = subprocess.run(["groff", "-man", f"-T{fmt}"], input=text, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True)
            out.write_bytes(r.stdout)
        add(name, "postscript" if fmt == "ps" else "pdf", out, plan)
    for src, kind, plan in FILES:
        if not Path(src).exists():
            missing.append(src)
            continue
        add(Path(src).name, kind, Path(src), plan)
    if missing:
        print(f"corpus: not on this machine, left out: {' '.join(missing)}", flush=True)
    return docs
