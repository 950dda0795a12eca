# A NeedAppearances form whose text fields hold Thai: one line in Helv and
# a multi-line field with an automatic size.
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
fields = Array()
page.obj.Annots = Array()
def widget(name, rect, extra):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(name), Rect=Array(rect), P=page.obj, F=4)
    for k, v in extra.items(): d[k] = v
    w = pdf.make_indirect(d)
    page.obj.Annots.append(w)
    fields.append(w)
widget('line', [50, 700, 350, 730], {'/V': String('Name \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35')})
widget('notes', [50, 560, 350, 680], {'/Ff': 1 << 12, '/V': String('\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22\n\u0e02\u0e2d\u0e1a\u0e04\u0e38\u0e13')})
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, NeedAppearances=True, DA=String('/Helv 0 Tf 0 g'),
                                                  DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(sys.argv[1])
