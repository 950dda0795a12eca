# Two push buttons whose widgets share one MK object, a text field beside
# them, a form XObject to use as an icon and an image that is not one.
# Prints the object numbers of the form and of the image.
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
shared = pdf.make_indirect(Dictionary(BC=Array([0, 0, 1]), BG=Array([0.9]), CA=String('Go')))
icon = pdf.make_stream(b"0 0 1 rg 0 0 10 10 re f")
icon.Type = Name.XObject
icon.Subtype = Name.Form
icon.BBox = Array([0, 0, 10, 10])
image = pdf.make_stream(b"\xff")
image.Type = Name.XObject
image.Subtype = Name.Image
image.Width = 1
image.Height = 1
image.ColorSpace = Name.DeviceGray
image.BitsPerComponent = 8
page.obj.Resources = Dictionary(XObject=Dictionary(Icon=icon, Pic=image))
page.obj.Annots = Array()
fields = Array()
def widget(name, rect, extra):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, T=String(name), Rect=Array(rect), P=page.obj, F=4,
                   DA=String('/Helv 10 Tf 0 g'))
    for k, v in extra.items():
        d[k] = v
    w = pdf.make_indirect(d)
    page.obj.Annots.append(w)
    fields.append(w)
widget('go', [50, 700, 150, 730], {'/FT': Name.Btn, '/Ff': 1 << 16, '/MK': shared})
widget('stop', [200, 700, 300, 730], {'/FT': Name.Btn, '/Ff': 1 << 16, '/MK': shared})
widget('note', [50, 650, 300, 670], {'/FT': Name.Tx, '/MK': shared})
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=fields, DA=String('/Helv 0 Tf 0 g'),
                                                 DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(sys.argv[1])
# Numbers as written: the writer renumbers.
saved = pikepdf.open(sys.argv[1])
xobjects = saved.pages[0].Resources.XObject
print(xobjects.Icon.objgen[0], xobjects.Pic.objgen[0])
