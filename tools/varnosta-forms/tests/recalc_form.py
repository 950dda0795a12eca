# A = SUM of B and C, D = A * 2 as a simplified notation, E a custom
# script; CO lists D then A. Usage: recalc_form.py OUT
import sys
import pikepdf
from pikepdf import Array, Dictionary, Name, String

pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))


def js(text):
    return Dictionary(S=Name.JavaScript, JS=String(text))


def field(name, y, value=None, calculate=None):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(name),
                   Rect=Array([20, y, 200, y + 20]), DA=String('/Helv 10 Tf 0 g'), P=page.obj, F=4)
    if value is not None:
        d.V = String(value)
    if calculate is not None:
        d.AA = Dictionary(C=js(calculate))
    return pdf.make_indirect(d)


a = field('A', 250, calculate='AFSimple_Calculate("SUM", new Array("B", "C"));')
b = field('B', 200, value='2')
c = field('C', 150, value='3')
d = field('D', 100, calculate='/** BVCALC A * 2 EVCALC **/ event.value = AFMakeNumber(this.getField("A").value) * 2;')
e = field('E', 50, value='as typed', calculate='event.value = this.getField("B").value + "!";')
fields = [a, b, c, d, e]
page.obj.Annots = Array(fields)
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields), CO=Array([d, a]),
                                                 DR=Dictionary(Font=Dictionary(Helv=helv)),
                                                 DA=String('/Helv 0 Tf 0 g')))
pdf.save(sys.argv[1])
