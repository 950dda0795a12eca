# A ruled table of PAGES pages (40 rows each, a header row on every page),
# drawn with reportlab, written to OUT.
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

out, pages = sys.argv[1], int(sys.argv[2])
c = canvas.Canvas(out, pagesize=A4)
xs = [40, 120, 260, 380, 470, 555]
for p in range(pages):
    top = 800
    rows = 40
    for r in range(rows + 2):
        c.line(xs[0], top - 18 * r, xs[-1], top - 18 * r)
    for x in xs:
        c.line(x, top, x, top - 18 * (rows + 1))
    c.setFont("Helvetica-Bold", 9)
    for x, t in zip(xs, ["Código", "Cliente", "Data", "Valor", "Taxa"]):
        c.drawString(x + 4, top - 13, t)
    c.setFont("Helvetica", 9)
    for r in range(rows):
        n = p * rows + r + 1
        y = top - 18 * (r + 1) - 13
        cells = [str(n), "Cliente %d" % (n % 97), "%02d/%02d/2024" % (n % 28 + 1, n % 12 + 1),
                 "R$ %d.%03d,%02d" % (n % 9 + 1, n % 1000, n % 100), "%d,%d%%" % (n % 20, n % 10)]
        for x, t in zip(xs, cells):
            c.drawString(x + 4, y, t)
    c.setFont("Helvetica", 8)
    c.drawString(260, 30, "Página %d de %d" % (p + 1, pages))
    c.showPage()
c.save()
