"""Prints a workbook as openpyxl reads it, for tests/translator/batch.

    openpyxl_dump.py BOOK.xlsx

Per sheet: "sheet<TAB>NAME<TAB>FREEZE<TAB>MAX_ROW" (MAX_ROW from 0), then per
cell with a value "cell<TAB>ROW<TAB>COLUMN<TAB>n|s<TAB>BOLD<TAB>VALUE" (rows
and columns from 0; numbers as repr of their float). Exits 3 when openpyxl is
not installed.
"""
import sys

try:
    import openpyxl
except ImportError:
    sys.exit(3)

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print("sheet\t%s\t%s\t%d" % (sheet.title, sheet.freeze_panes or "", sheet.max_row - 1))
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            number = isinstance(cell.value, (int, float))
            value = repr(float(cell.value)) if number else cell.value
            print("cell\t%d\t%d\t%s\t%d\t%s" % (cell.row - 1, cell.column - 1, "n" if number else "s",
                                                1 if cell.font.b else 0, value))
