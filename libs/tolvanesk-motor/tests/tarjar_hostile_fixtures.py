#!/usr/bin/python3
"""Makes the files that try to keep a redacted word, with pikepdf and Pillow,
and measures what a redaction left of a picture.

scan OUT.pdf
    one page filled by a JPEG photograph-like scan (quality 80, chroma
    subsampled) with the word SEGREDO painted into it around (306, 396).
masked OUT.pdf
    one page with an RGB picture whose soft mask draws the word SEGREDO in
    its alpha alone (the picture itself is a flat colour).
accents OUT.pdf
    a Helvetica page: "Contrato de João Conceição" and a public line.
thesis OUT.pdf
    page 1: a word, a shading pattern in its resources and a vertical
    (Identity-V) column far from the word; page 2: 400 shading patterns
    with stitched functions, more than one page's pattern inspection
    budget; page 3: the same word again.
copies OUT.pdf
    a Helvetica page with "Cliente Maria Souza" whose other copies live in a
    link address, a document script, private application data, a field
    value, a choice field's options and the page's thumbnail.
portfolio OUT.pdf
    a Helvetica page with "Cliente Maria Souza" and a portfolio of one
    attachment, a public text, whose item data (CI) names her and whose
    related file (RF) is a draft that names her.
escaped OUT.pdf
    a Helvetica page with "Contrato de João Conceição" whose copies are
    written with escapes: a link address percent-encoded as UTF-8, and
    document scripts that write it with \\u, \\u{...}, \\x and octal escapes.
unreadable OUT.pdf
    a Helvetica page with "Cliente Maria Souza" and a stream of private
    data whose filter no reader knows.
fields OUT.pdf
    a Helvetica page with "Cliente Maria Souza", a text field without an
    appearance (NeedAppearances) whose value says "Cliente Maria Souza" and
    a list box whose second option says "Maria Souza, gerente" (its
    appearance shows the first row only).
fontmap OUT.pdf
    two Helvetica pages whose font's ToUnicode map gives code 0x80 the
    whole word SEGREDO; each page shows "Texto publico" and that one glyph.
fakes OUT.pdf
    a line painted over by an opaque black picture, a caption with a dark
    figure drawn right above it (plainly visible), and a line under a
    yellow box blended with Multiply (a highlight, plainly visible).
unseen OUT.pdf
    five pages, each with a public line and the word Segredo where a reader
    does not show it but still extracts it: at font size 0, under 0 Tz,
    above the crop box, in a layer that is off, in the group of a soft mask
    (where it shapes a blue fill instead of being drawn).
vertical OUT.pdf
    page 1: "Texto publico" and, in a vertical (Identity-V) font whose map
    reads its codes as letters, "Maria Souza" down a column from (300, 600);
    page 2: "Cliente Maria Souza" in Helvetica.
tiling OUT.pdf
    a Helvetica page whose upper half holds a rectangle filled with a
    tiling pattern whose cell says SEGREDO, selected in a content stream of
    its own that paints nothing and again, within q/Q, in the stream that
    paints; the lower half holds "Texto publico" and a rectangle filled
    with a shading pattern.
page_actions OUT.pdf
    two Helvetica pages, "Cliente Maria Souza" and "Texto publico", each
    with a script it runs on opening, the first one's saying its line, the
    second one's "ola", and one on closing (a stream) that says neither.
whole_page PLACE OUT.pdf
    two Helvetica pages, "Cliente Maria Souza" and "Texto publico", and the
    name again in PLACE, which belongs to page 1 or points at it: thumb (its
    thumbnail, the name's letters as its samples), structure_title (a
    paragraph tag's title and expansion), form_pieceinfo (the private data
    of a form the page draws), widget (a text field's value on the page),
    bead (a thread's title, its bead on the page), link_contents (a link on
    page 2 that goes to page 1 and says its line).
hiding PLACE OUT.pdf
    a Helvetica page with "Cliente Maria Souza" at the top and "Texto
    publico" lower down, and another copy of the name in PLACE: type3 (the
    text of a Type 3 glyph's procedure), type3_page_resources (the same
    procedure in a font without resources, its font the page's),
    type3_nested and type3_nested_page_resources (the procedure of a
    Type 3 glyph shown by the procedure of another shown by a third, with
    resources of their own or the page's), type3_state_font (the
    procedure of a Type 3 font without resources selected by a graphics
    state's Font entry), freetext (a FreeText comment's
    appearance, Contents and rich text), rich_only (its rich text only),
    hidden_comment (the appearance of a hidden comment), sticky (a note's
    Contents), author (a comment's author and subject), widget (a field's
    value and appearance), pushed (a button's down and rollover looks and
    caption), render3 (text drawn invisible, mode 3), white (text under a
    white rectangle), layer_off (text in a layer that is off), tagged (a
    tag's ActualText and a figure's Alt), outline (a bookmark title),
    outline_collapsed (a bookmark title under two closed ones),
    attached_pdf (the compressed page of a PDF attached to the PDF),
    picture_xmp (the XMP of a picture away from the name),
    metadata (Info and XMP), shared_form (a form XObject that pages 1 and
    2 both draw), revision (an earlier revision of the page, the name kept
    on it by an incremental update), pattern (a tiling pattern's cell),
    default_value and default_only (a text field's default value, beside
    its value or alone), export_value and display_value (a choice option's
    export or shown text), field_tooltip (TU and TM), down_caption (a
    button's down caption, AC), xfa_datasets and xfa_template (an XFA
    form's packets), document_script (a document-level script), mailto (a
    link's mail address), annotation_name (a comment's NM), movie_title and
    sound_title (a media annotation's title), unseen_comment (the
    appearance of a comment set not to be viewed), printed_comment (that
    of a comment set to print and not to be viewed), printed_direct (the
    same comment written in place in Annots), split_shows and split_array
    (the page's content in two streams, the second going on with the text
    object of the first between two shows or inside one array of shows),
    two_fonts (the name's letters in two fonts), hyphenated (broken at a
    hyphen across two lines), mirrored (drawn right to left by a mirrored
    text matrix), fake_bold (drawn twice a fraction apart),
    layer_print_off and layer_view_off (a layer whose usage turns it off
    for printing or for viewing only), file_name,
    file_description and file_key (an attachment's UF, Desc, and its key in
    the names tree), clip_mode (the name drawn to clip only, 7 Tr),
    form_actual_text (a span's ActualText inside a form the page draws),
    attached_comment (a file attachment comment's file name and
    description), remote_link (a link to another file named by the name),
    thread_title (an article thread's title), page_metadata (the page's
    own XMP), layer_name (a layer's Name), structure_title (a
    structure element's T), dests_key and dests_tree (a destination named
    in the catalog's Dests or in the names tree), mapped_codes (codes that
    read as the name through the font's ToUnicode map), clipped (text
    outside the clip), no_width (0 Tz), no_size (a font size of 0),
    flat_matrix (a text matrix of zeros), off_crop (text above the crop box
    and inside the media box), form_twice (a form drawn twice on the page),
    combo_edit (a combo box's typed value), rich_value (a text field's RV),
    freetext_style (a FreeText's DS), link_uri (a link's web address),
    page_label (a page label's prefix), structure_expansion (a structure
    element's E), named_properties (the ActualText of a property list the
    page's Properties name), info_custom (an Info key of the file's own),
    link_named_dest (a link going by a destination the name names),
    template_page (a page template of the Templates tree), named_appearance
    (a form of the names tree AP), structure_id (a structure element's ID
    and its key in the IDTree), role_map and class_map (a structure type
    the RoleMap maps, a class of the ClassMap an element names),
    layer_order_label (a label of the layers' Order), collection_schema (a
    portfolio's field name), web_capture (the web capture's SpiderInfo, a
    content set's title and source, the URLS tree), output_intent (an
    output intent's Info and OutputCondition), font_name (an embedded
    font's name), font_program_name (the name table of the font program),
    font_program_name_type1 and font_program_name_cff (a Type 1 program's
    clear-text names and notice, a bare CFF program's name and strings),
    catalog_base (the base of the catalog's URI), legal (the Legal
    attestation), perms (a DocMDP signature's Name and Reason),
    redact_overlay (a redaction annotation over the name whose overlay
    text and look say it), signature_value (a signature field's value
    naming the signer, the place and the contact);
    at (72, 300): type3_draws (a Type 3 glyph reading "a" whose procedure
    draws the name in Helvetica; type3_draws_twice, the same on two pages), pattern_area (a rectangle filled with a
    tiling pattern whose cell says it), soft_mask_area (a blue fill shaped
    by the name in a soft mask's group; soft_mask_shared, the same on two
    pages), shared_form_area (two pages with
    "Texto publico" alone, each drawing one form that says it),
    actual_text_under (its glyphs in a span whose ActualText says other
    words), actual_text_area and actual_text_part (other glyphs, "M. S." or
    "M." and "S." 100 points apart, in a span whose ActualText says it;
    actual_text_utf16, the same in UTF-16; actual_text_nested, inside a
    span whose ActualText says other words), actual_text_empty (its glyphs
    under an empty ActualText),
    alt_marked and expansion_marked (a tag's Alt over a drawing or E over
    "M. S.", the tag listed in the parent tree), inline_alt (Alt and E in
    the span's own properties), checkbox_off, checkbox_down, text_down and
    button_down (a check box's off look, also the pressed one, and the
    pressed look of a text field and a push button), checkbox_opt and
    text_opt (Opt of a check box and of a text field), button_caption (a
    push button's caption CA), checkbox_state and radio_state (the on
    state of a check box or a radio button named by it),
    comment_layer_off (a comment's look in a layer that is off), popup_text
    (a note's pop-up's own Contents and T); author_marked and rich_marked (a comment's
    author and subject, or a FreeText's rich text, over the line at the
    top), outline_named_dest (a bookmark going to page 1 by a destination
    the name names).
stale_thumbnails OUT.pdf
    four pages, each with a thumbnail that pictures "Maria Souza": page 1
    says "Cliente Maria Souza" and shows a field whose value is the name,
    whose other widget stands on page 2; page 3 shows another field with
    that value; page 4 says "Texto publico" alone.
thumbnails PDF
    prints 1 or 0 for each page, as it has a thumbnail or not.
recover PDF
    which tools still read "maria" in a file, as JSON: pdftotext, mutool,
    Ghostscript's text of the printed page, fitz (page text, comments,
    fields, metadata, bookmarks) and pikepdf (every object's strings and
    names, streams inflated) and the raw bytes.
type3 OUT.pdf
    a page whose upper half shows, in a Type 3 font whose one glyph is a
    square and whose ToUnicode map reads that glyph as SEGREDO, the glyph
    twice with a kerning gap; the lower half says "Texto publico" in
    Helvetica.
encoded OUT.pdf
    three pages, each with SEGREDO at (100, 700) and "Texto publico" at
    (100, 400), the word drawn from codes that are not its letters: in a
    simple font whose Differences give the codes ABCDBEF the letters of
    the word, in a two-byte (Identity-H) font whose ToUnicode map reads
    the codes 0001 to 0006 as its letters, and again in the simple font
    inside a form the page draws; a fourth page shows "Texto publico", the
    longer word SEGREDOS in the simple font at (100, 300), and a stamp whose
    appearance says the word in the simple font.
drawing OUT.pdf
    two pages that say "Texto SEGREDO publico", each keeping, as a drawing
    program does, its own document in the page's private application data
    (PieceInfo), compressed in a form of its own; the document's private
    data holds such a copy too, and so does a placed drawing (a form) that
    the first page shows, saying "Marca SEGREDO".
drawn_copies FILE.pdf
    prints how many times SEGREDO stands in the private data copies of
    FILE's first page, second page, document and the forms the first page
    shows, their inner compression undone: "PAGE1 PAGE2 DOCUMENT FORMS".
psnr BEFORE.png AFTER.png X0 Y0 X1 Y1 [X0 Y0 X1 Y1 ...]
    prints the PSNR in dB of AFTER against BEFORE outside the pixel boxes.
blue_in_box FILE.png X0 Y0 X1 Y1
    prints how many pixels of the box are plainly blue.
marks_in_box FILE.png X0 Y0 X1 Y1
    prints how many pixels of the box stand apart from its most common
    colour.
alpha_in_box FILE.png X0 Y0 X1 Y1
    prints the largest alpha value in the box of the PNG (0 when it has
    no alpha channel).
"""
import io
import sys
import zlib

import numpy
import pikepdf
from PIL import Image, ImageDraw, ImageFont


def helvetica():
    return pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                              BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding)


def big_font(size):
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                 "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"):
        try:
            return ImageFont.truetype(path, size)
        except OSError:
            pass
    return ImageFont.load_default()


