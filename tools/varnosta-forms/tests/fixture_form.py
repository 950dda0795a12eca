import pikepdf, zlib, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
for i in range(3):
    pdf.add_blank_page(page_size=(612, 792))
pdf.Root.ViewerPreferences = Dictionary(Direction=Name.R2L)
def widget(page, name, rect, extra=None):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(name), Rect=Array(rect), P=page.obj)
    if extra:
        for k, v in extra.items(): d[k] = v
    w = pdf.make_indirect(d)
    if '/Annots' not in page.obj: page.obj.Annots = Array()
    page.obj.Annots.append(w)
    return w
p0, p1, p2 = pdf.pages
p0.obj.Tabs = Name.R
p1.obj.Tabs = Name.C
p2.obj.Tabs = Name.S
js = lambda text: Dictionary(S=Name.JavaScript, JS=String(text))
stream_js = lambda text: Dictionary(S=Name.JavaScript, JS=pdf.make_stream(zlib.compress(text.encode()), Filter=Name.FlateDecode))
a = widget(p0, 'a', [10, 700, 30, 720], {'/AA': Dictionary(C=js('AFSimple_Calculate("SUM", new Array("c"));'), F=js('AFNumber_Format(2, 0, 0, 0, "$", true);'))})
b = widget(p0, 'b', [100, 701, 120, 721], {'/AA': Dictionary(C=stream_js('/** BVCALC c * 2 EVCALC **/ event.value = 0;'))})
c = widget(p0, 'c', [10, 600, 30, 620])
d = widget(p1, 'd', [10, 500, 30, 520])
e = widget(p1, 'e', [100, 600, 120, 620], {'/AA': Dictionary(C=stream_js('event.value = this.getField("a").value;'), V=js('AFRange_Validate(true, 0, true, 100);'))})
f = widget(p2, 'f', [10, 100, 30, 120])
g = widget(p2, 'g', [10, 700, 30, 720])
# h is on the page only, missing from Fields.
h = widget(p2, 'h', [200, 700, 230, 720])
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([a, b, c, d, e, f, g]), CO=Array([b, 5, a]), DA=String('/Helv 0 Tf 0 g')))
pdf.save(sys.argv[1])
