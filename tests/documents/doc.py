"""A document of the table and the jobs it is sent as."""

# Options tried on the queues whose filters lay the document out, and on the raw queue.
FILTERED_VARIANTS = [
    [("copies", "2")],
    [("page-ranges", "2-3")],
    [("number-up", "2")],
    [("sides", "two-sided-long-edge")],
    [("media", "A4")],
    [("copies", "3"), ("number-up", "4"), ("media", "A4")],
    [("print-color-mode", "monochrome"), ("sides", "two-sided-short-edge")],
]
RAW_VARIANTS = [
    [("copies", "2")],
    [("page-ranges", "1")],
]


class Doc:
    """name: unique; kind: the row of the table; mime: the type cupsd gives it (for ipptool);
    bounded: may be "not known" (a counter's bounds may stop it); source_pages: for a
    printer language made from another document, that document's pages."""

    def __init__(self, name, kind, path, mime, queues=("Drv", "Pdf", "Raw"), bounded=False,
                 source_pages=None, raw_option=False, plan=None, gzip=False):
        self.name = name
        self.kind = kind
        self.path = path
        self.mime = mime
        self.queues = queues
        self.bounded = bounded
        self.source_pages = source_pages
        self.raw_option = raw_option
        self.gzip = gzip
        self.plan = plan  # [(queue, options, via)] in the subset; None: the default jobs

    def jobs(self, full):
        via = "gzip" if self.gzip else "lp"
        base = [("raw", None)] if self.raw_option else []
        if self.plan is not None and not full:
            return [(q, base + list(o), v) for q, o, v in self.plan]
        out = [(q, list(base), via) for q in self.queues]
        if full and not self.gzip:
            for i, q in enumerate(self.queues):
                variants = RAW_VARIANTS if q == "Raw" or self.raw_option else FILTERED_VARIANTS
                # A few variants per document, rotating so that the corpus covers them all.
                for k in range(2):
                    v = variants[(hash_name(self.name) + i + k) % len(variants)]
                    out.append((q, base + v, via))
        elif full and self.gzip:
            out += [(q, [("copies", "2")], via) for q in self.queues]
        return out


def hash_name(name):
    h = 0
    for ch in name:
        h = (h * 31 + ord(ch)) & 0xFFFF
    return h