def scan(out):
    w, h = 850, 1100
    y, x = numpy.mgrid[0:h, 0:w]
    rng = numpy.random.default_rng(7)
    base = numpy.stack([128 + 80 * numpy.sin(x / 37.0), 128 + 80 * numpy.cos(y / 53.0),
                        128 + 60 * numpy.sin((x + y) / 71.0)], axis=2)
    base += rng.normal(0, 6, base.shape)
    picture = Image.fromarray(numpy.clip(base, 0, 255).astype("uint8"), "RGB")
    ImageDraw.Draw(picture).text((w // 2 - 120, h // 2 - 30), "SEGREDO", fill=(0, 0, 0), font=big_font(56))
    data = io.BytesIO()
    picture.save(data, "JPEG", quality=80, subsampling=2)
    pdf = pikepdf.new()
    image = pdf.make_stream(data.getvalue(), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                            Width=w, Height=h, ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8,
                            Filter=pikepdf.Name.DCTDecode)
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
        Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=image)),
        Contents=pdf.make_stream(b"q 612 0 0 792 0 0 cm /Im1 Do Q\n"))))
    pdf.save(out)


def masked(out):
    w, h = 400, 200
    alpha = Image.new("L", (w, h), 0)
    ImageDraw.Draw(alpha).text((40, 60), "SEGREDO", fill=255, font=big_font(60))
    pdf = pikepdf.new()
    smask = pdf.make_stream(alpha.tobytes(), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                            Width=w, Height=h, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8)
    image = pdf.make_stream(bytes([200, 30, 30]) * (w * h), Type=pikepdf.Name.XObject,
                            Subtype=pikepdf.Name.Image, Width=w, Height=h,
                            ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8, SMask=smask)
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
        Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=image)),
        Contents=pdf.make_stream(b"q 400 0 0 200 100 500 cm /Im1 Do Q\n"))))
    pdf.save(out)


def text_page(pdf, content, resources=None):
    res = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica()))
    for key, value in (resources or {}).items():
        res["/" + key] = value
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Resources=res,
        Contents=pdf.make_stream(content.encode("cp1252")))))


def line(x, y, text):
    return f"BT /F1 12 Tf {x} {y} Td ({text}) Tj ET\n"


def page_actions(out):
    pdf = pikepdf.new()
    for text, said in (("Cliente Maria Souza", "Cliente Maria Souza"), ("Texto publico", "ola")):
        text_page(pdf, line(72, 700, text))
        pdf.pages[-1].obj.AA = pikepdf.Dictionary(
            O=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String(f"app.alert('{said}');")),
            C=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pdf.make_stream(b"app.alert('fim');")))
    pdf.save(out)


def whole_page(place, out):
    name = pikepdf.Name
    pdf = pikepdf.new()
    text_page(pdf, line(72, 700, "Cliente Maria Souza"))
    text_page(pdf, line(72, 700, "Texto publico"))
    first, second = pdf.pages[0].obj, pdf.pages[1].obj
    if place == "thumb":
        samples = b"Cliente Maria Souza"
        first.Thumb = pdf.make_stream(samples, Width=len(samples), Height=1, ColorSpace=name.DeviceGray,
                                      BitsPerComponent=8)
    elif place == "structure_title":
        element = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=name.P, Pg=first, K=0,
                                                       T=pikepdf.String("Maria Souza"),
                                                       E=pikepdf.String("Maria Souza")))
        pdf.Root.StructTreeRoot = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructTreeRoot, K=[element]))
        element.P = pdf.Root.StructTreeRoot
    elif place == "form_pieceinfo":
        form = pdf.make_stream(line(72, 600, "Outra linha").encode(), Type=name.XObject, Subtype=name.Form,
                               BBox=[0, 0, 612, 792], Resources=first.Resources,
                               PieceInfo=pikepdf.Dictionary(Editor=pikepdf.Dictionary(
                                   LastModified=pikepdf.String("D:20240101000000Z"),
                                   Private=pikepdf.String("Maria Souza"))))
        first.Resources.XObject = pikepdf.Dictionary(Fm1=form)
        first.Contents = pdf.make_stream((line(72, 700, "Cliente Maria Souza") + "/Fm1 Do\n").encode())
    elif place == "widget":
        field = pdf.make_indirect(pikepdf.Dictionary(Type=name.Annot, Subtype=name.Widget, FT=name.Tx,
                                                     T=pikepdf.String("nome"), V=pikepdf.String("Maria Souza"),
                                                     Rect=[72, 500, 300, 520], P=first))
        first.Annots = [field]
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[field])
    elif place == "bead":
        thread = pdf.make_indirect(pikepdf.Dictionary(Type=name.Thread,
                                                      I=pikepdf.Dictionary(Title=pikepdf.String("Maria Souza"))))
        bead = pdf.make_indirect(pikepdf.Dictionary(Type=name.Bead, T=thread, P=first, R=[72, 600, 300, 720]))
        bead.N = bead
        bead.V = bead
        thread.F = bead
        first.B = [bead]
        pdf.Root.Threads = [thread]
    elif place == "link_contents":
        second.Annots = [pdf.make_indirect(pikepdf.Dictionary(
            Type=name.Annot, Subtype=name.Link, Rect=[72, 690, 300, 710], Dest=[first, name.Fit],
            Contents=pikepdf.String("Ir para Cliente Maria Souza")))]
    pdf.save(out)


