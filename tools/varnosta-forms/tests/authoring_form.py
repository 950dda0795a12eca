# A form for the value setter: a MaxLen field, a field with keystroke and
# validate scripts, a choice with export and display pairs, and two fields
# whose widgets share one MK object.
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
page.obj.Annots = Array()
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
shared = pdf.make_indirect(Dictionary(BC=Array([0, 0, 1]), BG=Array([0.9])))
fields = Array()
js = lambda text: Dictionary(S=Name.JavaScript, JS=String(text))
def widget(name, rect, extra):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, T=String(name), Rect=Array(rect), P=page.obj, F=4)
    for k, v in extra.items(): d[k] = v
    w = pdf.make_indirect(d)
    page.obj.Annots.append(w)
    fields.append(w)
widget('short', [50, 700, 250, 720], {'/FT': Name.Tx, '/MaxLen': 6, '/MK': shared})
widget('checked', [50, 660, 250, 680], {'/FT': Name.Tx, '/MK': shared,
       '/AA': Dictionary(K=js('if (event.value.length > 40) event.rc = false;'), V=js('event.rc = true;'))})
widget('pairs', [50, 620, 250, 640], {'/FT': Name.Ch, '/Ff': 1 << 17,
       '/Opt': Array([Array([String('pt'), String('Portugal')]), Array([String('br'), String('Brasil')])])})
widget('money', [50, 580, 250, 600], {'/FT': Name.Tx, '/AA': Dictionary(F=js('AFNumber_Format(2, 0, 0, 0, "", true);'))})
widget('hidden', [50, 540, 250, 560], {'/FT': Name.Tx, '/Ff': 1 << 13})
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String('/Helv 0 Tf 0 g'), DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(sys.argv[1])
