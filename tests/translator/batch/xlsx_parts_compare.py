"""Compares two workbooks part by part as parsed XML.

    xlsx_parts_compare.py EXPECTED.xlsx ACTUAL.xlsx

Both must pass zipfile's testzip. Every part of EXPECTED must be in ACTUAL
with the same meaning: the same content types, relationships, sheets (names,
order), styles, theme and document properties (their times aside), and in
each worksheet the same cells (position, type, style, value: numbers by the
double they parse to, texts with _xHHHH_ escapes decoded), frozen panes,
selection, column widths and page margins. A worksheet's <dimension> is a
hint that a streaming writer cannot give before the rows; it is not compared.
ACTUAL's numbers must also be the shortest text of their value. Prints the
differences and exits 1, or exits 0.
"""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
problems = []


def canonical(element):
    """An element as a comparable tree: tag, sorted attributes, text, children."""
    return (element.tag, tuple(sorted(element.attrib.items())), (element.text or ""),
            tuple(canonical(child) for child in element))


def decode_escapes(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def significant(text):
    """The significant digits of a number text."""
    mantissa = text.lstrip("-").split("E")[0].split("e")[0].replace(".", "")
    return mantissa.lstrip("0").rstrip("0") or "0"


def sheet_meaning(root, name, check_shortest):
    cells = {}
    for c in root.iter(MAIN + "c"):
        kind = c.get("t", "n")
        style = c.get("s", "0")
        if kind == "inlineStr":
            value = decode_escapes("".join(t.text or "" for t in c.iter(MAIN + "t")))
        else:
            v = c.find(MAIN + "v")
            value = float(v.text)
            if check_shortest and significant(v.text) != significant(repr(value).upper()):
                problems.append(f"{name} {c.get('r')}: {v.text} is not the shortest text of {value!r}")
        cells[c.get("r")] = (kind, style, value)
    layout = []
    for tag in ("sheetViews", "sheetFormatPr", "cols", "pageMargins"):
        element = root.find(MAIN + tag)
        layout.append(canonical(element) if element is not None else None)
    rows = [row.get("r") for row in root.iter(MAIN + "row")]
    return cells, layout, sorted(set(rows), key=int)


def compare(expected_path, actual_path):
    expected = zipfile.ZipFile(expected_path)
    actual = zipfile.ZipFile(actual_path)
    for book, path in ((expected, expected_path), (actual, actual_path)):
        bad = book.testzip()
        if bad is not None:
            problems.append(f"{path}: entry {bad} is damaged")
    names = set(actual.namelist())
    for part in expected.namelist():
        if part not in names:
            problems.append(f"{part}: missing")
            continue
        a = ET.fromstring(expected.read(part))
        a_names, b_names = [], []
        b = ET.fromstring(actual.read(part))
        if part in ("xl/workbook.xml", "docProps/app.xml"):
            # Sheet names aside: libxlsxwriter's further sheets are "Sheet2"...,
            # ours "Sheet1 (2)"...; each must follow its own rule.
            names_of = []
            for root in (a, b):
                found = []
                titles = [e for e in root.iter() if e.tag.endswith("}TitlesOfParts")]
                elements = [e for e in root.iter(MAIN + "sheet")] + [
                    e for t in titles for e in t.iter() if e.tag.endswith("}lpstr")]
                for n, element in enumerate(elements):
                    if element.tag == MAIN + "sheet":
                        found.append(element.get("name"))
                        element.set("name", str(n))
                    else:
                        found.append(element.text)
                        element.text = str(n)
                names_of.append(found)
            if names_of[0] != [f"Sheet{n + 1}" for n in range(len(names_of[0]))] or names_of[1] != [
                    names_of[1][0] + (f" ({n + 1})" if n else "") for n in range(len(names_of[1]))]:
                problems.append(f"{part}: sheet names {names_of[0]} and {names_of[1]}")
            if canonical(a) != canonical(b):
                problems.append(f"{part}: differs")
        elif part.startswith("xl/worksheets/"):
            ca, la, ra = sheet_meaning(a, part, False)
            cb, lb, rb = sheet_meaning(b, part, True)
            for ref in sorted(set(ca) | set(cb)):
                if ca.get(ref) != cb.get(ref):
                    problems.append(f"{part} {ref}: {ca.get(ref)!r} != {cb.get(ref)!r}")
                    if len(problems) > 40:
                        return
            if la != lb:
                problems.append(f"{part}: layout {la!r} != {lb!r}")
            if ra != rb:
                problems.append(f"{part}: rows differ")
        elif part == "docProps/core.xml":
            for root in (a, b):
                for element in root:
                    if element.tag.endswith("}created") or element.tag.endswith("}modified"):
                        element.text = ""
            if canonical(a) != canonical(b):
                problems.append(f"{part}: differs")
        elif part.endswith(".rels") or part == "[Content_Types].xml":
            if sorted(map(canonical, a)) != sorted(map(canonical, b)):
                problems.append(f"{part}: differs")
        elif canonical(a) != canonical(b):
            problems.append(f"{part}: differs")
    extra = names - set(expected.namelist())
    if extra:
        problems.append(f"parts only in {actual_path}: {sorted(extra)}")


compare(sys.argv[1], sys.argv[2])
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