def hiding(place, out):
    pdf = pikepdf.new()

    def page(extra="", resources=None, pages=1):
        for _ in range(pages):
            text_page(pdf, line(72, 700, "Cliente Maria Souza") + line(72, 400, "Texto publico") + extra, resources)

    def form(text, bbox=(0, 0, 200, 20)):
        return pdf.make_stream(f"BT /F1 10 Tf 2 5 Td ({text}) Tj ET".encode(), Type=pikepdf.Name.XObject,
                               Subtype=pikepdf.Name.Form, BBox=list(bbox),
                               Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))

    def comment(**entries):
        page()
        pdf.pages[0].obj.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(
            pikepdf.Dictionary(Type=pikepdf.Name.Annot, Rect=[72, 500, 272, 520], **entries))]))
        return pdf.pages[0].obj.Annots[0]

    def field(**entries):
        w = comment(Subtype=pikepdf.Name.Widget, DA=pikepdf.String("/F1 10 Tf 0 g"), **entries)
        w.P = pdf.pages[0].obj
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[w], DA=pikepdf.String("/F1 10 Tf 0 g"),
                                               DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))

    rich = ('<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml"><p>Nota de <b>Maria</b> Souza</p>'
            '</body>')
    name = pikepdf.Name
    if place in ("type3", "type3_page_resources"):
        proc = pdf.make_stream(b"1000 0 0 0 800 800 d1 0 0 800 800 re f BT /F1 1 Tf 0 0 Td (Maria Souza) Tj ET")
        font = pikepdf.Dictionary(Type=name.Font, Subtype=name.Type3, FontBBox=[0, 0, 800, 800],
                                  FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=pikepdf.Dictionary(a=proc),
                                  Encoding=pikepdf.Dictionary(Type=name.Encoding, Differences=[97, name.a]),
                                  FirstChar=97, LastChar=97, Widths=[1000])
        if place == "type3":
            font.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica()))
        # Without resources of its own the procedure's F1 is the page's.
        page("BT /T3 12 Tf 72 200 Td (a) Tj ET\n", {"Font": pikepdf.Dictionary(F1=helvetica(), T3=font)})
    elif place in ("type3_nested", "type3_nested_page_resources", "type3_state_font"):
        def type3(procedure, resources):
            font = pikepdf.Dictionary(Type=name.Font, Subtype=name.Type3, FontBBox=[0, 0, 800, 800],
                                      FontMatrix=[0.001, 0, 0, 0.001, 0, 0],
                                      CharProcs=pikepdf.Dictionary(a=pdf.make_stream(procedure)),
                                      Encoding=pikepdf.Dictionary(Type=name.Encoding, Differences=[97, name.a]),
                                      FirstChar=97, LastChar=97, Widths=[1000])
            if resources is not None:
                font.Resources = resources
            return pdf.make_indirect(font)
        square = b"1000 0 0 0 800 800 d1 0 0 800 800 re f "
        if place == "type3_state_font":
            # Selected by the graphics state's Font entry, without resources
            # of its own: its procedure's F1 is the page's.
            font = type3(square + b"BT /F1 1 Tf 0 0 Td (Maria Souza) Tj ET", None)
            state = pikepdf.Dictionary(Type=name.ExtGState, Font=[font, 12])
            page("BT /GS1 gs 72 200 Td (a) Tj ET\n", {"ExtGState": pikepdf.Dictionary(GS1=state)})
        else:
            # Three fonts deep: the page's glyph shows a glyph of a second
            # Type 3 font, whose glyph shows one of a third, whose procedure
            # says the name. Without resources, each names the page's.
            own = place == "type3_nested"
            inner = type3(square + b"BT /F1 1 Tf 0 0 Td (Maria Souza) Tj ET",
                          pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())) if own else None)
            middle = type3(square + b"BT /T5 1000 Tf 0 0 Td (a) Tj ET",
                           pikepdf.Dictionary(Font=pikepdf.Dictionary(T5=inner)) if own else None)
            outer = type3(square + b"BT /T4 1000 Tf 0 0 Td (a) Tj ET",
                          pikepdf.Dictionary(Font=pikepdf.Dictionary(T4=middle)) if own else None)
            fonts = pikepdf.Dictionary(F1=helvetica(), T3=outer)
            if not own:
                fonts.T4 = middle
                fonts.T5 = inner
            page("BT /T3 12 Tf 72 200 Td (a) Tj ET\n", {"Font": fonts})
    elif place == "freetext":
        comment(Subtype=name.FreeText, Contents=pikepdf.String("Nota de Maria Souza"), RC=pikepdf.String(rich),
                DA=pikepdf.String("/F1 10 Tf 0 g"), AP=pikepdf.Dictionary(N=form("Nota de Maria Souza")))
    elif place == "rich_only":
        comment(Subtype=name.FreeText, Contents=pikepdf.String("Nota"), RC=pikepdf.String(rich),
                DA=pikepdf.String("/F1 10 Tf 0 g"), AP=pikepdf.Dictionary(N=form("Nota")))
    elif place == "hidden_comment":
        comment(Subtype=name.FreeText, F=2, Contents=pikepdf.String("x"), DA=pikepdf.String("/F1 10 Tf 0 g"),
                AP=pikepdf.Dictionary(N=form("Nota de Maria Souza")))
    elif place == "sticky":
        comment(Subtype=name.Text, Contents=pikepdf.String("Ligar para Maria Souza"))
    elif place == "author":
        comment(Subtype=name.Square, T=pikepdf.String("Maria Souza"), Subj=pikepdf.String("Revisao de Maria Souza"),
                Contents=pikepdf.String("ok"))
    elif place == "widget":
        field(FT=name.Tx, T=pikepdf.String("nome"), V=pikepdf.String("Maria Souza"),
              AP=pikepdf.Dictionary(N=form("Maria Souza")))
    elif place == "pushed":
        field(FT=name.Btn, Ff=65536, T=pikepdf.String("b"),
              AP=pikepdf.Dictionary(N=form("Enviar"), D=form("Maria Souza"), R=form("Maria Souza")),
              MK=pikepdf.Dictionary(CA=pikepdf.String("Enviar"), RC=pikepdf.String("Maria Souza")))
    elif place == "render3":
        page("BT 3 Tr /F1 12 Tf 72 300 Td (Oculto Maria Souza) Tj ET\n")
    elif place == "white":
        page("BT /F1 12 Tf 72 300 Td (Coberto Maria Souza) Tj ET 1 g 70 295 200 20 re f\n")
    elif place == "layer_off":
        layer = pdf.make_indirect(pikepdf.Dictionary(Type=name.OCG, Name=pikepdf.String("camada")))
        pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(OFF=[layer], Order=[layer]))
        page("/OC /L1 BDC BT /F1 12 Tf 72 300 Td (Camada Maria Souza) Tj ET EMC\n",
             {"Properties": pikepdf.Dictionary(L1=layer)})
    elif place == "tagged":
        page("/Span << /ActualText (Maria Souza) /MCID 0 >> BDC BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC\n"
             "/Figure << /Alt (Foto de Maria Souza) /MCID 1 >> BDC 72 250 20 20 re f EMC\n")
        root = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructTreeRoot))
        span = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=name.Span, P=root, Pg=pdf.pages[0].obj,
                                                    K=0, ActualText=pikepdf.String("Maria Souza")))
        figure = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=name.Figure, P=root,
                                                      Pg=pdf.pages[0].obj, K=1, Alt=pikepdf.String("Foto de Maria Souza")))
        root.K = [span, figure]
        pdf.Root.StructTreeRoot = root
        pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
    elif place == "outline":
        page()
        top = pdf.make_indirect(pikepdf.Dictionary(Type=name.Outlines, Count=1))
        item = pdf.make_indirect(pikepdf.Dictionary(Title=pikepdf.String("Ficha de Maria Souza"), Parent=top,
                                                    Dest=[pdf.pages[0].obj, name.Fit]))
        top.First = item
        top.Last = item
        pdf.Root.Outlines = top
    elif place == "outline_collapsed":
        # Under a closed bookmark (a negative Count), two levels down.
        page()
        top = pdf.make_indirect(pikepdf.Dictionary(Type=name.Outlines, Count=1))
        parent = pdf.make_indirect(pikepdf.Dictionary(Title=pikepdf.String("Fichas"), Parent=top, Count=-1,
                                                      Dest=[pdf.pages[0].obj, name.Fit]))
        middle = pdf.make_indirect(pikepdf.Dictionary(Title=pikepdf.String("Clientes"), Parent=parent, Count=-1,
                                                      Dest=[pdf.pages[0].obj, name.Fit]))
        item = pdf.make_indirect(pikepdf.Dictionary(Title=pikepdf.String("Ficha de Maria Souza"), Parent=middle,
                                                    Dest=[pdf.pages[0].obj, name.Fit]))
        top.First = top.Last = parent
        parent.First = parent.Last = middle
        middle.First = middle.Last = item
        pdf.Root.Outlines = top
    elif place == "attached_pdf":
        # A PDF attached to the PDF, whose page says the name in compressed
        # content: the attachment's bytes do not show it.
        inner = pikepdf.new()
        text_page(inner, line(72, 700, "Ficha de Maria Souza"))
        inner.pages[0].Contents.write(zlib.compress(inner.pages[0].Contents.read_bytes()),
                                      filter=name.FlateDecode)
        data = io.BytesIO()
        inner.save(data)
        stream = pdf.make_stream(data.getvalue(), Type=name.EmbeddedFile, Subtype=name("/application/pdf"))
        spec = pikepdf.Dictionary(Type=name.Filespec, F=pikepdf.String("ficha.pdf"),
                                  UF=pikepdf.String("ficha.pdf"), EF=pikepdf.Dictionary(F=stream))
        page()
        pdf.Root.Names = pikepdf.Dictionary(EmbeddedFiles=pikepdf.Dictionary(
            Names=[pikepdf.String("ficha.pdf"), pdf.make_indirect(spec)]))
    elif place == "picture_xmp":
        # A picture drawn away from the name, whose own XMP names her.
        xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
               b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
               b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator><rdf:Seq><rdf:li>Maria Souza</rdf:li>'
               b'</rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
        image = pdf.make_stream(bytes([90, 120, 200]) * 64, Type=name.XObject, Subtype=name.Image, Width=8,
                                Height=8, ColorSpace=name.DeviceRGB, BitsPerComponent=8,
                                Metadata=pdf.make_stream(xmp, Type=name.Metadata, Subtype=name.XML))
        page("q 40 0 0 40 72 250 cm /Im1 Do Q\n", {"XObject": pikepdf.Dictionary(Im1=image)})
    elif place == "metadata":
        page()
        pdf.docinfo["/Title"] = "Ficha de Maria Souza"
        with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
            meta["dc:title"] = "Ficha de Maria Souza"
            meta["dc:creator"] = ["Maria Souza"]
    elif place == "shared_form":
        page("q 1 0 0 1 72 300 cm /X1 Do Q\n", {"XObject": pikepdf.Dictionary(X1=form("Maria Souza"))}, pages=2)
    elif place == "pattern":
        cell = pdf.make_stream(b"BT /F1 6 Tf 0 2 Td (Maria Souza) Tj ET", Type=name.Pattern, PatternType=1,
                               PaintType=1, TilingType=1, BBox=[0, 0, 60, 10], XStep=60, YStep=10,
                               Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
        page("q /Pattern cs /P1 scn 72 100 200 40 re f Q\n", {"Pattern": pikepdf.Dictionary(P1=cell)})
    elif place == "default_value":
        field(FT=name.Tx, T=pikepdf.String("nome"), V=pikepdf.String("Maria Souza"),
              DV=pikepdf.String("Maria Souza"), AP=pikepdf.Dictionary(N=form("Maria Souza")))
    elif place == "default_only":
        field(FT=name.Tx, T=pikepdf.String("nome"), V=pikepdf.String("outra"),
              DV=pikepdf.String("Maria Souza"), AP=pikepdf.Dictionary(N=form("outra")))
    elif place in ("export_value", "display_value"):
        pair = ["Maria Souza", "Cliente A"] if place == "export_value" else ["a", "Maria Souza"]
        field(FT=name.Ch, Ff=131072, T=pikepdf.String("lista"), V=pikepdf.String(pair[0]),
              Opt=[[pikepdf.String(pair[0]), pikepdf.String(pair[1])], [pikepdf.String("z"), pikepdf.String("Z")]],
              AP=pikepdf.Dictionary(N=form(pair[1])))
    elif place == "field_tooltip":
        field(FT=name.Tx, T=pikepdf.String("nome"), TU=pikepdf.String("Nome de Maria Souza"),
              TM=pikepdf.String("Maria Souza"), V=pikepdf.String("x"), AP=pikepdf.Dictionary(N=form("x")))
    elif place == "document_script":
        page()
        action = pikepdf.Dictionary(S=name.JavaScript, JS=pikepdf.String("app.alert('Ola Maria Souza');"))
        pdf.Root.Names = pikepdf.Dictionary(JavaScript=pikepdf.Dictionary(
            Names=[pikepdf.String("inicio"), pdf.make_indirect(action)]))
    elif place == "mailto":
        comment(Subtype=name.Link, Border=[0, 0, 0], A=pikepdf.Dictionary(
            S=name.URI, URI=pikepdf.String("mailto:contato@exemplo.org?subject=Maria Souza")))
    elif place == "annotation_name":
        comment(Subtype=name.Square, NM=pikepdf.String("Maria Souza"), Contents=pikepdf.String("ok"))
    elif place in ("file_name", "file_description", "file_key"):
        data = pdf.make_stream(b"texto publico", Type=name.EmbeddedFile)
        spec = pikepdf.Dictionary(Type=name.Filespec, F=pikepdf.String("anexo.txt"),
                                  UF=pikepdf.String("anexo.txt"), EF=pikepdf.Dictionary(F=data))
        key = "anexo.txt"
        if place == "file_name":
            spec.UF = pikepdf.String("Maria Souza.txt")
        elif place == "file_description":
            spec.Desc = pikepdf.String("Ficha de Maria Souza")
        else:
            key = "Maria Souza.txt"
        page()
        pdf.Root.Names = pikepdf.Dictionary(EmbeddedFiles=pikepdf.Dictionary(
            Names=[pikepdf.String(key), pdf.make_indirect(spec)]))
    elif place == "layer_name":
        layer = pdf.make_indirect(pikepdf.Dictionary(Type=name.OCG, Name=pikepdf.String("Maria Souza")))
        pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(Order=[layer]))
        page("/OC /L1 BDC BT /F1 12 Tf 72 300 Td (Camada) Tj ET EMC\n",
             {"Properties": pikepdf.Dictionary(L1=layer)})
    elif place == "structure_title":
        page("/P << /MCID 0 >> BDC BT /F1 12 Tf 72 300 Td (Paragrafo) Tj ET EMC\n")
        root = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructTreeRoot))
        element = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=name.P, P=root, Pg=pdf.pages[0].obj,
                                                       K=0, T=pikepdf.String("Maria Souza")))
        root.K = [element]
        pdf.Root.StructTreeRoot = root
        pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
    elif place in ("xfa_datasets", "xfa_template"):
        field(FT=name.Tx, T=pikepdf.String("nome"), V=pikepdf.String("x"), AP=pikepdf.Dictionary(N=form("x")))
        template = (b'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1">'
                    b'<field name="nome"><caption><value><text>' +
                    (b"Maria Souza" if place == "xfa_template" else b"Nome") +
                    b'</text></value></caption></field></subform></template>')
        datasets = (b'<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1><nome>' +
                    (b"Maria Souza" if place == "xfa_datasets" else b"x") + b'</nome></form1></xfa:data></xfa:datasets>')
        pdf.Root.AcroForm.XFA = [pikepdf.String("xdp:xdp"), pdf.make_stream(
            b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'),
            pikepdf.String("template"), pdf.make_stream(template),
            pikepdf.String("datasets"), pdf.make_stream(datasets),
            pikepdf.String("</xdp:xdp>"), pdf.make_stream(b"</xdp:xdp>")]
    elif place in ("dests_key", "dests_tree"):
        page()
        target = pikepdf.Array([pdf.pages[0].obj, name.Fit])
        if place == "dests_key":
            pdf.Root.Dests = pikepdf.Dictionary({"/Maria Souza": target})
        else:
            pdf.Root.Names = pikepdf.Dictionary(Dests=pikepdf.Dictionary(
                Names=[pikepdf.String("Maria Souza"), target]))
    elif place == "down_caption":
        field(FT=name.Btn, Ff=65536, T=pikepdf.String("b"), AP=pikepdf.Dictionary(N=form("Enviar")),
              MK=pikepdf.Dictionary(CA=pikepdf.String("Enviar"), AC=pikepdf.String("Maria Souza")))
    elif place in ("movie_title", "sound_title"):
        if place == "movie_title":
            comment(Subtype=name.Movie, T=pikepdf.String("Maria Souza"),
                    Movie=pikepdf.Dictionary(F=pikepdf.String("filme.mov")))
        else:
            sound = pdf.make_stream(b"\0" * 64, Type=name.Sound, R=8000)
            comment(Subtype=name.Sound, T=pikepdf.String("Maria Souza"), Sound=sound, Contents=pikepdf.String("som"))
    elif place == "mapped_codes":
        # The glyphs A to K, drawn as they are, read as the name through the
        # font's map.
        cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def /CMapType 2 def "
                "1 begincodespacerange <00> <FF> endcodespacerange 11 beginbfchar\n" +
                "".join(f"<{i + 0x41:02X}> <{ord(c):04X}>\n" for i, c in enumerate("Maria Souza")) +
                "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
        font = helvetica()
        font.ToUnicode = pdf.make_stream(cmap.encode())
        page("BT /F2 12 Tf 72 300 Td (ABCDEFGHIJK) Tj ET\n", {"Font": pikepdf.Dictionary(
            F1=helvetica(), F2=font)})
    elif place == "clipped":
        page("q 0 0 1 1 re W n BT /F1 12 Tf 72 300 Td (Recorte Maria Souza) Tj ET Q\n")
    elif place == "no_width":
        page("BT 0 Tz /F1 12 Tf 72 300 Td (Estreito Maria Souza) Tj ET\n")
    elif place == "no_size":
        page("BT /F1 0 Tf 72 300 Td (Nulo Maria Souza) Tj ET\n")
    elif place == "flat_matrix":
        page("BT /F1 12 Tf 0 0 0 0 72 300 Tm (Plano Maria Souza) Tj ET\n")
    elif place == "off_crop":
        page("BT /F1 12 Tf 72 760 Td (Fora Maria Souza) Tj ET\n")
        pdf.pages[0].obj.CropBox = [0, 0, 612, 740]
    elif place == "unseen_comment":
        comment(Subtype=name.FreeText, F=32, Contents=pikepdf.String("x"), DA=pikepdf.String("/F1 10 Tf 0 g"),
                AP=pikepdf.Dictionary(N=form("Nota de Maria Souza")))
    elif place == "printed_comment":
        comment(Subtype=name.FreeText, F=36, Contents=pikepdf.String("x"), DA=pikepdf.String("/F1 10 Tf 0 g"),
                AP=pikepdf.Dictionary(N=form("Nota de Maria Souza")))
    elif place == "printed_direct":
        page()
        pdf.pages[0].obj.Annots = pikepdf.Array([pikepdf.Dictionary(
            Type=name.Annot, Subtype=name.FreeText, Rect=[72, 500, 272, 520], F=36, Contents=pikepdf.String("x"),
            DA=pikepdf.String("/F1 10 Tf 0 g"), AP=pikepdf.Dictionary(N=form("Nota de Maria Souza")))])
    elif place in ("split_shows", "split_array"):
        # The page's content is two streams; the second goes on with the
        # text object the first opened, between two shows or inside one
        # array of shows.
        cut = "(Cliente Mar) Tj" if place == "split_shows" else "[(Cliente Mar) -20"
        rest = "(ia Souza) Tj ET" if place == "split_shows" else "(ia Souza)] TJ ET"
        page("BT /F1 12 Tf 72 300 Td " + cut)
        pdf.pages[0].obj.Contents = pikepdf.Array([pdf.pages[0].obj.Contents, pdf.make_stream(rest.encode())])
    elif place == "two_fonts":
        times = pikepdf.Dictionary(Type=name.Font, Subtype=name.Type1, BaseFont=pikepdf.Name("/Times-Roman"),
                                   Encoding=name.WinAnsiEncoding)
        page("BT /F1 12 Tf 72 300 Td (Cliente Mar) Tj /F2 12 Tf (ia Souza) Tj ET\n",
             {"Font": pikepdf.Dictionary(F1=helvetica(), F2=times)})
    elif place == "hyphenated":
        page("BT /F1 12 Tf 72 300 Td (Hifen Maria Sou-) Tj 0 -14 Td (za fim) Tj ET\n")
    elif place == "mirrored":
        page("BT /F1 12 Tf -1 0 0 1 300 300 Tm (Espelho Maria Souza) Tj ET\n")
    elif place == "fake_bold":
        page("BT /F1 12 Tf 72 300 Td (Negrito Maria Souza) Tj ET BT /F1 12 Tf 72.3 300 Td (Negrito Maria Souza) Tj ET\n")
    elif place in ("layer_print_off", "layer_view_off"):
        event, state = ("Print", "PrintState") if place == "layer_print_off" else ("View", "ViewState")
        layer = pdf.make_indirect(pikepdf.Dictionary(Type=name.OCG, Name=pikepdf.String("camada"), Usage=pikepdf.Dictionary(
            {"/" + event: pikepdf.Dictionary({"/" + state: name.OFF})})))
        pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(Order=[layer], AS=[
            pikepdf.Dictionary(Event=pikepdf.Name("/" + event), OCGs=[layer], Category=[pikepdf.Name("/" + event)])]))
        page("/OC /L1 BDC BT /F1 12 Tf 72 300 Td (Camada Maria Souza) Tj ET EMC\n",
             {"Properties": pikepdf.Dictionary(L1=layer)})
    elif place == "combo_edit":
        field(FT=name.Ch, Ff=131072 | 262144, T=pikepdf.String("cidade"), Opt=[pikepdf.String("Lisboa")],
              V=pikepdf.String("Maria Souza"), AP=pikepdf.Dictionary(N=form("Maria Souza")))
    elif place == "rich_value":
        field(FT=name.Tx, Ff=33554432, T=pikepdf.String("nota"), V=pikepdf.String("Nota"),
              RV=pikepdf.String(rich), AP=pikepdf.Dictionary(N=form("Nota")))
    elif place == "freetext_style":
        comment(Subtype=name.FreeText, Contents=pikepdf.String("Nota"), DA=pikepdf.String("/F1 10 Tf 0 g"),
                DS=pikepdf.String("font: Helvetica 10pt; font-family: Maria Souza"),
                AP=pikepdf.Dictionary(N=form("Nota")))
    elif place == "link_uri":
        comment(Subtype=name.Link, Border=[0, 0, 0], A=pikepdf.Dictionary(
            S=name.URI, URI=pikepdf.String("https://exemplo.org/clientes/Maria Souza")))
    elif place == "page_label":
        page()
        pdf.Root.PageLabels = pikepdf.Dictionary(Nums=[0, pikepdf.Dictionary(S=name.D, P=pikepdf.String("Maria Souza "))])
    elif place == "structure_expansion":
        page("/Span << /MCID 0 >> BDC BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC\n")
        root = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructTreeRoot))
        element = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=name.Span, P=root, Pg=pdf.pages[0].obj,
                                                       K=0, E=pikepdf.String("Maria Souza")))
        root.K = [element]
        pdf.Root.StructTreeRoot = root
        pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
    elif place == "named_properties":
        page("/Span /MC0 BDC BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC\n",
             {"Properties": pikepdf.Dictionary(MC0=pikepdf.Dictionary(ActualText=pikepdf.String("Maria Souza")))})
    elif place == "clip_mode":
        page("q BT 7 Tr /F1 12 Tf 72 300 Td (Maria Souza) Tj ET 0 0 612 792 re f Q\n")
    elif place == "form_actual_text":
        shown = pdf.make_stream(b"/Span << /ActualText (Maria Souza) >> BDC BT /F1 10 Tf 2 5 Td (M. S.) Tj ET EMC",
                                Type=name.XObject, Subtype=name.Form, BBox=[0, 0, 200, 20],
                                Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
        page("q 1 0 0 1 72 300 cm /X1 Do Q\n", {"XObject": pikepdf.Dictionary(X1=shown)})
    elif place == "attached_comment":
        data = pdf.make_stream(b"texto publico", Type=name.EmbeddedFile)
        comment(Subtype=name.FileAttachment, Contents=pikepdf.String("Anexo"), FS=pikepdf.Dictionary(
            Type=name.Filespec, F=pikepdf.String("anexo.txt"), UF=pikepdf.String("Maria Souza.txt"),
            Desc=pikepdf.String("Ficha de Maria Souza"), EF=pikepdf.Dictionary(F=data)))
    elif place == "remote_link":
        comment(Subtype=name.Link, Border=[0, 0, 0], A=pikepdf.Dictionary(
            S=name.GoToR, F=pikepdf.String("Maria Souza.pdf"), D=[0, name.Fit]))
    elif place == "thread_title":
        page()
        thread = pdf.make_indirect(pikepdf.Dictionary(Type=name.Thread, I=pikepdf.Dictionary(
            Title=pikepdf.String("Maria Souza"))))
        bead = pdf.make_indirect(pikepdf.Dictionary(Type=name.Bead, T=thread, P=pdf.pages[0].obj,
                                                    R=[72, 690, 300, 720]))
        bead.N = bead
        bead.V = bead
        thread.F = bead
        pdf.pages[0].obj.B = [bead]
        pdf.Root.Threads = pdf.make_indirect(pikepdf.Array([thread]))
    elif place == "page_metadata":
        page()
        pdf.pages[0].obj.Metadata = pdf.make_stream(
            b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
            b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li xml:lang="x-default">'
            b'Maria Souza</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>'
            b'<?xpacket end="w"?>', Type=name.Metadata, Subtype=name.XML)
    elif place == "info_custom":
        page()
        pdf.docinfo["/Cliente"] = "Maria Souza"
    elif place == "form_twice":
        page("q 1 0 0 1 72 300 cm /X1 Do Q q 1 0 0 1 72 200 cm /X1 Do Q\n",
             {"XObject": pikepdf.Dictionary(X1=form("Maria Souza"))})
    elif place in ("type3_draws", "type3_draws_twice"):
        # The glyph's procedure draws the name in Helvetica, where the page
        # shows the glyph at (72, 300); the glyph reads as "a". Twice: page
        # 2 is page 1 again.
        proc = pdf.make_stream(b"1000 0 d0 BT /F1 800 Tf 0 100 Td (Maria Souza) Tj ET")
        font = pikepdf.Dictionary(Type=name.Font, Subtype=name.Type3, FontBBox=[0, 0, 6000, 1000],
                                  FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=pikepdf.Dictionary(a=proc),
                                  Encoding=pikepdf.Dictionary(Type=name.Encoding, Differences=[97, name.a]),
                                  FirstChar=97, LastChar=97, Widths=[1000],
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
        page("BT /T3 12 Tf 72 300 Td (a) Tj ET\n", {"Font": pikepdf.Dictionary(F1=helvetica(), T3=font)},
             2 if place == "type3_draws_twice" else 1)
    elif place in ("pattern_area", "pattern_shared"):
        cell = pdf.make_stream(b"BT /F1 6 Tf 0 2 Td (Maria Souza) Tj ET", Type=name.Pattern, PatternType=1,
                               PaintType=1, TilingType=1, BBox=[0, 0, 60, 10], XStep=60, YStep=10,
                               Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
        page("q /Pattern cs /P1 scn 72 290 200 30 re f Q\n", {"Pattern": pikepdf.Dictionary(P1=cell)},
             pages=2 if place == "pattern_shared" else 1)
    elif place in ("soft_mask_area", "soft_mask_shared"):
        # The name shapes a blue fill through the luminosity of a soft
        # mask's group: white letters on black.
        group = pdf.make_stream(b"0 g 0 0 612 792 re f BT /F1 24 Tf 1 g 72 300 Td (Maria Souza) Tj ET",
                                Type=name.XObject, Subtype=name.Form, BBox=[0, 0, 612, 792],
                                Group=pikepdf.Dictionary(S=name.Transparency, CS=name.DeviceGray),
                                Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
        mask = pikepdf.Dictionary(Type=name.ExtGState, SMask=pikepdf.Dictionary(Type=name.Mask, S=name.Luminosity,
                                                                                G=group))
        page("q /M1 gs 0 0 1 rg 60 280 300 50 re f Q\n", {"ExtGState": pikepdf.Dictionary(M1=mask)},
             pages=2 if place == "soft_mask_shared" else 1)
    elif place == "shared_form_area":
        shared = form("Maria Souza")
        for _ in range(2):
            text_page(pdf, line(72, 400, "Texto publico") + "q 1 0 0 1 72 300 cm /X1 Do Q\n",
                      {"XObject": pikepdf.Dictionary(X1=shared)})
    elif place in ("actual_text_under", "actual_text_area"):
        # The name's glyphs read as other words, or other glyphs read as the
        # name, by the span's ActualText.
        shown, said = ("Maria Souza", "Texto qualquer") if place == "actual_text_under" else ("M. S.", "Maria Souza")
        page(f"/Span << /ActualText ({said}) >> BDC BT /F1 12 Tf 72 300 Td ({shown}) Tj ET EMC\n")
    elif place == "actual_text_part":
        # The name read from glyphs of which a mark covers only the first.
        page("/Span << /ActualText (Maria Souza) >> BDC BT /F1 12 Tf 72 300 Td (M.) Tj 100 0 Td (S.) Tj ET EMC\n")
    elif place == "actual_text_nested":
        # The name in a span's ActualText inside another span's.
        page("/Span << /ActualText (Texto qualquer) >> BDC /Span << /ActualText (Maria Souza) >> BDC "
             "BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC EMC\n")
    elif place == "actual_text_utf16":
        page("/Span << /ActualText <FEFF004D006100720069006100200053006F0075007A0061> >> BDC "
             "BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC\n")
    elif place == "actual_text_empty":
        # The name's glyphs under an ActualText that says nothing.
        page("/Span << /ActualText () >> BDC BT /F1 12 Tf 72 300 Td (Maria Souza) Tj ET EMC\n")
    elif place == "inline_alt":
        # Alt and E written in the span's own properties in the content.
        page("/Span << /Alt (Foto de Maria Souza) /E (Maria Souza) >> BDC BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC\n")
    elif place in ("alt_marked", "expansion_marked"):
        if place == "alt_marked":
            page("/Figure << /MCID 0 >> BDC 72 290 60 30 re f EMC\n")
            entry = {"Alt": pikepdf.String("Foto de Maria Souza")}
            kind = name.Figure
        else:
            page("/Span << /MCID 0 >> BDC BT /F1 12 Tf 72 300 Td (M. S.) Tj ET EMC\n")
            entry = {"E": pikepdf.String("Maria Souza")}
            kind = name.Span
        root = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructTreeRoot))
        element = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=kind, P=root, Pg=pdf.pages[0].obj,
                                                       K=0, **entry))
        root.K = [element]
        root.ParentTree = pdf.make_indirect(pikepdf.Dictionary(Nums=[0, [element]]))
        pdf.pages[0].obj.StructParents = 0
        pdf.Root.StructTreeRoot = root
        pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
    elif place in ("checkbox_off", "checkbox_down", "checkbox_opt"):
        looks = {"N": pikepdf.Dictionary(Yes=form("X"), Off=form("Maria Souza" if place == "checkbox_off" else ""))}
        entries = {}
        if place == "checkbox_down":
            looks["D"] = pikepdf.Dictionary(Yes=form("X"), Off=form("Maria Souza"))
        if place == "checkbox_opt":
            entries["Opt"] = [pikepdf.String("Maria Souza")]
        field(FT=name.Btn, T=pikepdf.String("aceite"), V=name.Yes, AS=name.Yes, AP=pikepdf.Dictionary({"/" + k: v for k, v in looks.items()}),
              MK=pikepdf.Dictionary(CA=pikepdf.String("4")), **entries)
    elif place == "button_down":
        field(FT=name.Btn, Ff=65536, T=pikepdf.String("b"),
              AP=pikepdf.Dictionary(N=form("Enviar"), D=form("Maria Souza")),
              MK=pikepdf.Dictionary(CA=pikepdf.String("Enviar")))
    elif place == "checkbox_state":
        # The check box's on state, its export value, is named by the name.
        on = pikepdf.Name("/Maria Souza")
        field(FT=name.Btn, T=pikepdf.String("aceite"), V=on, AS=on,
              AP=pikepdf.Dictionary(N=pikepdf.Dictionary({"/Maria Souza": form("X"), "/Off": form("")})))
    elif place == "radio_state":
        on = pikepdf.Name("/Maria Souza")
        field(FT=name.Btn, Ff=32768, T=pikepdf.String("escolha"), V=on, AS=on,
              AP=pikepdf.Dictionary(N=pikepdf.Dictionary({"/Maria Souza": form("o"), "/Off": form("")})))
    elif place == "comment_layer_off":
        # A comment in a layer that is off.
        layer = pdf.make_indirect(pikepdf.Dictionary(Type=name.OCG, Name=pikepdf.String("camada")))
        pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(OFF=[layer], Order=[layer]))
        comment(Subtype=name.FreeText, OC=layer, Contents=pikepdf.String("x"), DA=pikepdf.String("/F1 10 Tf 0 g"),
                AP=pikepdf.Dictionary(N=form("Nota de Maria Souza")))
    elif place == "popup_text":
        # The pop-up of a note, with text of its own.
        note = comment(Subtype=name.Text, Contents=pikepdf.String("ok"))
        popup = pdf.make_indirect(pikepdf.Dictionary(Type=name.Annot, Subtype=name.Popup, Rect=[300, 500, 500, 600],
                                                     Parent=note, Contents=pikepdf.String("Maria Souza"),
                                                     T=pikepdf.String("Maria Souza")))
        note.Popup = popup
        pdf.pages[0].obj.Annots.append(popup)
    elif place == "button_caption":
        field(FT=name.Btn, Ff=65536, T=pikepdf.String("b"), AP=pikepdf.Dictionary(N=form("Enviar")),
              MK=pikepdf.Dictionary(CA=pikepdf.String("Maria Souza")))
    elif place == "text_down":
        field(FT=name.Tx, T=pikepdf.String("nome"), V=pikepdf.String("x"),
              AP=pikepdf.Dictionary(N=form("x"), D=form("Maria Souza")))
    elif place == "text_opt":
        field(FT=name.Tx, T=pikepdf.String("nome"), V=pikepdf.String("x"), Opt=[pikepdf.String("Maria Souza")],
              AP=pikepdf.Dictionary(N=form("x")))
    elif place in ("author_marked", "rich_marked"):
        # A comment over the marked line.
        page()
        if place == "author_marked":
            entries = dict(Subtype=name.Square, T=pikepdf.String("Maria Souza"),
                           Subj=pikepdf.String("Revisao de Maria Souza"), Contents=pikepdf.String("ok"))
        else:
            entries = dict(Subtype=name.FreeText, Contents=pikepdf.String("Nota"), RC=pikepdf.String(rich),
                           DA=pikepdf.String("/F1 10 Tf 0 g"), AP=pikepdf.Dictionary(N=form("Nota")))
        pdf.pages[0].obj.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(
            pikepdf.Dictionary(Type=name.Annot, Rect=[72, 696, 272, 712], **entries))]))
    elif place == "outline_named_dest":
        # A bookmark that goes to the marked page by a destination the name
        # names.
        page()
        pdf.Root.Names = pikepdf.Dictionary(Dests=pikepdf.Dictionary(
            Names=[pikepdf.String("Maria Souza"), pikepdf.Array([pdf.pages[0].obj, name.Fit])]))
        top = pdf.make_indirect(pikepdf.Dictionary(Type=name.Outlines, Count=1))
        item = pdf.make_indirect(pikepdf.Dictionary(Title=pikepdf.String("Ficha"), Parent=top, A=pikepdf.Dictionary(
            S=name.GoTo, D=pikepdf.String("Maria Souza"))))
        top.First = item
        top.Last = item
        pdf.Root.Outlines = top
    elif place == "link_named_dest":
        # A link that goes by a destination the name names.
        comment(Subtype=name.Link, Border=[0, 0, 0], A=pikepdf.Dictionary(S=name.GoTo, D=pikepdf.String("Maria Souza")))
        pdf.Root.Names = pikepdf.Dictionary(Dests=pikepdf.Dictionary(
            Names=[pikepdf.String("Maria Souza"), pikepdf.Array([pdf.pages[0].obj, name.Fit])]))
    elif place == "template_page":
        # A page kept by name and not in the page tree, saying the name.
        page()
        kept = pdf.make_indirect(pikepdf.Dictionary(
            Type=name.Template, MediaBox=[0, 0, 612, 792],
            Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())),
            Contents=pdf.make_stream(line(72, 700, "Modelo de Maria Souza").encode())))
        pdf.Root.Names = pikepdf.Dictionary(Templates=pikepdf.Dictionary(Names=[pikepdf.String("modelo"), kept]))
    elif place == "named_appearance":
        page()
        pdf.Root.Names = pikepdf.Dictionary(AP=pikepdf.Dictionary(Names=[pikepdf.String("carimbo"),
                                                                           pdf.make_indirect(form("Maria Souza"))]))
    elif place in ("structure_id", "role_map", "class_map"):
        page("/P << /MCID 0 >> BDC BT /F1 12 Tf 72 300 Td (Paragrafo) Tj ET EMC\n")
        root = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructTreeRoot))
        kind = name("/Maria Souza") if place == "role_map" else name.P
        element = pdf.make_indirect(pikepdf.Dictionary(Type=name.StructElem, S=kind, P=root, Pg=pdf.pages[0].obj,
                                                       K=0))
        if place == "structure_id":
            element.ID = pikepdf.String("Maria Souza")
            root.IDTree = pikepdf.Dictionary(Names=[pikepdf.String("Maria Souza"), element])
        elif place == "role_map":
            root.RoleMap = pikepdf.Dictionary({"/Maria Souza": name.P})
        else:
            element.C = name("/Maria Souza")
            root.ClassMap = pikepdf.Dictionary({"/Maria Souza": pikepdf.Dictionary(O=name.Layout, Placement=name.Block)})
        root.K = [element]
        pdf.Root.StructTreeRoot = root
        pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
    elif place == "layer_order_label":
        layer = pdf.make_indirect(pikepdf.Dictionary(Type=name.OCG, Name=pikepdf.String("camada")))
        pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(
            Order=[[pikepdf.String("Camadas de Maria Souza"), layer]]))
        page("/OC /L1 BDC BT /F1 12 Tf 72 300 Td (Camada) Tj ET EMC\n", {"Properties": pikepdf.Dictionary(L1=layer)})
    elif place == "collection_schema":
        data = pdf.make_stream(b"texto publico", Type=name.EmbeddedFile)
        spec = pikepdf.Dictionary(Type=name.Filespec, F=pikepdf.String("anexo.txt"),
                                  UF=pikepdf.String("anexo.txt"), EF=pikepdf.Dictionary(F=data))
        page()
        pdf.Root.Names = pikepdf.Dictionary(EmbeddedFiles=pikepdf.Dictionary(
            Names=[pikepdf.String("anexo.txt"), pdf.make_indirect(spec)]))
        pdf.Root.Collection = pikepdf.Dictionary(Type=name.Collection, Schema=pikepdf.Dictionary(
            cliente=pikepdf.Dictionary(Subtype=name.S, N=pikepdf.String("Pasta de Maria Souza"))))
    elif place == "web_capture":
        page()
        content_set = pdf.make_indirect(pikepdf.Dictionary(
            Type=name.SpiderContentSet, S=name.SPS, ID=pikepdf.String("0123456789abcdef"), O=[pdf.pages[0].obj],
            SI=pikepdf.Dictionary(Type=name.SourceInfo, AU=pikepdf.String("https://exemplo.org/Maria Souza"),
                                  TS=pikepdf.String("D:20240101000000Z")),
            T=pikepdf.String("Ficha de Maria Souza")))
        pdf.Root.SpiderInfo = pikepdf.Dictionary(V=1.0, C=[pikepdf.Dictionary(
            URL=pikepdf.String("https://exemplo.org/Maria Souza"), L=1)])
        pdf.Root.Names = pikepdf.Dictionary(
            IDS=pikepdf.Dictionary(Names=[pikepdf.String("0123456789abcdef"), content_set]),
            URLS=pikepdf.Dictionary(Names=[pikepdf.String("https://exemplo.org/Maria Souza"), content_set]))
        pdf.pages[0].obj.ID = pikepdf.String("0123456789abcdef")
    elif place == "output_intent":
        page()
        pdf.Root.OutputIntents = [pikepdf.Dictionary(
            Type=name.OutputIntent, S=name.GTS_PDFX, OutputConditionIdentifier=pikepdf.String("CGATS TR 001"),
            OutputCondition=pikepdf.String("Prova de Maria Souza"), Info=pikepdf.String("Maria Souza"))]
    elif place in ("font_name", "font_program_name"):
        with open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb") as f:
            face = f.read()
        if place == "font_program_name":
            # A face made from a signature: its own name table says whose.
            from fontTools.ttLib import TTFont
            program = TTFont(io.BytesIO(face))
            for record in program["name"].names:
                if record.nameID in (1, 4, 6):
                    record.string = "Maria Souza" if record.nameID != 6 else "MariaSouza"
            written = io.BytesIO()
            program.save(written)
            face = written.getvalue()
        file = pdf.make_stream(zlib.compress(face), Filter=name.FlateDecode, Length1=len(face))
        font_name = name("/ABCDEF+MariaSouza") if place == "font_name" else name("/ABCDEF+DejaVuSans")
        descriptor = pikepdf.Dictionary(Type=name.FontDescriptor, FontName=font_name, Flags=32,
                                        FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928,
                                        Descent=-236, CapHeight=729, StemV=80, FontFile2=file)
        font = pikepdf.Dictionary(Type=name.Font, Subtype=name.TrueType, BaseFont=font_name, FirstChar=32,
                                  LastChar=122, Widths=[600] * 91, Encoding=name.WinAnsiEncoding,
                                  FontDescriptor=descriptor)
        page("BT /F2 12 Tf 72 300 Td (Fonte) Tj ET\n", {"Font": pikepdf.Dictionary(F1=helvetica(), F2=font)})
    elif place == "icc_profile":
        # A picture's colour profile whose description says the name.
        import struct
        text = b"Perfil de Maria Souza\0"
        desc = b"desc" + bytes(4) + struct.pack(">I", len(text)) + text + bytes(12 + 67)
        white = b"XYZ " + bytes(4) + struct.pack(">iii", 63190, 65536, 54061)
        tags = [(b"desc", desc), (b"wtpt", white), (b"kTRC", b"curv" + bytes(8))]
        table, body = struct.pack(">I", len(tags)), b""
        for signature, tag in tags:
            tag += bytes(-len(tag) % 4)
            table += signature + struct.pack(">II", 128 + 4 + 12 * len(tags) + len(body), len(tag))
            body += tag
        header = (struct.pack(">I", 128 + len(table) + len(body)) + b"none" + b"\x02\x10\0\0mntrGRAYXYZ " + bytes(12) +
                  b"acsp").ljust(128, b"\0")
        profile = pdf.make_stream(header + table + body, N=1, Alternate=name.DeviceGray)
        picture = pdf.make_stream(b"\x80", Type=name.XObject, Subtype=name.Image, Width=1, Height=1,
                                  BitsPerComponent=8, ColorSpace=pikepdf.Array([name.ICCBased, profile]))
        page("q 20 0 0 20 300 300 cm /Im1 Do Q\n",
             {"Font": pikepdf.Dictionary(F1=helvetica()), "XObject": pikepdf.Dictionary(Im1=picture)})
    elif place == "resource_key":
        # A form listed under the name, which no content draws.
        page("", {"Font": pikepdf.Dictionary(F1=helvetica()), "XObject": pikepdf.Dictionary(MariaSouza=form("x"))})
    elif place == "appearance_state":
        # A check box shown on, its on state named after her; the field
        # keeps no value.
        field(FT=name.Btn, T=pikepdf.String("marcado"), AS=name("/MariaSouza"),
              AP=pikepdf.Dictionary(N=pikepdf.Dictionary(MariaSouza=form("4"), Off=form(""))))
    elif place in ("font_program_name_type1", "font_program_private_type1", "font_program_name_cff"):
        def simple_font(face, key, file):
            # A Type 1 font of the embedded program, shown once at (72, 300).
            descriptor = pikepdf.Dictionary(Type=name.FontDescriptor, FontName=name("/ABCDEF+" + face), Flags=32,
                                            FontBBox=[-210, -299, 1100, 1075], ItalicAngle=0, Ascent=950,
                                            Descent=-250, CapHeight=729, StemV=80)
            descriptor[key] = file
            font = pikepdf.Dictionary(Type=name.Font, Subtype=name.Type1, BaseFont=name("/ABCDEF+" + face),
                                      FirstChar=32, LastChar=122, Widths=[600] * 91, FontDescriptor=descriptor)
            page("BT /F2 12 Tf 72 300 Td (Fonte) Tj ET\n", {"Font": pikepdf.Dictionary(F1=helvetica(), F2=font)})
        if place in ("font_program_name_type1", "font_program_private_type1"):
            # A Type 1 face renamed after a signature in its clear text, or
            # one whose clear text says nothing and whose private
            # dictionary, which only the encrypted part holds, names her.
            import re
            from fontTools.misc import eexec
            with open("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", "rb") as f:
                program = f.read()
            start = program.index(b"eexec") + 5
            while program[start:start + 1] in (b"\r", b"\n"):
                start += 1
            end = program.rindex(b"cleartomark")
            while end > 0 and program[end - 1:end] in b"0\r\n":
                end -= 1
            clear, encrypted = program[:start], program[start:end]
            if place == "font_program_name_type1":
                clear = re.sub(rb"/(FullName|FamilyName|Notice) \([^)]*\)", rb"/\1 (Maria Souza)", clear)
                clear = re.sub(rb"/FontName /\S+", b"/FontName /MariaSouza", clear)
            else:
                plain, _ = eexec.decrypt(encrypted, 55665)
                encrypted, _ = eexec.encrypt(plain.replace(b"/BlueValues", b"/Owner (Maria Souza) def /BlueValues", 1),
                                             55665)
            file = pdf.make_stream(zlib.compress(clear + encrypted + program[end:]), Filter=name.FlateDecode,
                                   Length1=len(clear), Length2=len(encrypted), Length3=len(program) - end)
            simple_font("NimbusSans", name.FontFile, file)
        else:
            # A bare CFF program whose name, full and family names, notice and
            # copyright say whose it is.
            from fontTools.ttLib import TTFont
            program = TTFont("/usr/share/fonts/opentype/cabin/Cabin-Regular.otf")
            cff = program["CFF "].cff
            cff.fontNames = ["MariaSouza"]
            top = cff.topDictIndex[0]
            for key in ("FullName", "FamilyName", "Notice", "Copyright"):
                setattr(top, key, "Maria Souza")
            written = io.BytesIO()
            cff.compile(written, program)
            data = written.getvalue()
            simple_font("Cabin", name.FontFile3,
                        pdf.make_stream(zlib.compress(data), Filter=name.FlateDecode, Subtype=name.Type1C))
    elif place in ("catalog_base", "legal", "perms"):
        page()
        if place == "catalog_base":
            pdf.Root.URI = pikepdf.Dictionary(Base=pikepdf.String("https://exemplo.org/Maria Souza/"))
        elif place == "legal":
            pdf.Root.Legal = pikepdf.Dictionary(Attestation=pikepdf.String("Revisto por Maria Souza"))
        else:
            pdf.Root.Perms = pikepdf.Dictionary(DocMDP=pdf.make_indirect(pikepdf.Dictionary(
                Type=name.Sig, Filter=name("/Adobe.PPKLite"), Name=pikepdf.String("Maria Souza"),
                Reason=pikepdf.String("Aprovado por Maria Souza"))))
    elif place == "redact_overlay":
        # A redaction mark not yet applied over the name, whose overlay
        # says the name.
        page()
        rect = [72, 696, 272, 712]
        pdf.pages[0].obj.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=name.Annot, Subtype=name.Redact, Rect=rect, QuadPoints=[rect[0], rect[3], rect[2], rect[3],
                                                                          rect[0], rect[1], rect[2], rect[1]],
            OverlayText=pikepdf.String("Maria Souza"), DA=pikepdf.String("/F1 10 Tf 0 g"),
            RO=form("Maria Souza")))]))
    elif place == "signature_value":
        sig = pdf.make_indirect(pikepdf.Dictionary(Type=name.Sig, Filter=name("/Adobe.PPKLite"),
                                                   SubFilter=name("/adbe.pkcs7.detached"),
                                                   Name=pikepdf.String("Maria Souza"), Reason=pikepdf.String("Aprovado"),
                                                   Location=pikepdf.String("Casa de Maria Souza"),
                                                   ContactInfo=pikepdf.String("maria.souza@exemplo.org"),
                                                   Contents=pikepdf.String(b"\0" * 64), ByteRange=[0, 0, 0, 0]))
        field(FT=name.Sig, T=pikepdf.String("assinatura"), V=sig, AP=pikepdf.Dictionary(N=form("")))
    elif place == "revision":
        page()
        pdf.pages[0].obj.Resources = pdf.make_indirect(pdf.pages[0].obj.Resources)
        pdf.save(out, object_stream_mode=pikepdf.ObjectStreamMode.disable)
        with pikepdf.open(out) as first:
            obj = first.pages[0].obj
            numbers = (obj.objgen[0], obj.Parent.objgen[0], obj.Resources.objgen[0])
            size, root = int(first.trailer.Size), first.Root.objgen[0]
        raw = open(out, "rb").read()
        prev = int(raw[raw.rindex(b"startxref") + 9:].split()[0])
        # The update draws the name alone: "Texto publico" and the earlier
        # drawing of the name stay in the first revision's bytes.
        body = b"BT /F1 12 Tf 72 700 Td (Cliente Maria Souza) Tj ET\n"
        update = bytearray(raw)
        offsets = {size: len(update)}
        update += b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (size, len(body), body)
        offsets[numbers[0]] = len(update)
        update += (b"%d 0 obj\n<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %d 0 R "
                   b"/Contents %d 0 R >>\nendobj\n" % (*numbers, size))
        xref = len(update)
        update += b"xref\n"
        for number in sorted(offsets):
            update += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
        update += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size + 1, root, prev,
                                                                                                xref)
        open(out, "wb").write(update)
        return
    pdf.save(out)


