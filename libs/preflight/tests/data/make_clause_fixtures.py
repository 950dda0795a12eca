"""Makes one file per checked PDF/A clause from a clean PDF/A export, each
breaking one rule. Usage: make_clause_fixtures.py BASE2B BASE3B OUTDIR

Writes OUTDIR/NAME.pdf for every fixture below; the header fixture is the
base with its header bytes edited in place. The encrypted one is left to
qpdf."""

import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, Stream, String

BASE2, BASE3, OUT = sys.argv[1], sys.argv[2], sys.argv[3]


def page_of(pdf):
    return pdf.pages[0].obj


def add_page_resource(pdf, kind, name, value):
    res = page_of(pdf).Resources
    if kind not in res:
        res[kind] = Dictionary()
    res[kind][name] = value


def append_content(pdf, text):
    page = pdf.pages[0]
    page.contents_add(Stream(pdf, text.encode("latin-1")), prepend=False)


def add_annotation(pdf, annot):
    page = page_of(pdf)
    if "/Annots" not in page:
        page.Annots = Array()
    ref = pdf.make_indirect(annot)
    page.Annots.append(ref)
    return ref


def appearance(pdf):
    return Dictionary(N=Stream(pdf, b"", Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 10, 10])))


def keep(pdf, value):
    """Makes an object part of what the save writes, through a private page key."""
    page = page_of(pdf)
    if "/Fixture" not in page:
        page.Fixture = Array()
    page.Fixture.append(value)


def gs(pdf, **entries):
    add_page_resource(pdf, "/ExtGState", "/GFix", Dictionary(**entries))


def image(pdf, **extra):
    return Stream(pdf, b"\x80", Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1,
                  ColorSpace=Name.DeviceGray, BitsPerComponent=8, **extra)


def edit_packet(pdf, old, new):
    data = pdf.Root.Metadata.read_bytes().decode("utf-8")
    assert old in data, old
    pdf.Root.Metadata.write(data.replace(old, new, 1).encode("utf-8"))


def tint(pdf, c1):
    return Dictionary(FunctionType=2, Domain=Array([0, 1]), C0=Array([1, 1, 1]), C1=Array(c1), N=1)


def js_open_action(pdf):
    pdf.Root.OpenAction = Dictionary(S=Name.JavaScript, JS=String("app.alert(1)"))


def catalog_aa(pdf):
    pdf.Root.AA = Dictionary(WC=Dictionary(S=Name.JavaScript, JS=String("1")))


def page_aa(pdf):
    page_of(pdf).AA = Dictionary(O=Dictionary(S=Name.GoTo, D=Array([page_of(pdf), Name.Fit])))


def need_appearances(pdf):
    pdf.Root.AcroForm = Dictionary(Fields=Array(), NeedAppearances=True)


def screen_annotation(pdf):
    add_annotation(pdf, Dictionary(Type=Name.Annot, Subtype=Name.Screen, Rect=Array([0, 0, 10, 10]), F=4,
                                   AP=appearance(pdf)))


def hidden_annotation(pdf):
    add_annotation(pdf, Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), F=6,
                                   AP=appearance(pdf)))


def widget_without_appearance(pdf):
    field = add_annotation(pdf, Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("f"),
                                           Rect=Array([0, 0, 10, 10]), F=4))
    pdf.Root.AcroForm = Dictionary(Fields=Array([field]))


def unembedded_helvetica(pdf):
    add_page_resource(pdf, "/Font", "/FFix", pdf.make_indirect(
        Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica)))
    append_content(pdf, "BT /FFix 12 Tf 10 10 Td (Shown) Tj ET")


def lzw_stream(pdf):
    s = Stream(pdf, b"")
    # The bytes as they stand, already LZW-coded.
    s.write(b"\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", filter=Name.LZWDecode)
    keep(pdf, pdf.make_indirect(s))


def external_stream(pdf):
    s = Stream(pdf, b"")
    s.F = String("outside.bin")
    keep(pdf, pdf.make_indirect(s))


def postscript_xobject(pdf):
    add_page_resource(pdf, "/XObject", "/PSFix", pdf.make_indirect(
        Stream(pdf, b"% nothing", Type=Name.XObject, Subtype=Name.PS)))


def interpolated_image(pdf):
    add_page_resource(pdf, "/XObject", "/IFix", pdf.make_indirect(image(pdf, Interpolate=True)))


def opi_image(pdf):
    add_page_resource(pdf, "/XObject", "/IFix", pdf.make_indirect(
        image(pdf, OPI=Dictionary({"/2.0": Dictionary(Type=Name.OPI, Version=2.0, F=String("a.tif"))}))))


