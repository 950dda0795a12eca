# A NeedAppearances form with the looks the appearance builders must get
# right: AF number, date and special formats, a comb field, a multi-line
# field with an automatic size, rotated widgets, a password field, a Type 0
# font with a Unicode CMap, a list box with a top index and a selection,
# and push buttons with a caption and with an icon.
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
uni = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name('/HeiseiKakuGo-W5'), Encoding=Name('/UniJIS-UCS2-H'),
                                   DescendantFonts=Array([pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.CIDFontType0, BaseFont=Name('/HeiseiKakuGo-W5'),
                                   CIDSystemInfo=Dictionary(Registry=String('Adobe'), Ordering=String('Japan1'), Supplement=2)))])))
fields = Array()
def widget(name, rect, extra):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, T=String(name), Rect=Array(rect), P=page.obj, F=4)
    for k, v in extra.items(): d[k] = v
    w = pdf.make_indirect(d)
    if '/Annots' not in page.obj: page.obj.Annots = Array()
    page.obj.Annots.append(w)
    fields.append(w)
js = lambda text: Dictionary(S=Name.JavaScript, JS=String(text))
box = Dictionary(BC=Array([0]), BG=Array([0.95]))
widget('amount', [50, 700, 250, 720], {'/FT': Name.Tx, '/V': String('1234.5'), '/MK': box,
       '/AA': Dictionary(F=js('AFNumber_Format(2, 0, 0, 0, "$", true);'))})
widget('when', [50, 660, 250, 680], {'/FT': Name.Tx, '/V': String('3/5/2024'),
       '/AA': Dictionary(F=js('AFDate_FormatEx("mmmm d, yyyy");'))})
widget('phone', [50, 620, 250, 640], {'/FT': Name.Tx, '/V': String('5551234567'),
       '/AA': Dictionary(F=js('AFSpecial_Format(2);'))})
widget('comb', [50, 580, 250, 600], {'/FT': Name.Tx, '/Ff': 1 << 24, '/MaxLen': 5, '/V': String('ABCDEFG'), '/MK': box})
widget('notes', [300, 560, 550, 720], {'/FT': Name.Tx, '/Ff': 1 << 12, '/DA': String('/Helv 0 Tf 0 0 1 rg'),
       '/V': String('First line of the notes\nsecond line that is long enough to wrap inside the box')})
widget('secret', [50, 540, 250, 560], {'/FT': Name.Tx, '/Ff': 1 << 13, '/V': String('hunter')})
widget('up', [50, 300, 70, 500], {'/FT': Name.Tx, '/V': String('Turned'), '/MK': Dictionary(R=90, BC=Array([1, 0, 0]))})
widget('down', [100, 300, 300, 320], {'/FT': Name.Tx, '/V': String('Upside'), '/MK': Dictionary(R=180)})
widget('left', [320, 300, 340, 500], {'/FT': Name.Tx, '/V': String('Sideways'), '/MK': Dictionary(R=270)})
widget('cjk', [50, 250, 250, 270], {'/FT': Name.Tx, '/DA': String('/Uni 12 Tf 0 g'), '/V': String('abc')})
widget('missing', [50, 220, 250, 240], {'/FT': Name.Tx, '/DA': String('/Nope 11 Tf 0 g'), '/V': String('Fallback')})
widget('pick', [300, 180, 450, 260], {'/FT': Name.Ch, '/Opt': Array([String(x) for x in ['alpha', 'beta', 'gamma', 'delta', 'epsilon']]),
       '/V': String('delta'), '/TI': 2, '/MK': box})
widget('go', [300, 120, 400, 150], {'/FT': Name.Btn, '/Ff': 1 << 16, '/MK': Dictionary(CA=String('Press'), BG=Array([0.8]), BC=Array([0]))})
icon = pdf.make_stream(b'0 0.5 0 rg 0 0 50 25 re f 1 1 0 rg 10 5 30 15 re f',
                       Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 50, 25]))
widget('icon', [420, 100, 520, 200], {'/FT': Name.Btn, '/Ff': 1 << 16,
       '/MK': Dictionary(I=icon, CA=String('Icon'), TP=2, BG=Array([0.9, 0.9, 1]), BC=Array([0, 0, 1]))})
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, NeedAppearances=True, DA=String('/Helv 0 Tf 0 g'),
                                                  DR=Dictionary(Font=Dictionary(Helv=helv, Uni=uni))))
pdf.save(sys.argv[1])