def stale_thumbnails(out):
    pdf = pikepdf.new()
    name = pikepdf.Name
    look = pdf.make_stream(b"BT /F1 10 Tf 2 5 Td (Maria Souza) Tj ET", Type=name.XObject, Subtype=name.Form,
                           BBox=[0, 0, 200, 20], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
    for text in ("Cliente Maria Souza", "Texto publico", "Texto publico", "Texto publico"):
        text_page(pdf, line(72, 700, text))
    fields = []
    for number, pages in (("nome", (0, 1)), ("outro", (2,))):
        field = pdf.make_indirect(pikepdf.Dictionary(FT=name.Tx, T=pikepdf.String(number),
                                                     V=pikepdf.String("Maria Souza"), Kids=[]))
        for k in pages:
            widget = pdf.make_indirect(pikepdf.Dictionary(
                Type=name.Annot, Subtype=name.Widget, Rect=[72, 600, 272, 620], F=4, Parent=field,
                P=pdf.pages[k].obj, AP=pikepdf.Dictionary(N=look)))
            field.Kids.append(widget)
            pdf.pages[k].obj.Annots = pdf.make_indirect(pikepdf.Array([widget]))
        fields.append(field)
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=fields, DA=pikepdf.String("/F1 10 Tf 0 g"),
                                           DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
    for page in pdf.pages:
        picture = Image.new("L", (60, 80), 255)
        ImageDraw.Draw(picture).text((2, 10), "Maria Souza", fill=0)
        page.obj.Thumb = pdf.make_stream(picture.tobytes(), Width=60, Height=80, ColorSpace=name.DeviceGray,
                                         BitsPerComponent=8)
    pdf.save(out)


def thumbnails(path):
    with pikepdf.open(path) as pdf:
        print(" ".join("1" if "/Thumb" in page.obj else "0" for page in pdf.pages))


def recover(path):
    import json
    import re
    import subprocess
    import fitz

    def reads(text):
        return "maria" in re.sub(r"\s+", "", text).casefold()

    found = {}
    for tool, command in (("pdftotext", ["pdftotext", path, "-"]), ("mutool", ["mutool", "draw", "-q", "-F", "txt", path]),
                          # The page as printed: comments set to print.
                          ("print", ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dPrinted", "-sDEVICE=txtwrite",
                                     "-sOutputFile=-", path])):
        found[tool] = reads(subprocess.run(command, capture_output=True, text=True).stdout)
    with fitz.open(path) as document:
        text = json.dumps(document.metadata) + (document.get_xml_metadata() or "") + json.dumps(document.get_toc())
        for p in document:
            text += p.get_text()
            # MuPDF cannot load a comment written in place in Annots; its
            # text is still read from the page and the raw objects below.
            try:
                for a in p.annots() or []:
                    text += json.dumps(a.info)
            except RuntimeError:
                pass
            for w in p.widgets() or []:
                text += str(w.field_value) + str(w.choice_values) + str(w.field_label) + str(w.button_caption)
        found["fitz"] = reads(text)

    def direct(value):
        return not isinstance(value, pikepdf.Object) or not value.is_indirect

    def holds(value):
        if isinstance(value, pikepdf.String):
            return reads(str(value)) or b"maria" in bytes(value).lower()
        if isinstance(value, pikepdf.Name):
            return reads(str(value))
        if isinstance(value, pikepdf.Stream):
            try:
                data = value.read_bytes()
            except pikepdf.PdfError:
                data = value.read_raw_bytes()
            return (b"maria" in data.lower() or "maria".encode("utf-16-be") in data.lower()
                    or holds(value.stream_dict))
        if isinstance(value, pikepdf.Dictionary):
            return any(reads(k) or (direct(v) and holds(v)) for k, v in value.items())
        if isinstance(value, pikepdf.Array):
            return any(holds(v) for v in value if direct(v))
        return False

    def type1_private(o):
        # A Type 1 program's encrypted part as a font tool decrypts it.
        from fontTools.misc import eexec
        if not isinstance(o, pikepdf.Stream) or "/Length2" not in o.stream_dict:
            return False
        start = int(o.stream_dict.get("/Length1", 0))
        return start > 0 and b"maria" in eexec.decrypt(o.read_bytes()[start:], 55665)[0].lower()

    with pikepdf.open(path) as pdf:
        found["pikepdf"] = any(holds(o) for o in pdf.objects)
        found["eexec"] = any(type1_private(o) for o in pdf.objects)
    found["bytes"] = b"maria" in open(path, "rb").read().lower()
    print(json.dumps(found))