def big_integer(pdf):
    keep(pdf, pikepdf.Object.parse(b"2147483648"))


def tiny_real(pdf):
    append_content(pdf, "q 0.000000000000000000000000000000000000001 w Q\n")


def long_string(pdf):
    keep(pdf, String(b"s" * 32768))


def long_name(pdf):
    keep(pdf, Name("/" + "n" * 128))


def cmap_cid(pdf):
    cmap = Stream(pdf, b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                       b"<0000> <FFFF> endcodespacerange 1 begincidchar <0001> 65536 endcidchar endcmap "
                       b"CMapName currentdict /CMap defineresource pop end end",
                  Type=Name.CMap, CMapName=Name("/Fix-H"),
                  CIDSystemInfo=Dictionary(Registry=String("Adobe"), Ordering=String("Identity"), Supplement=0))
    keep(pdf, pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name("/Fix"),
                                           Encoding=pdf.make_indirect(cmap))))


def small_media_box(pdf):
    page_of(pdf).MediaBox = Array([0, 0, 2, 500])


def device_cmyk(pdf):
    append_content(pdf, "q 0 0 0 1 k 0 0 5 5 re f Q\n")


def spot_twice(pdf):
    # RGB alternates, which the sRGB intent allows.
    add_page_resource(pdf, "/ColorSpace", "/CS1", Array([Name.Separation, Name("/Spot1"), Name.DeviceRGB,
                                                         tint(pdf, [1, 0, 0])]))
    add_page_resource(pdf, "/ColorSpace", "/CS2", Array([Name.Separation, Name("/Spot1"), Name.DeviceRGB,
                                                         tint(pdf, [0, 1, 0])]))


def transfer_function(pdf):
    gs(pdf, TR=Name.Identity)


def halftone_phase(pdf):
    gs(pdf, HTP=Array([0, 0]))


def halftone_type(pdf):
    gs(pdf, HT=Dictionary(HalftoneType=6, Width=1, Height=1))


def rendering_intent(pdf):
    gs(pdf, RI=Name("/Vivid"))


def blend_mode(pdf):
    gs(pdf, BM=Name("/Foo"))
    append_content(pdf, "q /GFix gs Q\n")


def no_metadata(pdf):
    del pdf.Root.Metadata


def part_three(pdf):
    edit_packet(pdf, "<pdfaid:part>2</pdfaid:part>", "<pdfaid:part>3</pdfaid:part>")


def differing_title(pdf):
    pdf.docinfo.Title = String("Information title")
    edit_packet(pdf, "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">",
                "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Packet title</rdf:li></rdf:Alt></dc:title>")


def title_attribute(pdf):
    edit_packet(pdf, "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"",
                "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "dc:title=\"Attribute\"")


def extension_without_bag(pdf):
    edit_packet(pdf, " </rdf:RDF>",
                "  <rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\">"
                "<pdfaExtension:schemas></pdfaExtension:schemas></rdf:Description>\n </rdf:RDF>")


def embedded_file(pdf):
    data = Stream(pdf, b"plain text", Type=Name.EmbeddedFile)
    spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("a.txt"), UF=String("a.txt"),
                                        EF=Dictionary(F=data)))
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=Array([String("a.txt"), spec])))


FIXTURES = {name: f for name, f in list(globals().items()) if callable(f) and f.__module__ == "__main__"
            and name not in ("page_of", "add_page_resource", "append_content", "add_annotation", "appearance",
                             "keep", "gs", "image", "edit_packet", "tint")}


def save(pdf, name):
    # Streams are written as they are: qpdf would otherwise recode LZW.
    pdf.save(f"{OUT}/{name}.pdf", fix_metadata_version=False, compress_streams=False,
             stream_decode_level=pikepdf.StreamDecodeLevel.none)


for name, make in FIXTURES.items():
    with pikepdf.open(BASE2) as pdf:
        make(pdf)
        save(pdf, name)

# At PDF/A-3b: an embedded file without AFRelationship.
with pikepdf.open(BASE3) as pdf:
    embedded_file(pdf)
    save(pdf, "embedded_file_3b")

# The header edited in place: %PDF-1.6 becomes %PDF-1.8.
with open(BASE2, "rb") as f:
    data = bytearray(f.read())
assert data[:7] == b"%PDF-1."
data[7] = ord("8")
with open(f"{OUT}/header.pdf", "wb") as f:
    f.write(data)
