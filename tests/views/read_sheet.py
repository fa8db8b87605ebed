#!/usr/bin/python3
"""Reads a spreadsheet file back for the export tests and prints its cells as JSON.

    read_sheet.py FILE [--ssconvert SSCONVERT]

With --ssconvert the file is first converted to XLSX by gnumeric's ssconvert (which reads
SYLK, CSV and XLSX); the XLSX is then read by openpyxl. Cells come out as null, numbers,
strings, {"date": "yyyy-mm-dd"}, {"time": "HH:MM:SS"} or {"datetime": "..."}.
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile

import openpyxl


def cell(value):
    if isinstance(value, datetime.datetime):
        if value.time() == datetime.time(0, 0):
            return {"date": value.date().isoformat()}
        if value.date() in (datetime.date(1899, 12, 30), datetime.date(1899, 12, 31), datetime.date(1900, 1, 1)):
            return {"time": value.time().strftime("%H:%M:%S")}
        return {"datetime": value.isoformat()}
    if isinstance(value, datetime.time):
        return {"time": value.strftime("%H:%M:%S")}
    if isinstance(value, datetime.date):
        return {"date": value.isoformat()}
    return value


def main():
    path = sys.argv[1]
    ssconvert = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--ssconvert" else None
    with tempfile.TemporaryDirectory() as tmp:
        if ssconvert:
            converted = os.path.join(tmp, "converted.xlsx")
            # The importer is named for CSV: gnumeric would guess by content otherwise.
            args = [ssconvert]
            if path.endswith(".csv"):
                args.append("--import-type=Gnumeric_stf:stf_csvtab")
            subprocess.run(args + [path, converted], check=True, capture_output=True)
            path = converted
        book = openpyxl.load_workbook(path)
        sheet = book.active
        rows = [[cell(c.value) for c in row] for row in sheet.iter_rows()]
    json.dump(rows, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