def accents(out):
    pdf = pikepdf.new()
    text_page(pdf, "0 g\n" + line(72, 700, "Contrato de João Conceição") + line(72, 600, "Texto publico"))
    pdf.save(out)


def shading_pattern(pdf, k):
    functions = [pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, k % 7 / 7.0], C1=[1, 1, 1], N=1)
                 for _ in range(8)]
    return pdf.make_indirect(pikepdf.Dictionary(
        PatternType=2, Shading=pikepdf.Dictionary(
            ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=[0, 0, 100, 0],
            Function=pikepdf.Dictionary(FunctionType=3, Domain=[0, 1], Functions=functions,
                                        Bounds=[i / 8.0 for i in range(1, 8)], Encode=[0, 1] * 8))))


def thesis(out):
    pdf = pikepdf.new()
    cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0,
                             BaseFont=pikepdf.Name.X, DW=1000,
                             CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0))
    vertical = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name.X,
                                  Encoding=pikepdf.Name("/Identity-V"), DescendantFonts=[cid])
    text_page(pdf, "0 g\n" + line(72, 700, "Resumo confidencial da tese") + line(72, 600, "Texto publico")
              + "BT /V1 10 Tf 560 300 Td <000100020003> Tj ET\n"
              + "q /Pattern cs /P1 scn 72 100 100 20 re f Q\n",
              {"Pattern": pikepdf.Dictionary(P1=shading_pattern(pdf, 0)),
               "Font": pikepdf.Dictionary(F1=helvetica(), V1=vertical)})
    patterns = pikepdf.Dictionary()
    fills = []
    for k in range(400):
        patterns[f"/P{k}"] = shading_pattern(pdf, k)
        fills.append(f"/P{k} scn {k % 20 * 28} {k // 20 * 36} 20 20 re f")
    text_page(pdf, "q /Pattern cs " + " ".join(fills) + " Q\n" + line(72, 750, "Capitulo 95"),
              {"Pattern": patterns})
    text_page(pdf, "0 g\n" + line(72, 700, "Anexo confidencial"))
    pdf.save(out)


