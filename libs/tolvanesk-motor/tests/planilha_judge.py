# Reads the workbooks exported from the Calc PDFs in DIR and prints every
# way they differ from their sources; nothing but "ok" when they agree.
import sys
from datetime import datetime
import openpyxl

d = sys.argv[1]
problems = []


def check(what, got, want):
    if got != want:
        problems.append("%s: %r, not %r" % (what, got, want))


def cells(ws):
    return [[(c.value, c.data_type, c.number_format) for c in row] for row in ws.iter_rows()]


def no_formulas(name, wb):
    for ws in wb:
        for row in ws.iter_rows():
            for c in row:
                if c.data_type == "f":
                    problems.append("%s: a formula in %s!%s" % (name, ws.title, c.coordinate))


R = '"R$ "#,##0.00'
wb = openpyxl.load_workbook(d + "/ruled-out.xlsx")
no_formulas("ruled", wb)
check("ruled sheets", wb.sheetnames, ["Tabela 1 (p. 1)"])
ws = wb.worksheets[0]
check("ruled header bold", [c.font.b for c in ws[1]], [True] * 5)
check("ruled freeze", ws.freeze_panes, "A2")
check("ruled rows", cells(ws), [
    [(t, "s", "General") for t in ["Conta", "Valor", "Taxa", "Data", "Saldo"]],
    [("Aluguel", "s", "General"), (1234.56, "n", R), (0.055, "n", "0.0%"), (datetime(2024, 3, 11), "d", "dd/mm/yyyy"),
     (-1234.56, "n", "#,##0.00")],
    [("Multa", "s", "General"), (-99.9, "n", R), (0.125, "n", "0.0%"), (datetime(2024, 3, 12), "d", "dd/mm/yyyy"),
     (250, "n", "General")],
    [("Juros", "s", "General"), (10, "n", R), (0.005, "n", "0.0%"), (datetime(2024, 3, 13), "d", "dd/mm/yyyy"),
     (42, "n", "General")],
])

wb = openpyxl.load_workbook(d + "/borderless-out.xlsx")
no_formulas("borderless", wb)
check("borderless sheets", wb.sheetnames, ["Tabela 1 (p. 1)"])
check("borderless rows", [[c[0] for c in row] for row in cells(wb.worksheets[0])],
      [["Produto", "Quantidade", "Preço"], ["Lápis", 12, 1.5], ["Caneta", 7, 3.25], ["Borracha", 30, 0.8]])

# The header that print titles repeat on every page, and the bottom row of
# each full page, sit at one height with one digit mask on most pages: they
# stay rows of the table all the same. Only the page-number foot is running
# text, written once.
for suffix, table, text, page in (("", "Tabela 1 (p. 1-3)", "Texto", "Página 1"),
                                  ("-en", "Table 1 (p. 1-3)", "Text", "Page 1")):
    wb = openpyxl.load_workbook(d + "/long-out%s.xlsx" % suffix)
    no_formulas("long", wb)
    check("long sheets", wb.sheetnames, [table, text])
    ws = wb[table]
    rows = cells(ws)
    check("long header", [[c[0] for c in r] for r in rows[:1]], [["Item", "Descrição", "Valor"]])
    check("long header bold", [c.font.b for c in ws[1]], [True] * 3)
    check("long freeze", ws.freeze_panes, "A2")
    check("long body", [[c[0] for c in r] for r in rows[1:]],
          [[n, "Linha %d" % n, round(n * 3 + (n % 100) / 100, 2)] for n in range(1, 121)])
    kept = [[c.value for c in row] for row in wb[text].iter_rows()]
    check("long text sheet", [v for r in kept for v in r if v is not None], [page, "Página 1 de 3"])

wb = openpyxl.load_workbook(d + "/paragraph-out.xlsx")
no_formulas("paragraph", wb)
check("paragraph sheets", wb.sheetnames, ["Texto"])
texts = [c.value for row in wb.worksheets[0].iter_rows() for c in row if c.value is not None]
check("paragraph texts", texts, ["Este parágrafo fica fora de qualquer tabela e vai para a folha de texto.", "x"])

wb = openpyxl.load_workbook(d + "/month-out.xlsx")
check("month rows", cells(wb.worksheets[0])[1:], [
    [(datetime(2024, 12, 25), "d", "mm/dd/yyyy"), (1234.56, "n", "#,##0.00")],
    [(datetime(2024, 1, 15), "d", "mm/dd/yyyy"), (99.9, "n", "0.00")],
    [(datetime(2024, 3, 31), "d", "mm/dd/yyyy"), (2500, "n", "#,##0.00")],
])

print("\n".join(problems) if problems else "ok")
