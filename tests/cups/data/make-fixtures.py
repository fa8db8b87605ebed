#!/usr/bin/env python3
"""Writes the PDF fixtures of the page-count tests (run once; the files are kept in git).

Each file shows one way a byte scan for "/Type /Page" would count wrong:
  three-pages.pdf      plain file, 3 pages (also the document of the print tests)
  nested-tree.pdf      3 pages under an intermediate /Pages node
  incremental.pdf      3 pages, then an update that drops one: 2 pages
  object-streams.pdf   three-pages.pdf with its objects compressed in object streams
  encrypted-empty.pdf  three-pages.pdf, AES-256, empty user password
  encrypted-secret.pdf three-pages.pdf, user password "secret": cannot be read, not known
  broken.pdf           a PDF header and nothing readable: not known
The last three need the qpdf program.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CONTENT = b"q 1 0 0 RG 72 72 m 300 300 l S Q"


def page(parent):
    return b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents 9 0 R >>" % parent


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def write_pdf(objects, trailer_extra=b""):
    """objects: {number: body}; returns the bytes with a correct xref table."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer_extra, xref)
    return bytes(out), xref


def append_update(base, base_xref, objects, size):
    out = bytearray(base)
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for number in sorted(objects):
        out += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
    out += b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, base_xref, xref)
    return bytes(out)


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    three = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        3: page(2),
        4: page(2),
        5: page(2),
        9: stream(CONTENT),
    }
    three_pdf, three_xref = write_pdf(three)
    save("three-pages.pdf", three_pdf)

    nested = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [6 0 R 5 0 R] /Count 3 >>",
        6: b"<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>",
        3: page(6),
        4: page(6),
        5: page(2),
        9: stream(CONTENT),
    }
    save("nested-tree.pdf", write_pdf(nested)[0])

    update = {2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}
    save("incremental.pdf", append_update(three_pdf, three_xref, update, 10))

    save("broken.pdf", b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R\nthis is not a PDF\n")

    src = os.path.join(HERE, "three-pages.pdf")

    def qpdf(*args):
        subprocess.run(["qpdf", *args], check=True)

    qpdf("--object-streams=generate", "--compress-streams=y", src, os.path.join(HERE, "object-streams.pdf"))
    qpdf("--encrypt", "", "owner", "256", "--", src, os.path.join(HERE, "encrypted-empty.pdf"))
    qpdf("--encrypt", "secret", "owner", "256", "--", src, os.path.join(HERE, "encrypted-secret.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