def vertical(out):
    text = "Maria Souza"
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def /CMapType 2 def "
            "1 begincodespacerange <0000> <FFFF> endcodespacerange %d beginbfchar\n" % len(text) +
            "".join(f"<{i + 1:04X}> <{ord(c):04X}>\n" for i, c in enumerate(text)) +
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    pdf = pikepdf.new()
    cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0,
                             BaseFont=pikepdf.Name.X, DW=800,
                             CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0))
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name.X,
                              Encoding=pikepdf.Name("/Identity-V"), DescendantFonts=[cid],
                              ToUnicode=pdf.make_stream(cmap.encode()))
    codes = "".join(f"{i + 1:04X}" for i in range(len(text)))
    text_page(pdf, line(72, 700, "Texto publico") + f"BT /V1 12 Tf 300 600 Td <{codes}> Tj ET\n",
              {"Font": pikepdf.Dictionary(F1=helvetica(), V1=font)})
    text_page(pdf, line(72, 700, "Cliente Maria Souza"))
    pdf.save(out)


def tiling(out):
    pdf = pikepdf.new()
    cell = pdf.make_stream(b"BT /F1 10 Tf 0 2 Td (SEGREDO) Tj ET", Type=pikepdf.Name.Pattern, PatternType=1,
                           PaintType=1, TilingType=1, BBox=[0, 0, 60, 14], XStep=60, YStep=14,
                           Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
    text_page(pdf, "72 600 200 100 re f 0 g q /Pattern cs /P0 scn 72 450 200 100 re f Q\n"
              + "q /Pattern cs /P1 scn 72 100 100 20 re f Q\n" + line(72, 300, "Texto publico"),
              {"Pattern": pikepdf.Dictionary(P0=cell, P1=shading_pattern(pdf, 0))})
    page = pdf.pages[0].obj
    page.Contents = pikepdf.Array([pdf.make_stream(b"/Pattern cs /P0 scn\n"), page.Contents])
    pdf.save(out)


def copies(out):
    pdf = pikepdf.new()
    text_page(pdf, "0 g\n" + line(72, 700, "Cliente Maria Souza") + line(72, 600, "Texto publico"))
    page = pdf.pages[0]
    thumb = Image.new("L", (60, 80), 255)
    ImageDraw.Draw(thumb).text((2, 10), "Maria Souza", fill=0)
    page.obj.Thumb = pdf.make_stream(thumb.tobytes(), Width=60, Height=80, ColorSpace=pikepdf.Name.DeviceGray,
                                     BitsPerComponent=8)
    link = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=[72, 100, 200, 120],
        A=pikepdf.Dictionary(S=pikepdf.Name.URI, URI="https://example.com/?cliente=Maria Souza")))
    field = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx, T="cliente",
        V="Maria Souza", Rect=[300, 100, 500, 120]))
    choice = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Ch, T="quem",
        Opt=["Outra pessoa", "Maria Souza"], Rect=[300, 200, 500, 220]))
    page.obj.Annots = pdf.make_indirect([link, field, choice])
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[field, choice], NeedAppearances=True)
    pdf.Root.OpenAction = pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS="app.alert('Maria Souza');")
    pdf.Root.PieceInfo = pikepdf.Dictionary(Editor=pikepdf.Dictionary(Private="rascunho de Maria Souza"))
    pdf.save(out)


