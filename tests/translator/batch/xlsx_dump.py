"""Prints what a workbook holds, for the tests to compare.

    xlsx_dump.py BOOK.xlsx

Exits 1 unless zipfile's testzip passes. Prints "zip64" when the container
has ZIP64 end records, then per entry "entry NAME CRC SIZE Y-M-D h:m:s",
then per sheet (in the workbook's order) "sheet NAME" and one line per cell:
"REF<TAB>TYPE<TAB>STYLE<TAB>VALUE" (texts with _xHHHH_ escapes decoded).
"""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"

data = open(sys.argv[1], "rb").read()
book = zipfile.ZipFile(sys.argv[1])
bad = book.testzip()
if bad is not None:
    print("damaged entry", bad)
    sys.exit(1)
if b"PK\x06\x06" in data[-200:]:
    print("zip64")
for info in book.infolist():
    print("entry", info.filename, "%08x" % info.CRC, info.file_size,
          "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time)
rels = ET.fromstring(book.read("xl/_rels/workbook.xml.rels"))
targets = {r.get("Id"): r.get("Target") for r in rels}
workbook = ET.fromstring(book.read("xl/workbook.xml"))
for sheet in workbook.iter(MAIN + "sheet"):
    print("sheet", sheet.get("name"))
    root = ET.fromstring(book.read("xl/" + targets[sheet.get(REL + "id")]))
    for c in root.iter(MAIN + "c"):
        if c.get("t") == "inlineStr":
            value = "".join(t.text or "" for t in c.iter(MAIN + "t"))
            value = re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)
        else:
            value = c.find(MAIN + "v").text
        print("%s\t%s\t%s\t%s" % (c.get("r"), c.get("t", "n"), c.get("s", "0"), value))
