# PDFs that pass a worksheet's limits, and what their exported workbooks hold:
#   linhas OUT PAGES LINES   PAGES pages of LINES short lines each ("L0"...),
#                            all drawing one shared content stream
#   juntada OUT N            a two-page table whose second page opens with a
#                            line that continues the first page's last cell;
#                            each piece holds N letters and an end mark
#   ler-linhas XLSX PAGES LINES  the text sheet's row count, then the pages
#                            (from 1) that hold fewer than LINES lines, as JSON
#   ler-juntada XLSX         the length of every text cell of the first sheet,
#                            and which end marks are in the workbook, as JSON
import json
import sys

import pikepdf


def font(pdf):
    return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))


def page(pdf, resources, content, height=792):
    return pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, height], Resources=resources,
                                           Contents=content))


def linhas(out, pages, lines):
    pdf = pikepdf.new()
    # Every line in the middle of a tall page, away from the bands of the
    # running heads and feet.
    ops = [b"BT /F1 4 Tf"] + [b"1 0 0 1 72 %d Tm (L%d) Tj" % (250 + 5 * k, k) for k in range(lines)] + [b"ET"]
    content = pikepdf.Stream(pdf, b"\n".join(ops))
    resources = pdf.make_indirect(pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font(pdf))))
    for _ in range(pages):
        pdf.pages.append(page(pdf, resources, content, 500 + 5 * lines))
    pdf.save(out)


def juntada(out, n):
    # A long piece is drawn at a thousandth of its width (Tz) so that it
    # stays inside its column.
    def cells(rows):
        ops = []
        for y, row in rows:
            for x, text in row:
                scale = b"0.1" if len(text) > 100 else b"100"
                ops.append(b"BT /F1 10 Tf %s Tz 1 0 0 1 %d %d Tm (%s) Tj ET" % (scale, x, y, text))
        return b"\n".join(ops)
    head = (700, [(72, b"Item"), (200, b"Descricao")])
    first = cells([head, (680, [(72, b"1"), (200, b"curta")]), (660, [(72, b"2"), (200, b"a" * n + b"FIMDAPRIMEIRA")])])
    second = cells([head, (680, [(200, b"b" * n + b"FIMDASEGUNDA")]), (660, [(72, b"3"), (200, b"outra")])])
    pdf = pikepdf.new()
    resources = pdf.make_indirect(pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font(pdf))))
    for c in (first, second):
        pdf.pages.append(page(pdf, resources, pikepdf.Stream(pdf, c)))
    pdf.save(out)


def ler_linhas(xlsx, pages, lines):
    import openpyxl
    ws = openpyxl.load_workbook(xlsx, read_only=True)["Texto"]
    rows, counts, current = 0, {}, None
    for row in ws.iter_rows(values_only=True):
        rows += 1
        value = row[0] if row else None
        if isinstance(value, str) and value.startswith("Página "):
            current = int(value.split()[1])
            counts[current] = 0
        elif value is not None:
            counts[current] += 1
    print(json.dumps([rows, [p for p in range(1, pages + 1) if counts.get(p, 0) < lines]]))


def ler_juntada(xlsx):
    import openpyxl
    wb = openpyxl.load_workbook(xlsx, read_only=True)
    texts = [v for ws in wb for row in ws.iter_rows(values_only=True) for v in row if isinstance(v, str)]
    lengths = [len(v) for row in wb.worksheets[0].iter_rows(values_only=True) for v in row if isinstance(v, str)]
    print(json.dumps([lengths] + [any(mark in t for t in texts) for mark in ("FIMDAPRIMEIRA", "FIMDASEGUNDA")]))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "linhas":
        linhas(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif what == "juntada":
        juntada(sys.argv[2], int(sys.argv[3]))
    elif what == "ler-linhas":
        ler_linhas(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        ler_juntada(sys.argv[2])