def portfolio(out):
    pdf = pikepdf.new()
    text_page(pdf, "0 g\n" + line(72, 700, "Cliente Maria Souza") + line(72, 600, "Texto publico"))
    minutes = pdf.make_stream(b"ata da reuniao\n", Type=pikepdf.Name.EmbeddedFile)
    draft = pdf.make_stream(b"rascunho de Maria Souza\n", Type=pikepdf.Name.EmbeddedFile)
    spec = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Filespec, F="ata.txt", UF="ata.txt", EF=pikepdf.Dictionary(F=minutes),
        RF=pikepdf.Dictionary(F=["ata-1.txt", draft]), CI=pikepdf.Dictionary(cliente="Maria Souza")))
    pdf.Root.Names = pikepdf.Dictionary(EmbeddedFiles=pikepdf.Dictionary(Names=["ata.txt", spec]))
    pdf.Root.Collection = pikepdf.Dictionary(
        Type=pikepdf.Name.Collection,
        Schema=pikepdf.Dictionary(cliente=pikepdf.Dictionary(Subtype=pikepdf.Name.S, N="Cliente")))
    pdf.save(out)


def escaped(out):
    pdf = pikepdf.new()
    text_page(pdf, "0 g\n" + line(72, 700, "Contrato de João Conceição") + line(72, 600, "Texto publico"))
    link = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=[72, 100, 200, 120],
        A=pikepdf.Dictionary(S=pikepdf.Name.URI,
                             URI="https://example.com/?cliente=Jo%C3%A3o%20Concei%C3%A7%C3%A3o")))
    pdf.pages[0].obj.Annots = pdf.make_indirect([link])
    pdf.Root.OpenAction = pdf.make_indirect(pikepdf.Dictionary(
        S=pikepdf.Name.JavaScript, JS="var a='Jo\\u00e3o Concei\\u00e7\\u00e3o'; app.alert(a);"))
    scripts = [("um", "app.alert('Jo\\xe3o Concei\\xe7\\xe3o');"),
               ("dois", "app.alert(\"Jo\\u{e3}o Concei\\u{E7}\\u{e3}o\");"),
               ("tres", "app.alert('Jo\\343o Concei\\347\\343o');")]
    names = []
    for name, js in scripts:
        names += [name, pdf.make_indirect(pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=js))]
    pdf.Root.Names = pikepdf.Dictionary(JavaScript=pikepdf.Dictionary(Names=names))
    pdf.save(out)


def unreadable(out):
    pdf = pikepdf.new()
    text_page(pdf, "0 g\n" + line(72, 700, "Cliente Maria Souza") + line(72, 600, "Texto publico"))
    kept = pdf.make_stream(b"rascunho de Maria Souza\n")
    kept.Filter = pikepdf.Name("/SemNomeDecode")
    pdf.Root.Rascunho = kept
    pdf.save(out)


def fields(out):
    pdf = pikepdf.new()
    text_page(pdf, "0 g\n" + line(72, 700, "Cliente Maria Souza") + line(72, 600, "Texto publico"))
    page = pdf.pages[0]
    helv = pdf.make_indirect(helvetica())
    # The text field has no look of its own: the form asks viewers to draw
    # it. The list box's look shows its first row only.
    field = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx, T="cliente", F=4,
        V="Cliente Maria Souza", DA="/Helv 10 Tf 0 g", Rect=[300, 100, 500, 120], P=page.obj))
    shown = pdf.make_stream(b"/Tx BMC q BT /Helv 10 Tf 0 g 2 28 Td (Outra pessoa) Tj ET Q EMC",
                            Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, 200, 40],
                            Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)))
    choice = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Ch, T="quem", F=4,
        Opt=["Outra pessoa", "Maria Souza, gerente"], V="Outra pessoa", DA="/Helv 10 Tf 0 g",
        Rect=[300, 200, 500, 240], P=page.obj, AP=pikepdf.Dictionary(N=shown)))
    page.obj.Annots = pdf.make_indirect([field, choice])
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[field, choice], DA="/Helv 10 Tf 0 g", NeedAppearances=True,
                                           DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv)))
    pdf.save(out)


def fontmap(out):
    pdf = pikepdf.new()
    word = "".join(f"{ord(c):04X}" for c in "SEGREDO")
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n"
            "1 beginbfrange <20> <7E> <0020> endbfrange\n"
            f"2 beginbfchar <80> <{word}> <81> <0021> endbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n")
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
        ToUnicode=pdf.make_stream(cmap.encode("ascii"))))
    for _ in range(2):
        pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
            Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
            Contents=pdf.make_stream(b"BT /F1 12 Tf 72 700 Td (Texto publico) Tj ET\n"
                                     b"BT /F1 12 Tf 72 600 Td (\\200) Tj ET\n"))))
    pdf.save(out)


def type3(out):
    pdf = pikepdf.new()
    word = "".join(f"{ord(c):04X}" for c in "SEGREDO")
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n"
            f"1 beginbfchar <61> <{word}> endbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n")
    square = pdf.make_stream(b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 1000, 1000],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=pikepdf.Dictionary(a=square),
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[97, pikepdf.Name.a]),
        FirstChar=97, LastChar=97, Widths=[1000], ToUnicode=pdf.make_stream(cmap.encode("ascii"))))
    text_page(pdf, "0 g BT /T3 20 Tf 72 700 Td [(a) -3000 (a)] TJ ET\n" + line(72, 300, "Texto publico"),
              {"Font": pikepdf.Dictionary(F1=helvetica(), T3=font)})
    pdf.save(out)


def fakes(out):
    pdf = pikepdf.new()
    black = pdf.make_stream(bytes(16), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=4, Height=4,
                            ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8)
    text_page(pdf, "0 g\n" + line(72, 700, "Segredo sob imagem") + "q 200 0 0 30 60 690 cm /Im1 Do Q\n"
              + "0.2 g 72 507 300 150 re f\n0 g\n" + line(72, 500, "Figura 1: legenda visivel")
              + "0 g\n" + line(72, 300, "Texto destacado") + "/Mul gs 1 1 0 rg 60 295 200 20 re f\n",
              {"XObject": pikepdf.Dictionary(Im1=black),
               "ExtGState": pikepdf.Dictionary(Mul=pikepdf.Dictionary(BM=pikepdf.Name.Multiply))})
    pdf.save(out)


def unseen(out):
    pdf = pikepdf.new()
    text_page(pdf, "BT /F1 0 Tf 72 700 Td (Segredo zero) Tj ET\n" + line(72, 600, "Publico"))
    text_page(pdf, "BT /F1 12 Tf 0 Tz 72 700 Td (Segredo estreito) Tj ET BT 100 Tz ET\n" + line(72, 600, "Publico"))
    text_page(pdf, line(72, 750, "Segredo fora") + line(72, 300, "Publico"))
    pdf.pages[2].obj.CropBox = [0, 0, 612, 500]
    layer = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name="Camada"))
    text_page(pdf, "/OC /L1 BDC\n" + line(72, 700, "Segredo camada") + "EMC\n" + line(72, 600, "Publico"),
              {"Properties": pikepdf.Dictionary(L1=layer)})
    pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[layer], D=pikepdf.Dictionary(OFF=[layer]))
    group = pdf.make_stream(b"0 g 0 0 612 792 re f BT /F1 24 Tf 1 g 72 700 Td (Segredo mascara) Tj ET",
                            Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, 612, 792],
                            Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceGray),
                            Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())))
    mask = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, SMask=pikepdf.Dictionary(
        Type=pikepdf.Name.Mask, S=pikepdf.Name.Luminosity, G=group))
    text_page(pdf, "q /M1 gs 0 0 1 rg 0 0 612 792 re f Q\n" + line(72, 600, "Publico"),
              {"ExtGState": pikepdf.Dictionary(M1=mask)})
    pdf.save(out)


def psnr(before, after, *boxes):
    a = numpy.asarray(Image.open(before).convert("RGB"), dtype=numpy.float64)
    b = numpy.asarray(Image.open(after).convert("RGB"), dtype=numpy.float64)
    if a.shape != b.shape:
        print("0")
        return
    keep = numpy.ones(a.shape[:2], dtype=bool)
    for k in range(0, len(boxes) - 3, 4):
        x0, y0, x1, y1 = (float(v) for v in boxes[k:k + 4])
        keep[max(0, int(y0)):max(0, int(y1) + 1), max(0, int(x0)):max(0, int(x1) + 1)] = False
    if not keep.any():
        print("99")
        return
    mse = ((a - b) ** 2)[keep].mean()
    print("99" if mse == 0 else f"{10 * numpy.log10(255.0 ** 2 / mse):.2f}")


def ink_left_white(before, after):
    """How many pixels inked before are white after: ink a redaction took
    out that no overlay covers."""
    a = numpy.asarray(Image.open(before).convert("L"), dtype=numpy.int32)
    b = numpy.asarray(Image.open(after).convert("L"), dtype=numpy.int32)
    print(int(((a < 128) & (b > 224)).sum()) if a.shape == b.shape else -1)


def blue_in_box(path, x0, y0, x1, y1):
    rgb = numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.int32)[int(y0):int(y1), int(x0):int(x1)]
    print(int(((rgb[..., 2] > 180) & (rgb[..., 0] < 80) & (rgb[..., 1] < 80)).sum()))


def marks_in_box(path, x0, y0, x1, y1):
    """How many pixels of the box stand apart from its most common colour:
    0 where the box is one flat colour (white, or a mark's fill)."""
    rgb = numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.int32)[int(y0):int(y1), int(x0):int(x1)]
    flat = rgb.reshape(-1, 3)
    colours, counts = numpy.unique(flat, axis=0, return_counts=True)
    common = colours[counts.argmax()]
    print(int((numpy.abs(flat - common).max(axis=1) > 60).sum()))


def alpha_in_box(path, x0, y0, x1, y1):
    image = Image.open(path)
    if "A" not in image.getbands():
        print(int(numpy.asarray(image.convert("L"))[int(y0):int(y1), int(x0):int(x1)].max()))
        return
    print(int(numpy.asarray(image.getchannel("A"))[int(y0):int(y1), int(x0):int(x1)].max()))


