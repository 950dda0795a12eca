# Source workbooks for the spreadsheet export, written into DIR: Calc turns
# them into PDFs; the judge reads the exported workbooks back.
import sys
from openpyxl import Workbook
from openpyxl.styles import Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)


def sheet(title):
    wb = Workbook()
    ws = wb.active
    ws.title = title
    return wb, ws


def fill(ws, rows, ruled, bold_header=True, width=13):
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row, start=1):
            cell = ws.cell(row=r, column=c, value=v)
            cell.number_format = "@"
            if ruled:
                cell.border = box
            if r == 1 and bold_header:
                cell.font = Font(bold=True)
    for c in "ABCDE":
        ws.column_dimensions[c].width = width


RULED = [
    ["Conta", "Valor", "Taxa", "Data", "Saldo"],
    ["Aluguel", "R$ 1.234,56", "5,5%", "11/03/2024", "1.234,56 D"],
    ["Multa", "(R$ 99,90)", "12,5%", "12/03/2024", "250"],
    ["Juros", "R$ 10,00", "0,5%", "13/03/2024", "42"],
]
BORDERLESS = [["Produto", "Quantidade", "Preço"], ["Lápis", "12", "1,50"], ["Caneta", "7", "3,25"],
              ["Borracha", "30", "0,80"]]
LONG = [["Item", "Descrição", "Valor"]] + [[str(n), "Linha %d" % n, "%d,%02d" % (n * 3, n % 100)] for n in range(1, 121)]
MONTH = [["Date", "Amount"], ["12/25/2024", "1,234.56"], ["01/15/2024", "99.90"], ["03/31/2024", "2,500.00"]]


def main(d):
    wb, ws = sheet("Contas")
    fill(ws, RULED, True)
    wb.save(d + "/ruled.xlsx")
    wb, ws = sheet("Produtos")
    fill(ws, BORDERLESS, False, width=22)
    wb.save(d + "/borderless.xlsx")
    wb, ws = sheet("Longa")
    fill(ws, LONG, True)
    ws.print_title_rows = "$1:$1"
    ws.oddFooter.center.text = "Página &P de &N"
    wb.save(d + "/long.xlsx")
    wb, ws = sheet("Nota")
    ws["A1"] = "Este parágrafo fica fora de qualquer tabela e vai para a folha de texto."
    ws["A3"] = '=HYPERLINK("x")'
    wb.save(d + "/paragraph.xlsx")
    wb, ws = sheet("Sales")
    fill(ws, MONTH, True)
    wb.save(d + "/month.xlsx")


if __name__ == "__main__":
    main(sys.argv[1])