def encoded(out):
    pdf = pikepdf.new()
    simple = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, BaseEncoding=pikepdf.Name.WinAnsiEncoding,
                                    Differences=[65, pikepdf.Name.S, pikepdf.Name.E, pikepdf.Name.G,
                                                 pikepdf.Name.R, pikepdf.Name.D, pikepdf.Name.O])))
    cmap = pdf.make_stream(
        b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        b"/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        b"6 beginbfchar <0001> <0053> <0002> <0045> <0003> <0047> <0004> <0052> <0005> <0044> <0006> <004F>"
        b" endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n")
    wide = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name.Helvetica,
        Encoding=pikepdf.Name("/Identity-H"), ToUnicode=cmap,
        DescendantFonts=[pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2, BaseFont=pikepdf.Name.Helvetica,
            CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
            DW=600))]))
    public = line(100, 400, "Texto publico")
    fonts = pikepdf.Dictionary(F1=helvetica(), E1=simple)
    text_page(pdf, "BT /E1 12 Tf 100 700 Td (ABCDBEF) Tj ET\n" + public, {"Font": fonts})
    text_page(pdf, "BT /E2 12 Tf 100 700 Td <0001000200030004000200050006> Tj ET\n" + public,
              {"Font": pikepdf.Dictionary(F1=helvetica(), E2=wide)})
    form = pdf.make_stream(b"BT /E1 12 Tf 100 700 Td (ABCDBEF) Tj ET\n", Type=pikepdf.Name.XObject,
                           Subtype=pikepdf.Name.Form, BBox=[0, 0, 612, 792],
                           Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(E1=simple)))
    text_page(pdf, "/Fm1 Do\n" + public, {"XObject": pikepdf.Dictionary(Fm1=form)})
    text_page(pdf, public + "BT /E1 12 Tf 100 300 Td (ABCDBEFA) Tj ET\n", {"Font": fonts})
    look = pdf.make_stream(b"BT /E1 10 Tf 2 4 Td (ABCDBEF) Tj ET\n", Type=pikepdf.Name.XObject,
                           Subtype=pikepdf.Name.Form, BBox=[0, 0, 100, 20],
                           Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(E1=simple)))
    pdf.pages[3].obj.Annots = pdf.make_indirect([pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Stamp, Rect=[100, 600, 200, 620],
        AP=pikepdf.Dictionary(N=look)))])
    pdf.save(out)


DRAWN_MARK = b"%AI12_CompressedData"


def drawn_data(pdf, text):
    copy = DRAWN_MARK + zlib.compress(("%%BeginLayer\n[(" + text + ")] TX\n%%EndLayer\n").encode() * 8)
    return pikepdf.Dictionary(Illustrator=pikepdf.Dictionary(
        LastModified="D:20260101120000Z",
        Private=pikepdf.Dictionary(AIPrivateData1=pdf.make_stream(copy), NumBlock=1)))


def drawing(out):
    pdf = pikepdf.new()
    for _ in range(2):
        text_page(pdf, line(100, 700, "Texto SEGREDO publico") + line(100, 400, "Outra linha"))
        pdf.pages[-1].obj.PieceInfo = drawn_data(pdf, "Texto SEGREDO publico")
    pdf.Root.PieceInfo = drawn_data(pdf, "capa SEGREDO")
    placed = pdf.make_stream(b"BT /F1 12 Tf 0 0 Td (Marca SEGREDO) Tj ET", Type=pikepdf.Name.XObject,
                             Subtype=pikepdf.Name.Form, BBox=[0, 0, 300, 40],
                             Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica())),
                             PieceInfo=drawn_data(pdf, "Marca SEGREDO"))
    first = pdf.pages[0].obj
    first.Resources.XObject = pikepdf.Dictionary(Fm0=placed)
    first.Contents = pdf.make_stream(first.Contents.read_bytes() + b"q 1 0 0 1 100 300 cm /Fm0 Do Q\n")
    pdf.save(out)


def drawn_copies(path):
    pdf = pikepdf.open(path)

    def hits(holder):
        data = holder.get("/PieceInfo")
        if data is None:
            return 0
        found = 0
        for _, app in data.items():
            for _, value in app.get("/Private", pikepdf.Dictionary()).items():
                if isinstance(value, pikepdf.Stream):
                    raw = value.read_bytes()
                    at = raw.find(DRAWN_MARK)
                    if at >= 0:
                        found += zlib.decompress(raw[at + len(DRAWN_MARK):]).count(b"SEGREDO")
        return found

    forms = pdf.pages[0].obj.Resources.get("/XObject", pikepdf.Dictionary())
    print(hits(pdf.pages[0].obj), hits(pdf.pages[1].obj), hits(pdf.Root),
          sum(hits(form.stream_dict) for _, form in forms.items()))


CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
CJK_COLUMN = "公開資料 山田太郎 東京本社"
CJK_NAME = "山田太郎"


def truetype_face(path):
    """The first face of a TrueType collection as a font file of its own, and
    its map from characters to glyphs and its glyph widths (per 1000)."""
    import struct
    data = open(path, "rb").read()
    base = struct.unpack(">I", data[12:16])[0] if data[:4] == b"ttcf" else 0
    count = struct.unpack(">H", data[base + 4:base + 6])[0]
    tables = {}
    for k in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[base + 12 + 16 * k:base + 28 + 16 * k])
        tables[tag] = data[offset:offset + length]
    keep = [t for t in (b"OS/2", b"cmap", b"glyf", b"head", b"hhea", b"hmtx", b"loca", b"maxp", b"name", b"post")
            if t in tables]
    head = struct.pack(">IHHHH", 0x00010000, len(keep), 0, 0, 0)
    directory, body = b"", b""
    at = 12 + 16 * len(keep)
    for t in keep:
        blob = tables[t] + b"\0" * (-len(tables[t]) % 4)
        directory += struct.pack(">4sIII", t, 0, at + len(body), len(tables[t]))
        body += blob
    cmap = tables[b"cmap"]
    glyphs = {}
    for k in range(struct.unpack(">H", cmap[2:4])[0]):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * k:12 + 8 * k])
        if (platform, encoding) == (3, 1) and struct.unpack(">H", cmap[offset:offset + 2])[0] == 4:
            segs = struct.unpack(">H", cmap[offset + 6:offset + 8])[0] // 2
            arr = lambda i: struct.unpack(">%dH" % segs, cmap[offset + 14 + i * 2 * segs + (2 if i else 0):][:2 * segs])
            ends, starts, deltas = arr(0), arr(1), arr(2)
            ranges_at = offset + 16 + 6 * segs
            for s in range(segs):
                rng = struct.unpack(">H", cmap[ranges_at + 2 * s:ranges_at + 2 * s + 2])[0]
                for c in range(starts[s], min(ends[s], 0xFFFE) + 1):
                    if rng == 0:
                        g = (c + deltas[s]) & 0xFFFF
                    else:
                        g = struct.unpack(">H", cmap[ranges_at + 2 * s + rng + 2 * (c - starts[s]):][:2])[0]
                        g = (g + deltas[s]) & 0xFFFF if g else 0
                    if g:
                        glyphs[chr(c)] = g
    units = struct.unpack(">H", tables[b"head"][18:20])[0]
    metrics = struct.unpack(">H", tables[b"hhea"][34:36])[0]
    widths = lambda g: struct.unpack(">H", tables[b"hmtx"][4 * min(g, metrics - 1):][:2])[0] * 1000 // units
    return head + directory + body, glyphs, widths


def cjk_column(out, kind):
    """A page with "Texto publico" and, in a real TrueType CJK face embedded
    as a CIDFontType2 with Identity-V, CJK_COLUMN down a column from (300,
    700) at 20 pt. kind "plain": one Tj, DW2 only; "spaced": W2 metrics of
    their own for some glyphs and TJ numbers between the glyphs, before and
    after the name; "placed": the face written horizontally (Identity-H),
    each glyph set by a matrix of its own a glyph below the last, as a
    browser prints vertical writing."""
    program, glyphs, widths = truetype_face(CJK_FONT)
    pdf = pikepdf.new()
    codes = [glyphs[c] for c in CJK_COLUMN]
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def /CMapType 2 def "
            "1 begincodespacerange <0000> <FFFF> endcodespacerange %d beginbfchar\n" % len(set(codes)) +
            "".join(f"<{g:04X}> <{ord(c):04X}>\n" for c, g in sorted({c: glyphs[c] for c in CJK_COLUMN}.items())) +
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    w = pikepdf.Array()
    for g in sorted(set(codes)):
        w.extend([g, [widths(g)]])
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.WQY, Flags=4, FontBBox=[-100, -200, 1100, 900],
        ItalicAngle=0, Ascent=880, Descent=-120, CapHeight=700, StemV=80,
        FontFile2=pdf.make_stream(program)))
    cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2, BaseFont=pikepdf.Name.WQY,
                             CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
                             FontDescriptor=descriptor, CIDToGIDMap=pikepdf.Name.Identity, DW=1000, W=w)
    if kind == "spaced":
        cid.DW2 = [880, -1100]
        # The glyph before the name, one of it and the one after hang and
        # advance by metrics of their own.
        cid.W2 = pikepdf.Array([codes[3], [-1300, 500, 900], codes[6], codes[6], -900, 500, 860,
                                codes[9], [-1200, 500, 880]])
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name.WQY,
                              Encoding=pikepdf.Name("/Identity-H" if kind == "placed" else "/Identity-V"),
                              DescendantFonts=[pdf.make_indirect(cid)], ToUnicode=pdf.make_stream(cmap.encode()))
    hexes = [f"<{g:04X}>" for g in codes]
    if kind == "placed":
        # Each glyph's em box where the vertical font's stands: x 290 to
        # 310, 20 pt a glyph down from y 700.
        shown = " ".join("1 0 0 1 290 %d Tm %s Tj" % (700 - 20 * (k + 1) + 4, h) for k, h in enumerate(hexes))
    elif kind == "spaced":
        shown = "[" + " ".join(h + (" -150" if k % 2 else " 80") for k, h in enumerate(hexes)) + "] TJ"
    else:
        shown = "<" + "".join(h[1:-1] for h in hexes) + "> Tj"
    text_page(pdf, "0 g\n" + line(72, 750, "Texto publico") + f"BT /C1 20 Tf 300 700 Td {shown} ET\n",
              {"Font": pikepdf.Dictionary(F1=helvetica(), C1=font)})
    pdf.save(out)


def column_read(path):
    """What each reader reads of the page, its white space taken out, and
    whether any object (streams inflated) still holds the name or its codes."""
    import json
    import re
    import subprocess
    import fitz
    squeeze = lambda text: re.sub(r"\s+", "", text)
    found = {}
    for tool, command in (("pdftotext", ["pdftotext", path, "-"]),
                          ("pdftotext-layout", ["pdftotext", "-layout", path, "-"]),
                          ("pdftotext-raw", ["pdftotext", "-raw", path, "-"]),
                          ("mutool", ["mutool", "draw", "-q", "-F", "txt", path])):
        found[tool] = squeeze(subprocess.run(command, capture_output=True, text=True).stdout)
    with fitz.open(path) as document:
        found["fitz"] = squeeze("".join(p.get_text() for p in document))
    _, glyphs, _ = truetype_face(CJK_FONT)
    needles = [CJK_NAME.encode(), CJK_NAME.encode("utf-16-be"), bytes.fromhex("".join(f"{glyphs[c]:04X}" for c in CJK_NAME))]
    held = False
    with pikepdf.open(path) as pdf:
        for o in pdf.objects:
            if isinstance(o, pikepdf.Stream):
                if "/Length1" in o.stream_dict:
                    continue
                data = o.read_bytes()
            elif isinstance(o, (pikepdf.Dictionary, pikepdf.Array, pikepdf.String)):
                data = bytes(o.unparse())
            else:
                continue
            held = held or any(n in data for n in needles)
        # The codes of the name's glyphs among the strings the page shows.
        name_codes = {glyphs[c] for c in CJK_NAME}
        for page in pdf.pages:
            for operands, _ in pikepdf.parse_content_stream(page):
                for v in operands:
                    for part in (v if isinstance(v, pikepdf.Array) else [v]):
                        if isinstance(part, pikepdf.String):
                            b = bytes(part)
                            held = held or any(int.from_bytes(b[k:k + 2], "big") in name_codes
                                               for k in range(0, len(b) - 1, 2))
    found["pikepdf"] = held
    print(json.dumps(found, ensure_ascii=False))


if __name__ == "__main__":
    commands = {"scan": scan, "masked": masked, "accents": accents, "hiding": hiding, "recover": recover, "stale_thumbnails": stale_thumbnails, "thumbnails": thumbnails, "page_actions": page_actions, "whole_page": whole_page, "thesis": thesis, "vertical": vertical, "cjk_column": cjk_column, "column_read": column_read, "tiling": tiling, "type3": type3, "copies": copies, "portfolio": portfolio, "escaped": escaped, "unreadable": unreadable, "fields": fields, "fontmap": fontmap, "fakes": fakes, "unseen": unseen, "encoded": encoded, "psnr": psnr,
                "drawing": drawing, "drawn_copies": drawn_copies,
                "alpha_in_box": alpha_in_box, "marks_in_box": marks_in_box, "ink_left_white": ink_left_white, "blue_in_box": blue_in_box}
    commands[sys.argv[1]](*sys.argv[2:])
