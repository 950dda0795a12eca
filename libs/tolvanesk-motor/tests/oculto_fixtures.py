#!/usr/bin/python3
"""Makes the hidden-content fixtures of oculto and sanitizar with pikepdf.

KIND OUT.pdf, where KIND is one of:
screen      a Screen annotation playing a rendition whose action runs
            JavaScript, its media clip an embedded file
3d          a 3D annotation whose 3D stream runs a script when instantiated,
            and one that reaches its stream through a 3D reference
richmedia   a RichMedia annotation whose assets are embedded files
movie       a Movie annotation whose movie is an embedded file
alternate   the AlternatePresentations name tree: a slide show of an
            embedded picture
renditions  the Renditions name tree: a rendition of an embedded clip
xfa         an XFA form whose template holds scripts, an event that submits
            the form's data and one that runs a web service connection,
            beside its field
richscript  a RichMedia annotation whose activation runs a script asset
trailer     a JavaScript action and a text that a program put in the
            trailer beside the file's own entries
deepscripts the JavaScript name tree with its one script 40 levels deep
deepfiles   the EmbeddedFiles name tree with its one file 40 levels deep
alias       the opening action, a script, also named by an entry of the
            catalog that no standard defines
aliasinfo   the information dictionary, its title Aliasinfosecret, also
            named by an entry of the catalog that no standard defines
aliasform   the form, also named so: a text field without a widget whose
            value is Aliasformsecret
aliasoutline
            the outline, its one item titled Aliasoutlinesecret, also
            named by an entry of the page that no standard defines
privatetext texts that a program put under entries of its own in the
            catalog, in the page tree's node and in the page
privatekeys texts and a dictionary that a program put under entries of its
            own in a square comment, a text field, the outline's root and
            its one item
privateplaces
            texts that a program put under entries of its own in the
            page's font and its descriptor, a graphics state, the page's
            transparency group, the form and a font of its resources,
            the viewer preferences, the mark information, the Names
            dictionary, an article thread and its bead, and a layer;
            beside them a page key the engine writes itself
standardkeys
            keys that ISO 32000 defines and writers seldom use, beside an
            entry of a program's own on a stamp: the border style on a
            stamp, the font's Name, a graphics state's halftone phase and
            its other rare keys, a reply's IRT, RT and IT, a callout's BE
            and DS, a text field's MaxLen and RV, a list box's Opt and TI,
            a widget's MK, an outline item's SE, a structure element's title
            and a table's summary, and the users a layer is meant for
destscript  named destinations, in the catalog's Dests and in the Dests
            name tree, whose dictionaries also run JavaScript, and an
            action named in the Pages name tree
lonewidget  a push button whose widget is in the field tree only, on no
            page, its press running JavaScript
direct      a widget whose press runs JavaScript and a square comment with
            its own action and a trigger, both written in the page's
            Annots array rather than as objects of their own
script      a square comment whose own action is JavaScript
popup       a note whose pop-up, listed only in the note, runs JavaScript
template    a page template: a page out of the page tree, with its own text
thumbnail   the page's thumbnail picture
labels      page labels
zerosize    a line at font size 0, a line squeezed to no width (0 Tz), and a
            shown glyph without advance (the letter K)
clipped     a line drawn outside the clip that the content sets first
covered     a line under a white box and a line under a grey picture, both
            painted after them; beside them a line under a see-through
            box (plainly shown) that stays
white       a white line on nothing, and white words on a dark banner
            (plainly shown) that stay
webcapture  web capture: the IDS and URLS name trees of a captured page's
            content set, and the SpiderInfo the capturing program left
layered     a square comment whose appearance says Layersecret, in a layer
            that is off (the page's content uses no layer)
layers-kept beside that layer: a text field in it whose value says
            Fieldsecret, and a square comment that a membership shows
            while the layer is off (AllOff), its appearance saying
            Shownwhileoff
layer-look  a square comment whose appearance says Drawnsecret in a layer
            that is off
layer-cell  a box filled with a tiling pattern whose cell says Cellsecret
            in a layer that is off
typed       a form as LibreOffice writes it: NeedAppearances set, typed
            values ("Alice", "Bob") and empty appearances
pageaa      scripts the page runs when it opens and closes
documentaa  scripts the document runs before it closes, saves and prints and
            after it saves and prints; its opening jump going on to a named
            action and a script; a script of the page tree's node
addresses   javascript: addresses: the opening action's, the page's opening
            action's, and the one a comment submits the form to
screenaa    a Screen annotation whose triggers play a rendition with a script
            of its own (a stream) and run a script when entered
richexecute a RichMedia annotation holding a script and a Flash asset, run by
            a square's RichMediaExecute action with a command of its own
xfapacket   the xfa form's XDP in one stream rather than a list of packets
treelimits  the JavaScript name tree with two levels of kids and their
            Limits, a kid written in its parent, and a value an object of
            its own
fieldkids   a text field whose widget, a kid, has triggers of its own beside
            the field's
launchplatforms
            a launch of a file, with what it runs on Windows, Unix and Mac
actionchain a square whose layer change goes on to a hide, a named action and
            a script; a page opening chain to a script; a chain that loops
            back to itself; a script whose S is an object of its own
sharedaction
            one script the opening, the page's closing, an outline item and
            the JavaScript name tree all name
nestedpdf   an attached PDF whose opening runs a script
requirements
            requirements of the document whose handlers are scripts, one in a
            list of handlers and one alone
tagged      annotations that only the structure tree tags, no page listing
            them: a square running a script, a Screen playing a rendition
            with a script, a push button running one and a square whose
            trigger runs one
fieldaa     a text field whose keystroke, format, validation and calculation
            run scripts
linknext    a link whose jump goes on to an address and a script
outlinenext an outline item whose jump goes on to a script
actions     a jump into an embedded file when the page opens; comments that
            launch a program, submit the form and import data
attachannot a file reached only from a file attachment annotation
collection  a portfolio whose navigator is an embedded file and whose
            schema names a field
associated  files associated with the page and with its content stream
xmpplaces   XMP on the page, a picture, a font's descriptor and an embedded
            file (which has dates of its own)
formpiece   a form XObject with private data of the program that made it
threads     an article thread whose information names a title and an author
layercreator
            a layer (shown) whose usage names the program that made it, and
            one without its type that names it too
structtext  tagged content: an element whose ActualText the page shows, one
            whose ActualText says what it does not, a child's E and a
            figure's Alt (which describe, and stay), a span's ActualText
            over a box, and elements that only the parent tree and the ID
            tree name
markedtext  property lists whose E and Alt (which stay) and (in a list of
            the resources) ActualText say what the glyphs they mark do not
            show
usagerights usage rights signed into the catalog's Perms, naming the
            program and a message
readerextended
            the same usage rights with the contents Reader's are signed
            with: the form's only signature
rotated     a stamp and a text box turned by Acrobat's Rotate, the stamp
            with an entry of a program's own
operators   a page of 10,000,000 path operators in one compressed stream
pagepiece   private data of the program that made the page, on the page
metaplaces  XMP on a font dictionary, a form XObject, a shading and an
            annotation and its appearance
grandparentaa
            a field whose parent, a node of the field tree without a type,
            runs scripts on keystroke and format that its kids inherit
xfaconfig   the xfa form with a config packet that names its script
            settings, a script object in the template's variables and a
            script in a proto
folders     a portfolio's folders: names, descriptions, a thumbnail and a
            collection item of a folder inside the root folder
annotaf     files associated with a comment and with its appearance
refxobject  a comment whose appearance imports a page of an embedded PDF
            (a reference XObject)
webcapturepage
            the web capture identifier of a page and of a picture, and the
            zoom the capture prefers
uribase     the base address the document's links resolve against, a
            javascript: one, beside a link whose address is relative to it
xfaconnection
            the xfa form with a connection set whose web service connection
            names the server and the operation its execute event runs
placedactions
            actions written where attributes and structure are: a
            structure element's attributes, one of another element's list
            of attributes beside a layout attribute, and an outline item's
            structure element
streammeta  XMP on a font program, an ICC profile, the page tree's node and a
            picture drawn by a form
remoteactions
            a jump into another file naming it for each platform and a
            window's program, a jump into an embedded file named by its
            file specification, a form submitted with its field list, and
            data imported when the document opens
brokenlength
            scripts written as streams whose Length is wrong: one of the
            JavaScript name tree's and one the document runs as it closes
richconfig  a RichMedia annotation whose configuration's instance passes
            FlashVars and whose activation names that configuration
outputintent
            output intents of the catalog and of the page, each with an
            entry of another program's beside its description
xobjectkeys a figure pdfTeX included from another PDF, with that file's
            name, page and Info dictionary on its form, and an appearance
            and a picture each with an entry of another program
markedprivate
            property lists of the page's resources: one that tags text,
            with entries of another program beside its MCID and language,
            and an artifact's
objstm      a square comment whose own action, an object of its own, runs
            JavaScript, saved with every object it can in object streams
postscript  a PostScript XObject the page paints, a form that passes
            PostScript on (Subtype2 /PS and its PS stream) and the PS
            operator in the page's content
encodedaddresses
            links to javascript: addresses written percent-encoded, in
            mixed case after a space, with a tab escape and with an entity
pages       1,000,000 empty pages (N pages with a third argument)

Every file holds the line "Visible words stay" on its first page.
"""
import io
import re
import sys
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def base():
    pdf = pikepdf.new()
    font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                        Encoding=Name.WinAnsiEncoding))
    content = b"BT /F1 14 Tf 72 700 Td (Visible words stay) Tj ET"
    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792],
                                             Resources=Dictionary(Font=Dictionary(F1=font)),
                                             Contents=pdf.make_stream(content))))
    return pdf, pdf.pages[0], font


def embedded(pdf, name, data=b"Embeddedsecret payload"):
    ef = pdf.make_stream(data, Type=Name.EmbeddedFile)
    return pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String(name), UF=String(name), EF=Dictionary(F=ef)))


def clip(pdf, name):
    return Dictionary(Type=Name.Rendition, S=Name.MR, N=String(name),
                      C=Dictionary(Type=Name.MediaClip, S=Name.MCD, CT=String("video/mp4"), D=embedded(pdf, name)))


def annotate(pdf, page, annot):
    page.obj.Annots = Array([pdf.make_indirect(annot)])


def screen(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Screen, Rect=[72, 400, 272, 500], P=page.obj,
                                   A=Dictionary(S=Name.Rendition, OP=0, JS=String("app.alert('Screensecret');"),
                                                R=clip(pdf, "clip.mp4"))))


def three_d(pdf, page, _font):
    # Keys given as keywords take a slash of their own: "3DD" is no name.
    def annotation(stream_or_reference, rect):
        annot = Dictionary(Type=Name.Annot, Subtype=Name("/3D"), Rect=rect, P=page.obj)
        annot["/3DD"] = stream_or_reference
        return pdf.make_indirect(annot)

    model = lambda word: pdf.make_stream(b"U3D\x00", Type=Name("/3D"), Subtype=Name.U3D,
                                         OnInstantiate=pdf.make_stream(f"var s = '{word}';".encode()))
    page.obj.Annots = Array([annotation(model("Threedsecret"), [72, 400, 272, 500]),
                             annotation(Dictionary({"/Type": Name("/3DRef"), "/3DD": model("Threedrefsecret")}),
                                        [300, 400, 500, 500])])


def richmedia(pdf, page, _font):
    asset = embedded(pdf, "movie.swf", b"FWS Richmediasecret")
    content = Dictionary(Type=Name.RichMediaContent, Assets=Dictionary(Names=[String("movie.swf"), asset]),
                         Configurations=[Dictionary(Type=Name.RichMediaConfiguration, Subtype=Name.Flash,
                                                    Instances=[Dictionary(Type=Name.RichMediaInstance,
                                                                          Subtype=Name.Flash, Asset=asset)])])
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.RichMedia, Rect=[72, 400, 272, 500], P=page.obj,
                                   RichMediaContent=content,
                                   RichMediaSettings=Dictionary(Type=Name.RichMediaSettings)))


def richscript(pdf, page, _font):
    code = pdf.make_stream(b"app.alert('Richscriptsecret');", Type=Name.EmbeddedFile)
    asset = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("run.js"), UF=String("run.js"),
                                         EF=Dictionary(F=code)))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.RichMedia, Rect=[72, 400, 272, 500], P=page.obj,
                                   RichMediaContent=Dictionary(Assets=Dictionary(Names=[String("run.js"), asset])),
                                   RichMediaSettings=Dictionary(Activation=Dictionary(Scripts=[asset]))))


def trailer(pdf, _page, _font):
    pdf.trailer.Zzz = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("app.alert('Trailersecret');")))
    pdf.trailer.AppNote = String("Trailertextsecret")


def deep_tree(pdf, key, value):
    node = pdf.make_indirect(Dictionary(Names=[String("deep"), value]))
    for _ in range(40):
        node = pdf.make_indirect(Dictionary(Kids=[node]))
    pdf.Root.Names = Dictionary({key: node})


def deepscripts(pdf, _page, _font):
    deep_tree(pdf, "/JavaScript", Dictionary(S=Name.JavaScript, JS=String("app.alert('Deepscriptsecret');")))


def deepfiles(pdf, _page, _font):
    deep_tree(pdf, "/EmbeddedFiles", embedded(pdf, "deep.txt", b"Deepfilesecret"))


def alias(pdf, _page, _font):
    opening = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("app.alert('Aliasscriptsecret');")))
    pdf.Root.OpenAction = opening
    pdf.Root.Zzz = Dictionary(Kept=opening)


def aliasinfo(pdf, _page, _font):
    pdf.docinfo["/Title"] = "Aliasinfosecret"
    pdf.Root.Zzz = pdf.trailer.Info


def aliasform(pdf, _page, _font):
    unseen = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String("unseen"), V=String("Aliasformsecret")))
    form = pdf.make_indirect(Dictionary(Fields=[unseen], DA=String("/Helv 0 Tf 0 g")))
    pdf.Root.AcroForm = form
    pdf.Root.Zzz = form


def aliasoutline(pdf, page, _font):
    item = pdf.make_indirect(Dictionary(Title=String("Aliasoutlinesecret"), Dest=[page.obj, Name.Fit]))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root
    page.obj.Zzz = root


def privatetext(pdf, page, _font):
    pdf.Root.Zzz = String("Catalogtextsecret")
    pdf.Root.Pages.Origin = String("Treetextsecret")
    page.obj.AppNote = Dictionary(Note=String("Pagetextsecret"))


def privatekeys(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 500], P=page.obj,
                                   Zzz=String("Annotprivatesecret"),
                                   Yyy=pdf.make_indirect(Dictionary(Note=String("Annotdictsecret")))))
    field = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String("unseen"), Zzz=String("Fieldprivatesecret")))
    pdf.Root.AcroForm = Dictionary(Fields=[field])
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), Dest=[page.obj, Name.Fit],
                                        Zzz=String("Itemprivatesecret")))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1,
                                        Origin=String("Rootprivatesecret")))
    item.Parent = root
    pdf.Root.Outlines = root


def privateplaces(pdf, page, font):
    mine = lambda place: String(f"{place}privatesecret")
    font.Zzz = mine("Font")
    font.FontDescriptor = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.Helvetica, Flags=32,
                                                       Zzz=mine("Descriptor")))
    page.obj.Resources.ExtGState = Dictionary(G0=Dictionary(Type=Name.ExtGState, CA=1, Zzz=mine("State")))
    page.obj.Group = Dictionary(S=Name.Transparency, CS=Name.DeviceRGB, Zzz=mine("Group"))
    courier = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Courier,
                                           Zzz=mine("Resource")))
    pdf.Root.AcroForm = Dictionary(Fields=[], DR=Dictionary(Font=Dictionary(Cour=courier)), Zzz=mine("Form"))
    pdf.Root.ViewerPreferences = Dictionary(HideToolbar=True, Zzz=mine("Viewer"))
    pdf.Root.MarkInfo = Dictionary(Marked=False, Zzz=mine("Mark"))
    pdf.Root.Names = Dictionary(Zzz=mine("Names"))
    bead = pdf.make_indirect(Dictionary(Type=Name.Bead, P=page.obj, R=[0, 0, 100, 100], Zzz=mine("Bead")))
    bead.N = bead
    bead.V = bead
    thread = pdf.make_indirect(Dictionary(Type=Name.Thread, F=bead, Zzz=mine("Thread")))
    bead.T = thread
    pdf.Root.Threads = Array([thread])
    page.obj.B = Array([bead])
    layer = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("Shown"), Zzz=mine("Layer")))
    pdf.Root.OCProperties = Dictionary(OCGs=[layer], D=Dictionary(Order=[layer]))
    page.obj.VNXfaArea = String("Body")
    add_content(pdf, page, b"/G0 gs")


def standardkeys(pdf, page, font):
    font.Name = Name.F1
    page.obj.Resources.ExtGState = Dictionary(G0=Dictionary(Type=Name.ExtGState, HTP=[0, 0], TK=True, AIS=False,
                                                            UseBlackPtComp=Name.Default))
    add_content(pdf, page, b"/G0 gs")
    look = pdf.make_stream(b"0 0 1 rg 0 0 100 40 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 100, 40])
    stamp = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Stamp, Rect=[72, 400, 172, 440], P=page.obj,
                                         AP=Dictionary(N=look), BS=Dictionary(W=0), Zzz=String("Stampprivatesecret")))
    callout = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.FreeText, Rect=[72, 300, 272, 340],
                                           P=page.obj, Contents=String("Callout"), DA=String("0 g /Helv 10 Tf"),
                                           IT=Name.FreeTextCallout, BE=Dictionary(S=Name.C, I=1),
                                           DS=String("font: Helvetica 10pt")))
    reply = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=[300, 300, 320, 320], P=page.obj,
                                         Contents=String("Reply"), IRT=callout, RT=Name.R))
    text = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("name"),
                                        Rect=[72, 200, 272, 220], P=page.obj, MaxLen=20,
                                        RV=String("<p>rich</p>"), MK=Dictionary(BG=[1])))
    choice = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Ch, T=String("pick"),
                                          Rect=[72, 100, 272, 160], P=page.obj, Opt=[String("a"), String("b")],
                                          TI=1))
    page.obj.Annots = Array([stamp, callout, reply, text, choice])
    pdf.Root.AcroForm = Dictionary(Fields=[text, choice], DA=String("/Helv 10 Tf 0 g"))
    element = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, Pg=page.obj))
    table = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Table, Pg=page.obj, T=String("Results table"),
                                         A=Dictionary(O=Name.Table, Summary=String("Quarterly rows"))))
    pdf.Root.StructTreeRoot = Dictionary(Type=Name.StructTreeRoot, K=[element, table])
    element.P = pdf.Root.StructTreeRoot
    table.P = pdf.Root.StructTreeRoot
    reviewers = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("Review"),
                                             Usage=Dictionary(User=Dictionary(Type=Name.Ind,
                                                                              Name=[String("Ann Reader")]))))
    pdf.Root.OCProperties = Dictionary(OCGs=[reviewers], D=Dictionary(
        Order=[reviewers], AS=[Dictionary(Event=Name.View, OCGs=[reviewers], Category=[Name.User])]))
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), Dest=[page.obj, Name.Fit], SE=element))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root


def destscript(pdf, page, _font):
    run = lambda word: Dictionary(D=[page.obj, Name.Fit], S=Name.JavaScript, JS=String(f"app.alert('{word}');"))
    pdf.Root.Dests = Dictionary(here=run("Destsecret"))
    fit = Array([page.obj, Name.Fit])
    pdf.Root.Names = Dictionary(
        Dests=Dictionary(Names=[String("a"), fit, String("b"), pdf.make_indirect(run("Desttreesecret")),
                                String("c"), fit]),
        Pages=Dictionary(Names=[String("a"), Dictionary(S=Name.JavaScript, JS=String("app.alert('Pagetreesecret');")),
                                String("b"), page.obj]))


def lonewidget(pdf, _page, _font):
    widget = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, Ff=65536,
                                          T=String("press"), Rect=[72, 400, 172, 420],
                                          A=Dictionary(S=Name.JavaScript, JS=String("app.alert('Lonewidgetsecret');"))))
    pdf.Root.AcroForm = Dictionary(Fields=[widget])


def direct(pdf, page, _font):
    run = lambda word: Dictionary(S=Name.JavaScript, JS=String(f"app.alert('{word}');"))
    page.obj.Annots = Array([
        Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, Ff=65536, T=String("press"),
                   Rect=[72, 400, 172, 420], A=run("Directwidgetsecret")),
        Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 300, 172, 320], A=run("Directsquaresecret"),
                   AA=Dictionary(E=run("Directentersecret")))])


def movie(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Movie, Rect=[72, 400, 272, 500], P=page.obj,
                                   Movie=Dictionary(F=embedded(pdf, "film.mov", b"moov Moviesecret"))))


def alternate(pdf, _page, _font):
    show = Dictionary(Type=Name.SlideShow, Subtype=Name.Embedded, StartResource=String("slide"),
                      Resources=Dictionary(Names=[String("slide"), embedded(pdf, "slide.jpg", b"Slidesecret")]))
    names = pdf.Root.get("/Names", Dictionary())
    names.AlternatePresentations = Dictionary(Names=[String("show"), show])
    pdf.Root.Names = names


def renditions(pdf, _page, _font):
    names = pdf.Root.get("/Names", Dictionary())
    names.Renditions = Dictionary(Names=[String("clip"), pdf.make_indirect(clip(pdf, "named.mp4"))])
    pdf.Root.Names = names


XFA_TEMPLATE = (b'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1">'
                b'<field name="name"><event activity="click"><script contentType="application/x-javascript">'
                b'app.alert("Xfasecret");</script></event></field>'
                b'<field name="send"><event activity="click"><submit format="xdp" '
                b'target="https://example.com/Xfasubmitsecret"/></event><event activity="exit">'
                b'<execute connection="Xfaexecutesecret" runAt="server"/></event></field>'
                b'<calculate><script>Xfacalc = 1</script></calculate></subform></template>')


def xfa(pdf, page, font):
    ap = pdf.make_stream(b"/Tx BMC q BT /F1 12 Tf 2 6 Td (Fieldvalue) Tj ET Q EMC", Type=Name.XObject,
                         Subtype=Name.Form, BBox=[0, 0, 200, 24], Resources=Dictionary(Font=Dictionary(F1=font)))
    field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("name"),
                                         V=String("Fieldvalue"), Rect=[72, 300, 272, 324], P=page.obj,
                                         DA=String("/F1 12 Tf 0 g"), AP=Dictionary(N=ap), F=4))
    page.obj.Annots = Array([field])
    packets = [String("xdp:xdp"), pdf.make_stream(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'),
               String("template"), pdf.make_stream(XFA_TEMPLATE),
               String("</xdp:xdp>"), pdf.make_stream(b"</xdp:xdp>")]
    pdf.Root.AcroForm = Dictionary(Fields=[field], DA=String("/F1 12 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(F1=font)), XFA=Array(packets))


def script(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 272, 500], P=page.obj,
                                   C=[1, 0, 0], A=Dictionary(S=Name.JavaScript,
                                                             JS=String("app.alert('Squaresecret');"))))


def popup(pdf, page, _font):
    # The pop-up is reached only from its comment, not from the page's list.
    pop = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Popup, Rect=[300, 400, 500, 500],
                                       A=Dictionary(S=Name.JavaScript, JS=String("app.alert('Popupsecret');"))))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=[72, 400, 92, 420], P=page.obj,
                                   Contents=String("A note"), Popup=pop))
    pop.Parent = page.obj.Annots[0]


def template(pdf, _page, font):
    # A page kept out of the page tree, named as a template.
    hidden = pdf.make_indirect(Dictionary(Type=Name.Template, MediaBox=[0, 0, 612, 792],
                                          Resources=Dictionary(Font=Dictionary(F1=font)),
                                          Contents=pdf.make_stream(b"BT /F1 9 Tf 72 72 Td (Templatesecret) Tj ET")))
    pdf.Root.Names = Dictionary(Templates=Dictionary(Names=Array([String("hidden"), hidden])))


def thumbnail(pdf, page, _font):
    page.obj.Thumb = pdf.make_stream(zlib.compress(b"\x80" * 64), Width=8, Height=8, ColorSpace=Name.DeviceGray,
                                     BitsPerComponent=8, Filter=Name.FlateDecode)


def labels(pdf, _page, _font):
    pdf.Root.PageLabels = Dictionary(Nums=[0, Dictionary(S=Name.D, P=String("Labelsecret-"))])


def add_content(pdf, page, data):
    page.obj.Contents = pdf.make_stream(page.obj.Contents.read_bytes() + b"\n" + data)


def zerosize(pdf, page, _font):
    # Beside them, a glyph that has no advance of its own (as combining
    # marks have) is plainly shown and stays.
    mark = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, FirstChar=75, LastChar=75,
                      Widths=[0], Encoding=Name.WinAnsiEncoding)
    page.obj.Resources.Font.F2 = pdf.make_indirect(mark)
    add_content(pdf, page, b"BT /F1 0 Tf 72 500 Td (Zerosecret) Tj ET\n"
                           b"BT /F1 12 Tf 0 Tz 72 450 Td (Narrowsecret) Tj ET\n"
                           b"BT /F2 14 Tf 100 Tz 400 700 Td (K) Tj ET")


def clipped(pdf, page, _font):
    add_content(pdf, page, b"q 0 0 100 100 re W n BT /F1 12 Tf 72 400 Td (Clippedsecret) Tj ET Q")


def covered(pdf, page, _font):
    grey = pdf.make_stream(bytes([128] * 16), Type=Name.XObject, Subtype=Name.Image, Width=4, Height=4,
                           ColorSpace=Name.DeviceGray, BitsPerComponent=8)
    page.obj.Resources.XObject = Dictionary(Im1=grey)
    page.obj.Resources.ExtGState = Dictionary(Glass=Dictionary(Type=Name.ExtGState, ca=0.4))
    add_content(pdf, page, b"0 g BT /F1 12 Tf 72 400 Td (Coveredsecret) Tj ET 1 g 60 390 200 30 re f\n"
                           b"0 g BT /F1 12 Tf 72 350 Td (Picturesecret) Tj ET q 200 0 0 30 60 340 cm /Im1 Do Q\n"
                           b"0 g BT /F1 12 Tf 72 300 Td (Glassbox) Tj ET q /Glass gs 0 0 1 rg 60 290 200 30 re f Q")


def white(pdf, page, _font):
    add_content(pdf, page, b"1 g BT /F1 12 Tf 72 250 Td (Whitesecret) Tj ET\n"
                           b"0 0 0.5 rg 60 190 200 30 re f 1 g BT /F1 12 Tf 72 200 Td (Bannerwords) Tj ET")


def webcapture(pdf, page, _font):
    content_set = pdf.make_indirect(Dictionary(Type=Name.SpiderContentSet, S=Name.SPS,
                                               ID=String("Webcapturesecret-id"), O=[page.obj],
                                               SI=Dictionary(AU=String("https://example.com/Webcapturesecret"),
                                                             TS=String("D:20260101000000Z"))))
    names = pdf.Root.get("/Names", Dictionary())
    names.IDS = Dictionary(Names=[String("Webcapturesecret-id"), content_set])
    names.URLS = Dictionary(Names=[String("https://example.com/Webcapturesecret"), content_set])
    pdf.Root.Names = names
    pdf.Root.SpiderInfo = Dictionary(V=1.0, C=[Dictionary(URL=String("https://example.com/Webcapturesecret"))])


def typed(pdf, page, font):
    fields = []
    for y, name, value in ((600, "First Name", "Alice"), (560, "Other Name", "Bob")):
        ap = pdf.make_stream(b"/Tx BMC\nEMC\n", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 164.9, 17.6])
        fields.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
                                                   T=String(name), V=String(value), DV=String(""), F=4,
                                                   Rect=[72, y, 236.9, y + 17.6], P=page.obj,
                                                   DA=String("0 0 0 rg /F1 12 Tf"), AP=Dictionary(N=ap),
                                                   MK=Dictionary())))
    page.obj.Annots = Array(fields)
    pdf.Root.AcroForm = Dictionary(Fields=fields, NeedAppearances=True, DR=Dictionary(Font=Dictionary(F1=font)))


def operators(pdf, page, _font):
    data = b"BT /F1 14 Tf 72 700 Td (Visible words stay) Tj ET\n" + b"0 0 m\n" * 10_000_000
    page.obj.Contents = pdf.make_stream(zlib.compress(data, 9), Filter=Name.FlateDecode)


def pages(out, count):
    # Written by hand: the pages share one content stream and one box, the
    # tree has a node for every thousand pages.
    body = []
    offsets = []
    written = [0]

    def add(text):
        offsets.append(written[0])
        body.append(f"{len(offsets)} 0 obj\n{text}\nendobj\n".encode("latin-1"))
        written[0] += len(body[-1])

    per_node = 1000
    nodes = (count + per_node - 1) // per_node
    first_node = 4
    first_page = first_node + nodes
    add("<< /Type /Catalog /Pages 2 0 R >>")
    kids = " ".join(f"{first_node + n} 0 R" for n in range(nodes))
    add(f"<< /Type /Pages /Kids [{kids}] /Count {count} /MediaBox [0 0 612 792] >>")
    content = b"BT /F1 14 Tf 72 700 Td (Visible words stay) Tj ET"
    add(f"<< /Length {len(content)} >>\nstream\n{content.decode()}\nendstream")
    for n in range(nodes):
        size = min(per_node, count - n * per_node)
        kids = " ".join(f"{first_page + n * per_node + k} 0 R" for k in range(size))
        add(f"<< /Type /Pages /Parent 2 0 R /Kids [{kids}] /Count {size} >>")
    for n in range(nodes):
        size = min(per_node, count - n * per_node)
        for k in range(size):
            add(f"<< /Type /Page /Parent {first_node + n} 0 R /Contents 3 0 R >>")
    header = b"%PDF-1.7\n"
    data = b"".join(body)
    xref = [b"xref\n", f"0 {len(offsets) + 1}\n".encode(), b"0000000000 65535 f \n"]
    xref += [f"{len(header) + o:010d} 00000 n \n".encode() for o in offsets]
    trailer = f"trailer\n<< /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{len(header) + len(data)}\n%%EOF\n"
    with open(out, "wb") as f:
        f.write(header + data + b"".join(xref) + trailer.encode())


def layer_square(pdf, page, rect, text, membership):
    look = pdf.make_stream(f"BT /F1 12 Tf 4 20 Td ({text}) Tj ET".encode(), Type=Name.XObject, Subtype=Name.Form,
                           BBox=[0, 0, rect[2] - rect[0], rect[3] - rect[1]],
                           Resources=Dictionary(Font=page.obj.Resources.Font))
    note = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=rect, P=page.obj,
                                        AP=Dictionary(N=look), OC=membership))
    page.obj.Annots = Array(list(page.obj.get("/Annots", Array())) + [note])


def off_layer(pdf):
    group = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("Notes")))
    pdf.Root.OCProperties = Dictionary(OCGs=Array([group]), D=Dictionary(OFF=Array([group]), Order=Array([group])))
    return group


def layered(pdf, page, _font):
    layer_square(pdf, page, [72, 400, 272, 450], "Layersecret", off_layer(pdf))


def layers_kept(pdf, page, font):
    group = off_layer(pdf)
    shown = pdf.make_indirect(Dictionary(Type=Name.OCMD, OCGs=Array([group]), P=Name.AllOff))
    layer_square(pdf, page, [72, 300, 272, 350], "Shownwhileoff", shown)
    field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("hidden"),
                                         V=String("Fieldsecret"), Rect=[72, 200, 272, 230], P=page.obj, OC=group,
                                         DA=String("/Helv 12 Tf 0 g")))
    page.obj.Annots.append(field)
    pdf.Root.AcroForm = Dictionary(Fields=Array([field]), NeedAppearances=True,
                                   DR=Dictionary(Font=Dictionary(Helv=font)), DA=String("/Helv 12 Tf 0 g"))


def layer_look(pdf, page, _font):
    look = pdf.make_stream(b"/OC /L0 BDC BT /F1 12 Tf 4 20 Td (Drawnsecret) Tj ET EMC", Type=Name.XObject,
                           Subtype=Name.Form, BBox=[0, 0, 200, 50],
                           Resources=Dictionary(Font=page.obj.Resources.Font, Properties=Dictionary(L0=off_layer(pdf))))
    page.obj.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[300, 300, 500, 350],
                                                          P=page.obj, AP=Dictionary(N=look)))])



def layer_cell(pdf, page, _font):
    cell = pdf.make_stream(b"/OC /L0 BDC BT /F1 8 Tf 0 2 Td (Cellsecret) Tj ET EMC", Type=Name.Pattern,
                           PatternType=1, PaintType=1, TilingType=1, BBox=[0, 0, 60, 12], XStep=60, YStep=12,
                           Resources=Dictionary(Font=page.obj.Resources.Font, Properties=Dictionary(L0=off_layer(pdf))))
    page.obj.Resources.Pattern = Dictionary(P0=cell)
    add_content(pdf, page, b"/Pattern cs /P0 scn 300 100 200 100 re f")


def js(word):
    return Dictionary(S=Name.JavaScript, JS=String(f"app.alert('{word}');"))


def pageaa(pdf, page, _font):
    page.obj.AA = Dictionary(O=js("Pageopensecret"), C=js("Pageclosesecret"))


def fieldaa(pdf, page, font):
    field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("amount"),
                                         Rect=[72, 400, 272, 420], P=page.obj, DA=String("/Helv 10 Tf 0 g"),
                                         AA=Dictionary(K=js("Keystrokesecret"), F=js("Formatsecret"),
                                                       V=js("Validatesecret"), C=js("Calculatesecret"))))
    page.obj.Annots = Array([field])
    pdf.Root.AcroForm = Dictionary(Fields=[field], CO=[field], DA=String("/Helv 10 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=font)), NeedAppearances=True)


def documentaa(pdf, page, _font):
    pdf.Root.AA = Dictionary(WC=js("Willclosesecret"), WS=js("Willsavesecret"), DS=js("Didsavesecret"),
                             WP=js("Willprintsecret"), DP=js("Didprintsecret"))
    pdf.Root.OpenAction = Dictionary(S=Name.GoTo, D=[page.obj, Name.Fit],
                                     Next=Array([Dictionary(S=Name.Named, N=Name.NextPage), js("Opennextsecret")]))
    pdf.Root.Pages.AA = Dictionary(O=js("Nodeopensecret"))


def addresses(pdf, page, _font):
    pdf.Root.OpenAction = Dictionary(S=Name.URI, URI=String("javascript:app.alert('Openurisecret')"))
    page.obj.AA = Dictionary(O=Dictionary(S=Name.URI, URI=String("JavaScript:app.alert('Pageurisecret')")))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                                   A=Dictionary(S=Name.SubmitForm, F=Dictionary(
                                       FS=Name.URL, F=String("javascript:app.alert('Submitjssecret')")))))


def screenaa(pdf, page, _font):
    rendition = Dictionary(S=Name.Rendition, OP=0, R=clip(pdf, "clip.mp4"),
                           JS=pdf.make_stream(b"app.alert('Screenaasecret');"))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Screen, Rect=[72, 400, 272, 500], P=page.obj,
                                   AA=Dictionary(PO=rendition, E=js("Screenentersecret"))))


def richexecute(pdf, page, _font):
    code = pdf.make_stream(b"app.alert('Richexecsecret');", Type=Name.EmbeddedFile)
    script_asset = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("run.js"), UF=String("run.js"),
                                                EF=Dictionary(F=code)))
    flash = embedded(pdf, "movie.swf", b"FWS Richswfsecret")
    instance = pdf.make_indirect(Dictionary(Type=Name.RichMediaInstance, Subtype=Name.Flash, Asset=flash))
    media = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.RichMedia, Rect=[72, 400, 272, 500], P=page.obj,
        RichMediaContent=Dictionary(Assets=Dictionary(Names=[String("movie.swf"), flash,
                                                             String("run.js"), script_asset]),
                                    Configurations=[Dictionary(Type=Name.RichMediaConfiguration,
                                                               Subtype=Name.Flash, Instances=[instance])]),
        RichMediaSettings=Dictionary(Activation=Dictionary(Scripts=[script_asset]))))
    runner = pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Square, Rect=[300, 400, 350, 450], P=page.obj,
        A=Dictionary(S=Name.RichMediaExecute, TA=media, TI=instance,
                     CMD=Dictionary(Type=Name.RichMediaCommand, C=String("Richcommandsecret"), A=String("go")))))
    page.obj.Annots = Array([media, runner])


def xfapacket(pdf, page, font):
    xfa(pdf, page, font)
    pdf.Root.AcroForm.XFA = pdf.make_stream(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">' + XFA_TEMPLATE +
                                            b"</xdp:xdp>")


def treelimits(pdf, _page, _font):
    first = pdf.make_indirect(Dictionary(Limits=[String("a"), String("b")],
                                         Names=[String("a"), js("Limitsonesecret"),
                                                String("b"), pdf.make_indirect(js("Limitstwosecret"))]))
    second = Dictionary(Limits=[String("m"), String("m")], Names=[String("m"), js("Limitsthreesecret")])
    middle = pdf.make_indirect(Dictionary(Limits=[String("a"), String("m")], Kids=[first, second]))
    pdf.Root.Names = pdf.make_indirect(Dictionary(JavaScript=pdf.make_indirect(Dictionary(Kids=[middle]))))


def fieldkids(pdf, page, font):
    parent = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String("amount"), AA=Dictionary(F=js("Parentformatsecret"))))
    kid = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=parent, Rect=[72, 400, 272, 420],
                                       P=page.obj, AA=Dictionary(K=js("Kidkeysecret"), Fo=js("Kidfocussecret"))))
    parent.Kids = Array([kid])
    page.obj.Annots = Array([kid])
    pdf.Root.AcroForm = Dictionary(Fields=[parent], DA=String("/Helv 10 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=font)), NeedAppearances=True)


def launchplatforms(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                                   A=Dictionary(S=Name.Launch, F=String("Launchfilesecret.exe"),
                                                Win=Dictionary(F=String("cmd.exe"), P=String("/c Launchwinsecret"),
                                                               D=String("c:\\"), O=String("open")),
                                                Unix=Dictionary(F=String("/bin/sh"), P=String("Launchunixsecret")),
                                                Mac=Dictionary(F=String("Launchmacsecret.app")))))


def actionchain(pdf, page, _font):
    group = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("Shown")))
    pdf.Root.OCProperties = Dictionary(OCGs=[group], D=Dictionary(Order=[group]))
    named = Dictionary(S=Name.Named, N=Name.FirstPage, Next=js("Chainendsecret"))
    hide = Dictionary(S=Name.Hide, T=String("nothing"), H=True, Next=[named])
    square = lambda y, action: pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,
                                                            Rect=[72, y, 172, y + 20], P=page.obj, A=action))
    looped = pdf.make_indirect(Dictionary(S=Name.Named, N=Name.NextPage))
    looped.Next = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("app.alert('Loopsecret');"), Next=looped))
    script_name = pdf.make_indirect(Name.JavaScript)
    page.obj.Annots = Array([
        square(400, Dictionary(S=Name.SetOCGState, State=[Name.OFF, group], Next=hide)),
        square(350, looped),
        square(300, Dictionary(S=script_name, JS=pdf.make_indirect(String("app.alert('Namedobjectsecret');"))))])
    page.obj.AA = Dictionary(O=Dictionary(S=Name.SetOCGState, State=[Name.ON, group],
                                          Next=Dictionary(S=Name.Hide, T=String("x"), Next=js("Pagechainsecret"))))


def sharedaction(pdf, page, _font):
    action = pdf.make_indirect(js("Sharedsecret"))
    pdf.Root.OpenAction = action
    page.obj.AA = Dictionary(C=action)
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), A=action))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root
    pdf.Root.Names = Dictionary(JavaScript=Dictionary(Names=[String("x"), action]))


def nestedpdf(pdf, _page, _font):
    inner, _, _ = base()
    inner.Root.OpenAction = js("Nestedscriptsecret")
    written = io.BytesIO()
    inner.save(written, compress_streams=False)
    attached = embedded(pdf, "inner.pdf", written.getvalue())
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=[String("inner.pdf"), attached]))


def requirements(pdf, _page, _font):
    handler = lambda word: Dictionary(Type=Name.ReqHandler, S=Name.JS, Script=String(f"app.alert('{word}');"))
    pdf.Root.Requirements = Array([
        Dictionary(Type=Name.Requirement, S=Name.EnableJavaScripts, RH=[handler("Requirementsecret")]),
        Dictionary(Type=Name.Requirement, S=Name.EnableJavaScripts, RH=handler("Requirementalonesecret"))])


def tagged(pdf, page, _font):
    annotations = [
        Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                   A=js("Taggedsquaresecret")),
        Dictionary(Type=Name.Annot, Subtype=Name.Screen, Rect=[72, 350, 172, 370], P=page.obj,
                   A=Dictionary(S=Name.Rendition, OP=0, JS=String("app.alert('Taggedscreensecret');"))),
        Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, Ff=65536, T=String("press"),
                   Rect=[72, 300, 172, 320], P=page.obj, A=js("Taggedwidgetsecret")),
        Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 250, 172, 270], P=page.obj,
                   AA=Dictionary(E=js("Taggedentersecret")))]
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    elements = [pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Annot, P=root, Pg=page.obj,
                                             K=Dictionary(Type=Name.OBJR, Obj=pdf.make_indirect(a), Pg=page.obj)))
                for a in annotations[:2]]
    # Two object references in one element's list of kids.
    elements.append(pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Form, P=root, Pg=page.obj,
                                                 K=[Dictionary(Type=Name.OBJR, Obj=pdf.make_indirect(a))
                                                    for a in annotations[2:]])))
    root.K = Array(elements)
    pdf.Root.StructTreeRoot = root


def linknext(pdf, page, _font):
    last = pdf.make_indirect(js("Linkchainsecret"))
    middle = pdf.make_indirect(Dictionary(S=Name.URI, URI=String("http://linkurisecret.example/"), Next=last))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[72, 400, 272, 420], P=page.obj,
                                   A=Dictionary(S=Name.GoTo, D=[page.obj, Name.Fit], Next=[middle])))


def outlinenext(pdf, page, _font):
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"),
                                        A=Dictionary(S=Name.GoTo, D=[page.obj, Name.Fit],
                                                     Next=pdf.make_indirect(js("Outlinechainsecret")))))
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = root
    pdf.Root.Outlines = root


def actions(pdf, page, _font):
    target = embedded(pdf, "inner.pdf", b"%PDF-1.4 Gotoefilesecret")
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=[String("inner.pdf"), target]))
    page.obj.AA = Dictionary(O=Dictionary(S=Name.GoToE, NewWindow=True,
                                          T=Dictionary(R=Name.C, N=String("inner.pdf"))))
    square = lambda y, action: pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,
                                                            Rect=[72, y, 172, y + 20], P=page.obj, A=action))
    page.obj.Annots = Array([
        square(400, Dictionary(S=Name.Launch, Win=Dictionary(F=String("cmd.exe"), P=String("/c Launchsecret")))),
        square(350, Dictionary(S=Name.SubmitForm, F=Dictionary(FS=Name.URL,
                                                                F=String("http://submitsecret.example/")))),
        square(300, Dictionary(S=Name.ImportData, F=String("Importsecret.fdf")))])


def attachannot(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.FileAttachment, Rect=[72, 400, 92, 420],
                                   P=page.obj, FS=embedded(pdf, "note.txt", b"Annotfilesecret")))


def collection(pdf, _page, _font):
    layout = embedded(pdf, "navigator.swf", b"FWS Navigatorsecret")
    pdf.Root.Collection = Dictionary(Type=Name.Collection, View=Name.D,
                                     Navigator=Dictionary(Type=Name.Navigator, Layout=Name.D,
                                                          Resources=Dictionary(Names=[String("nav.swf"), layout])),
                                     Schema=Dictionary(Type=Name.CollectionSchema,
                                                       Note=Dictionary(Subtype=Name.S, N=String("Schemasecret"))))


def associated(pdf, page, _font):
    page.obj.AF = Array([embedded(pdf, "page.xml", b"Pageafsecret")])
    page.obj.Contents.AF = Array([embedded(pdf, "stream.xml", b"Streamafsecret")])


def xmp(word):
    return (f'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
            f'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
            f'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>{word}</dc:creator></rdf:Description>'
            f'</rdf:RDF></x:xmpmeta><?xpacket end="w"?>').encode()


def xmpplaces(pdf, page, font):
    meta = lambda word: pdf.make_stream(xmp(word), Type=Name.Metadata, Subtype=Name.XML)
    page.obj.Metadata = meta("Pagexmpsecret")
    picture = pdf.make_stream(b"\x80" * 4, Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                              ColorSpace=Name.DeviceGray, BitsPerComponent=8, Metadata=meta("Imagexmpsecret"))
    page.obj.Resources.XObject = Dictionary(Im0=picture)
    add_content(pdf, page, b"q 20 0 0 20 300 300 cm /Im0 Do Q")
    font.FontDescriptor = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.Helvetica, Flags=32,
                                                       Metadata=meta("Fontxmpsecret")))
    attached = embedded(pdf, "data.txt", b"payload")
    attached.EF.F.Metadata = meta("Filexmpsecret")
    attached.EF.F.Params = Dictionary(ModDate=String("D:20200101000000Z"), Size=7)
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=[String("data.txt"), attached]))


def formpiece(pdf, page, _font):
    look = pdf.make_stream(b"0 0 1 rg 0 0 10 10 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 10, 10],
                           PieceInfo=Dictionary(Illustrator=Dictionary(LastModified=String("D:2020"),
                                                                       Private=String("Formpiecesecret"))))
    page.obj.Resources.XObject = Dictionary(Fm0=look)
    add_content(pdf, page, b"q 1 0 0 1 300 300 cm /Fm0 Do Q")


def threads(pdf, page, _font):
    bead = pdf.make_indirect(Dictionary(Type=Name.Bead, P=page.obj, R=[0, 0, 100, 100]))
    bead.N = bead
    bead.V = bead
    thread = pdf.make_indirect(Dictionary(Type=Name.Thread, F=bead,
                                          I=Dictionary(Title=String("Threadtitlesecret"),
                                                       Author=String("Threadauthorsecret"))))
    bead.T = thread
    pdf.Root.Threads = Array([thread])
    page.obj.B = Array([bead])


def layercreator(pdf, page, font):
    group = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("Artwork"),
                                         Usage=Dictionary(CreatorInfo=Dictionary(Creator=String("Creatorsecret"),
                                                                                 Subtype=Name.Artwork),
                                                          Print=Dictionary(PrintState=Name.ON))))
    # A layer its writer gave no type.
    untyped = pdf.make_indirect(Dictionary(Name=String("Notes"),
                                           Usage=Dictionary(CreatorInfo=Dictionary(Creator=String("Untypedsecret")))))
    pdf.Root.OCProperties = Dictionary(OCGs=[group, untyped], D=Dictionary(Order=[group, untyped], ON=[group]))
    page.obj.Resources.Properties = Dictionary(L0=group)
    add_content(pdf, page, b"/OC /L0 BDC BT /F1 12 Tf 72 600 Td (Layered words) Tj ET EMC")


def structtext(pdf, page, font):
    add_content(pdf, page, b"/P <</MCID 0>> BDC BT /F1 12 Tf 72 600 Td (Tagged words) Tj ET EMC "
                           b"/Figure <</MCID 1>> BDC 0 0 1 rg 300 300 50 50 re f EMC "
                           b"/Span <</ActualText (Spansecret)>> BDC 0 0 1 rg 300 200 50 50 re f EMC")
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    shown = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=root, Pg=page.obj, K=0,
                                         ActualText=String("Tagged words")))
    hidden = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=root, Pg=page.obj,
                                          K=pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Span, K=0,
                                                                         E=String("Expansionkept"))),
                                          ActualText=String("Tagged Actualsecret")))
    hidden.K.P = hidden
    figure = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Figure, P=root, Pg=page.obj, K=1,
                                          Alt=String("Altkept")))
    root.K = Array([shown, hidden, figure])
    # Elements that only the parent tree and the ID tree name.
    parented = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=root, Pg=page.obj,
                                            ActualText=String("Parentedsecret")))
    named = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Note, P=root, ID=String("n1"),
                                         ActualText=String("Namedsecret")))
    root.ParentTree = Dictionary(Nums=[0, Array([shown, figure]), 1, parented])
    root.IDTree = Dictionary(Names=[String("n1"), named])
    page.obj.StructParents = 0
    pdf.Root.StructTreeRoot = root
    pdf.Root.MarkInfo = Dictionary(Marked=True)


def usagerights(pdf, _page, _font, contents=b"\x00" * 16):
    reference = Dictionary(Type=Name.SigRef, TransformMethod=Name.UR3,
                           TransformParams=Dictionary(Type=Name.TransformParams, V=Name("/2.2"),
                                                      Document=[Name.FullSave], Form=[Name.FillIn]))
    signature = pdf.make_indirect(Dictionary(Type=Name.Sig, Filter=Name("/Adobe.PPKLite"),
                                             SubFilter=Name("/adbe.pkcs7.detached"), Name=String("ARE Acrobat Product"),
                                             M=String("D:20200101000000Z"), Reference=[reference],
                                             Prop_Build=Dictionary(App=Dictionary(Name=Name("/Rightssecret"), R=1)),
                                             Msg=String("Rightsmessagesecret"), ByteRange=[0, 0, 0, 0],
                                             Contents=String(contents)))
    pdf.Root.Perms = Dictionary(UR3=signature)


def readerextended(pdf, page, font):
    usagerights(pdf, page, font, b"\x30\x82\x01\x00" + b"\x00" * 12)


def rotated(pdf, page, _font):
    look = pdf.make_stream(b"0 0 1 rg 0 0 100 40 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 100, 40])
    page.obj.Annots = Array([
        pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Stamp, Rect=[72, 400, 172, 440], P=page.obj,
                                     AP=Dictionary(N=look), Rotate=90, Zzz=String("Rotatedprivatesecret"))),
        pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.FreeText, Rect=[72, 300, 272, 340], P=page.obj,
                                     Contents=String("Turned"), DA=String("0 g /Helv 10 Tf"), Rotate=270))])



def markedtext(pdf, page, _font):
    add_content(pdf, page, b"/Span <</E (Spanexpansionkept)>> BDC BT /F1 12 Tf 72 600 Td (Dr.) Tj ET EMC "
                           b"/Figure <</Alt (Spanaltkept)>> BDC 0 0 1 rg 300 300 50 50 re f EMC "
                           b"/Span /P0 BDC BT /F1 12 Tf 72 500 Td (Shown) Tj ET EMC")
    page.obj.Resources.Properties = Dictionary(P0=pdf.make_indirect(Dictionary(ActualText=String("Namedspansecret"))))

def markedprivate(pdf, page, _font):
    page.obj.Resources.Properties = Dictionary(
        MC0=pdf.make_indirect(Dictionary(MCID=0, Lang=String("en"), Owner=String("Mcownersecret"),
                                         Zzz=Dictionary(Note=String("Mcprivatesecret")))),
        MC1=pdf.make_indirect(Dictionary(Type=Name.Pagination, Subtype=Name.Header, Attached=[Name.Top])))
    add_content(pdf, page, b"/Span /MC0 BDC BT /F1 12 Tf 72 600 Td (Marked words) Tj ET EMC /Artifact /MC1 BDC EMC")


def objstm(pdf, page, _font):
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                                   A=pdf.make_indirect(js("Objstmsecret"))))

def postscript(pdf, page, font):
    # Code a PostScript printer runs: a PostScript XObject, a form that
    # passes its own on (Subtype2 /PS, PS) and the PS operator.
    ps = pdf.make_stream(b"(Psxobjectsecret) print", Type=Name.XObject, Subtype=Name.PS)
    passing = pdf.make_stream(b"0 0 10 10 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 10, 10],
                              Subtype2=Name.PS, PS=pdf.make_stream(b"(Psformsecret) print"))
    page.obj.Resources.XObject = Dictionary(P1=ps, P2=passing)
    add_content(pdf, page, b"q /P1 Do Q q 1 0 0 1 72 300 cm /P2 Do Q (Psoperatorsecret) PS")
    # The contents in parts, one operator's operand ending one part and the
    # operator starting the next.
    page.obj.Contents = Array([page.obj.Contents, pdf.make_stream(b"q (Pssplitsecret)"), pdf.make_stream(b"PS Q")])


def encodedaddresses(pdf, page, _font):
    page.obj.Annots = Array([pdf.make_indirect(Dictionary(
        Type=Name.Annot, Subtype=Name.Link, Rect=[72, 400 - 30 * k, 172, 420 - 30 * k], Border=[0, 0, 0],
        A=Dictionary(S=Name.URI, URI=String(uri)))) for k, uri in enumerate((
            "%6Aavascript:app.alert('Percentjssecret')", " jAvAsCrIpT:app.alert('Mixedjssecret')",
            "java\tscript:app.alert('Tabjssecret')", "&#106;avascript:app.alert('Entityjssecret')"))])



MAKERS = {"screen": screen, "3d": three_d, "richmedia": richmedia, "movie": movie, "alternate": alternate,
          "richscript": richscript, "trailer": trailer, "deepscripts": deepscripts, "deepfiles": deepfiles,
          "direct": direct, "alias": alias, "aliasinfo": aliasinfo, "aliasform": aliasform,
          "aliasoutline": aliasoutline, "privatetext": privatetext, "privatekeys": privatekeys, "privateplaces": privateplaces,
          "standardkeys": standardkeys,
          "destscript": destscript, "lonewidget": lonewidget,
          "renditions": renditions, "xfa": xfa, "script": script, "thumbnail": thumbnail, "labels": labels, "webcapture": webcapture,
          "zerosize": zerosize, "clipped": clipped, "covered": covered, "white": white,
          "typed": typed, "operators": operators, "popup": popup,
          "template": template, "layered": layered, "layers-kept": layers_kept,
          "layer-look": layer_look, "layer-cell": layer_cell, "pageaa": pageaa, "fieldaa": fieldaa,
          "linknext": linknext, "outlinenext": outlinenext, "actions": actions, "attachannot": attachannot,
          "collection": collection, "associated": associated, "xmpplaces": xmpplaces, "formpiece": formpiece,
          "threads": threads, "layercreator": layercreator, "structtext": structtext,
          "usagerights": usagerights, "rotated": rotated, "markedtext": markedtext,
          "readerextended": readerextended, "documentaa": documentaa, "addresses": addresses,
          "screenaa": screenaa, "richexecute": richexecute, "xfapacket": xfapacket, "treelimits": treelimits,
          "fieldkids": fieldkids, "launchplatforms": launchplatforms, "actionchain": actionchain,
          "sharedaction": sharedaction, "nestedpdf": nestedpdf, "requirements": requirements, "tagged": tagged}


def pagepiece(pdf, page, _font):
    page.obj.PieceInfo = Dictionary(Acrobat=Dictionary(LastModified=String("D:2020"),
                                                       Private=String("Pagepiecesecret")))
    page.obj.LastModified = String("D:20200101000000Z")


def metaplaces(pdf, page, font):
    meta = lambda word: pdf.make_stream(xmp(word), Type=Name.Metadata, Subtype=Name.XML)
    font.Metadata = meta("Fontdictxmpsecret")
    look = pdf.make_stream(b"0 0 1 rg 0 0 10 10 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 10, 10],
                           Metadata=meta("Formxmpsecret"))
    shading = pdf.make_indirect(Dictionary(ShadingType=2, ColorSpace=Name.DeviceRGB, Coords=[0, 0, 100, 0],
                                           Function=Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0],
                                                               C1=[0, 0, 1], N=1),
                                           Metadata=meta("Shadingxmpsecret")))
    page.obj.Resources.XObject = Dictionary(Fm0=look)
    page.obj.Resources.Shading = Dictionary(Sh0=shading)
    add_content(pdf, page, b"q 1 0 0 1 300 300 cm /Fm0 Do Q q 300 100 100 50 re W n /Sh0 sh Q")
    ap = pdf.make_stream(b"1 0 0 rg 0 0 100 20 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 100, 20],
                         Metadata=meta("Appearancexmpsecret"))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                                   C=[1, 0, 0], AP=Dictionary(N=ap), Metadata=meta("Annotxmpsecret")))


def grandparentaa(pdf, page, font):
    group = pdf.make_indirect(Dictionary(T=String("group"), AA=Dictionary(K=js("Groupkeysecret"),
                                                                          F=js("Groupformatsecret"))))
    field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("amount"),
                                         Parent=group, Rect=[72, 400, 272, 420], P=page.obj))
    group.Kids = Array([field])
    page.obj.Annots = Array([field])
    pdf.Root.AcroForm = Dictionary(Fields=[group], DA=String("/Helv 10 Tf 0 g"),
                                   DR=Dictionary(Font=Dictionary(Helv=font)), NeedAppearances=True)


XFA_CONFIG = (b'<config xmlns="http://www.xfa.org/schema/xci/3.1/"><present><script><currentPage>0</currentPage>'
              b'<exclude>Xfaconfigsecret</exclude><runScripts>both</runScripts></script></present>'
              b'<acrobat><acrobat7><dynamicRender><required/></dynamicRender></acrobat7></acrobat></config>')
XFA_VARIABLES = (b'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1">'
                 b'<variables><script name="lib" contentType="application/x-javascript">'
                 b'function f() { app.alert("Xfavariablesecret"); }</script></variables>'
                 b'<proto><field id="p1"><event activity="enter"><script>app.alert("Xfaprotosecret");</script>'
                 b'</event></field></proto><field name="name" use="#p1"/></subform></template>')


def xfaconfig(pdf, page, font):
    xfa(pdf, page, font)
    packets = [String("xdp:xdp"), pdf.make_stream(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'),
               String("config"), pdf.make_stream(XFA_CONFIG),
               String("template"), pdf.make_stream(XFA_VARIABLES),
               String("</xdp:xdp>"), pdf.make_stream(b"</xdp:xdp>")]
    pdf.Root.AcroForm.XFA = Array(packets)


def folders(pdf, page, font):
    collection(pdf, page, font)
    thumb = pdf.make_stream(b"\x80" * 4, Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                            ColorSpace=Name.DeviceGray, BitsPerComponent=8)
    child = pdf.make_indirect(Dictionary(Type=Name.Folder, ID=1, Name=String("Foldersecret"),
                                         Desc=String("Folderdescsecret"), Thumb=thumb,
                                         CI=Dictionary(Type=Name.CollectionItem, Note=String("Folderitemsecret"))))
    root = pdf.make_indirect(Dictionary(Type=Name.Folder, ID=0, Name=String("Rootfoldersecret"), Child=child,
                                        Free=[[2, 100]]))
    child.Parent = root
    pdf.Root.Collection.Folders = root


def annotaf(pdf, page, _font):
    ap = pdf.make_stream(b"1 0 0 rg 0 0 100 20 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 100, 20],
                         AF=Array([embedded(pdf, "look.xml", b"Appearanceafsecret")]))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                                   C=[1, 0, 0], AP=Dictionary(N=ap),
                                   AF=Array([embedded(pdf, "note.xml", b"Annotafsecret")])))


def refxobject(pdf, page, _font):
    inner = pikepdf.new()
    inner.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 100, 20],
                                               Contents=inner.make_stream(b"0 0 1 rg 0 0 100 20 re f"))))
    data = io.BytesIO()
    inner.docinfo["/Title"] = "Refxobjectsecret"
    inner.save(data)
    ap = pdf.make_stream(b"1 0 0 rg 0 0 100 20 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 100, 20],
                         Ref=Dictionary(F=embedded(pdf, "imported.pdf", data.getvalue()), Page=0))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 172, 420], P=page.obj,
                                   C=[1, 0, 0], AP=Dictionary(N=ap)))


def webcapturepage(pdf, page, _font):
    page.obj.ID = String("Webpageidsecret")
    page.obj.PZ = 1.5
    picture = pdf.make_stream(b"\x80" * 4, Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                              ColorSpace=Name.DeviceGray, BitsPerComponent=8, ID=String("Webimageidsecret"))
    page.obj.Resources.XObject = Dictionary(Im0=picture)
    add_content(pdf, page, b"q 20 0 0 20 300 300 cm /Im0 Do Q")


def uribase(pdf, page, _font):
    pdf.Root.URI = pdf.make_indirect(Dictionary(Base=String("javascript:app.alert('Uribasesecret')//")))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[72, 400, 172, 420],
                                   A=Dictionary(S=Name.URI, URI=String("Urirelativesecret"))))


XFA_CONNECTIONS = (b'<connectionSet xmlns="http://www.xfa.org/schema/xfa-connection-set/2.8/">'
                   b'<wsdlConnection name="Xfaexecutesecret" dataDescription="lookup">'
                   b'<operation input="in" output="out">Xfaoperationsecret</operation>'
                   b'<soapAction>urn:lookup</soapAction><soapAddress>https://Xfawsdlsecret.example/soap'
                   b'</soapAddress><wsdlAddress>https://example.com/service.wsdl</wsdlAddress>'
                   b'</wsdlConnection></connectionSet>')


def xfaconnection(pdf, page, font):
    xfa(pdf, page, font)
    packets = list(pdf.Root.AcroForm.XFA)
    pdf.Root.AcroForm.XFA = Array(packets[:4] + [String("connectionSet"), pdf.make_stream(XFA_CONNECTIONS)] +
                                  packets[4:])


def placedactions(pdf, page, _font):
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    link = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Link, P=root, Pg=page.obj,
                                        A=Dictionary(S=Name.URI, URI=String("https://Structurisecret.example/"))))
    para = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=root, Pg=page.obj,
                                        A=Array([Dictionary(O=Name.Layout, Placement=Name.Block),
                                                 Dictionary(S=Name.JavaScript,
                                                            JS=String("app.alert('Attributescriptsecret');"))])))
    root.K = Array([link, para])
    pdf.Root.StructTreeRoot = root
    item = pdf.make_indirect(Dictionary(Title=String("Chapter"), Dest=[page.obj, Name.Fit],
                                        SE=Dictionary(S=Name.URI, URI=String("https://Outlinesesecret.example/"))))
    outlines = pdf.make_indirect(Dictionary(Type=Name.Outlines, First=item, Last=item, Count=1))
    item.Parent = outlines
    pdf.Root.Outlines = outlines


def streammeta(pdf, page, font):
    meta = lambda word: pdf.make_stream(xmp(word), Type=Name.Metadata, Subtype=Name.XML)
    program = pdf.make_stream(b"\0\1\0\0" + b"\0" * 60, Length1=64, Metadata=meta("Fontfilexmpsecret"))
    font.FontDescriptor = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.Helvetica, Flags=32,
                                                       FontFile2=program))
    profile = pdf.make_stream(b"\0" * 128, N=3, Alternate=Name.DeviceRGB, Metadata=meta("Iccxmpsecret"))
    page.obj.Resources.ColorSpace = Dictionary(CS0=Array([Name.ICCBased, profile]))
    pdf.Root.Pages.Metadata = meta("Pagesnodexmpsecret")
    picture = pdf.make_stream(b"\x80" * 4, Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                              ColorSpace=Name.DeviceGray, BitsPerComponent=8, Metadata=meta("Formimagexmpsecret"))
    form = pdf.make_stream(b"q 10 0 0 10 0 0 cm /I Do Q", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 10, 10],
                           Resources=Dictionary(XObject=Dictionary(I=picture)))
    page.obj.Resources.XObject = Dictionary(Fm0=form)
    add_content(pdf, page, b"q 1 0 0 1 300 300 cm /Fm0 Do Q")


def remoteactions(pdf, page, _font):
    square = lambda y, action: pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,
                                                            Rect=[72, y, 172, y + 20], P=page.obj, A=action))
    remote = Dictionary(Type=Name.Filespec, F=String("Gotorsecret.pdf"), UF=String("Gotorsecret.pdf"),
                        DOS=String("GOTORDOS.PDF"), Mac=String("Gotormacsecret"), Unix=String("Gotorunixsecret"))
    page.obj.Annots = Array([
        square(400, Dictionary(S=Name.GoToR, F=remote, D=[0, Name.Fit], NewWindow=True,
                               Win=Dictionary(F=String("Gotorwinsecret.exe")))),
        square(350, Dictionary(S=Name.SubmitForm, F=Dictionary(FS=Name.URL, F=String("http://Submitlinksecret.example/")),
                               Fields=[String("Submitfieldsecret")], Flags=4))])
    page.obj.AA = Dictionary(O=Dictionary(S=Name.GoToE, F=Dictionary(Type=Name.Filespec,
                                                                     F=String("Gotoefilesecret.pdf")),
                                          T=Dictionary(R=Name.C, N=String("Gotoetargetsecret"))))
    pdf.Root.OpenAction = Dictionary(S=Name.ImportData, F=Dictionary(Type=Name.Filespec,
                                                                     F=String("Importopensecret.fdf")))


def brokenlength(pdf, _page, _font):
    pdf.Root.Names = Dictionary(JavaScript=Dictionary(Names=[String("a"), Dictionary(
        S=Name.JavaScript, JS=pdf.make_stream(b"app.alert('Namesbrokensecret');"))]))
    pdf.Root.AA = Dictionary(WC=Dictionary(S=Name.JavaScript, JS=pdf.make_stream(b"app.alert('Docaabrokensecret');")))


def richconfig(pdf, page, _font):
    code = pdf.make_stream(b"app.alert('Richconfigsecret');", Type=Name.EmbeddedFile)
    asset = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("run.js"), UF=String("run.js"),
                                         EF=Dictionary(F=code)))
    instance = Dictionary(Type=Name.RichMediaInstance, Subtype=Name.Flash, Asset=asset,
                          Params=Dictionary(Type=Name.RichMediaParams, FlashVars=String("x=Richflashvarsecret")))
    configuration = pdf.make_indirect(Dictionary(Type=Name.RichMediaConfiguration, Subtype=Name.Flash,
                                                 Instances=[instance]))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.RichMedia, Rect=[72, 400, 272, 500], P=page.obj,
                                   RichMediaContent=Dictionary(Assets=Dictionary(Names=[String("run.js"), asset]),
                                                               Configurations=[configuration]),
                                   RichMediaSettings=Dictionary(Activation=Dictionary(Condition=Name.PO,
                                                                                      Configuration=configuration))))


def outputintent(pdf, page, _font):
    intent = lambda condition, word: Dictionary(
        Type=Name.OutputIntent, S=Name.GTS_PDFX, OutputConditionIdentifier=String("Custom"),
        Info=String(condition), DestOutputProfile=pdf.make_stream(b"\0" * 128, N=3),
        Zzz=String(f"{word}intentsecret"))
    pdf.Root.OutputIntents = pdf.make_indirect(Array([intent("Coated proof", "Catalog")]))
    page.obj.OutputIntents = Array([pdf.make_indirect(intent("Page proof", "Page"))])


def xobjectkeys(pdf, page, _font):
    figure = pdf.make_stream(b"0 0 1 rg 0 0 10 10 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 10, 10],
                             LastModified=String("D:20200101000000Z"))
    figure[Name("/PTEX.FileName")] = String("/home/Texpathsecret/figure.pdf")
    figure[Name("/PTEX.PageNumber")] = 1
    figure[Name("/PTEX.InfoDict")] = pdf.make_indirect(Dictionary(Author=String("Texauthorsecret"),
                                                                  Title=String("Textitlesecret")))
    # A soft mask's Matte is the standard's (the colour the picture was
    # premultiplied with): taking it away would change what is drawn.
    mask = pdf.make_stream(b"\xff\x80\x40\x00", Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                           ColorSpace=Name.DeviceGray, BitsPerComponent=8, Matte=Array([1]))
    picture = pdf.make_stream(b"\x80" * 4, Type=Name.XObject, Subtype=Name.Image, Width=2, Height=2,
                              ColorSpace=Name.DeviceGray, BitsPerComponent=8, SMask=mask,
                              Zzz=String("Pictureprivatesecret"))
    page.obj.Resources.XObject = Dictionary(Fm0=figure, Im0=picture)
    add_content(pdf, page, b"q 1 0 0 1 300 300 cm /Fm0 Do Q q 20 0 0 20 400 300 cm /Im0 Do Q")
    look = pdf.make_stream(b"1 0 0 rg 0 0 20 20 re f", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 20, 20],
                           Zzz=String("Lookprivatesecret"))
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[72, 400, 92, 420], P=page.obj,
                                   AP=Dictionary(N=look)))


MAKERS.update({"pagepiece": pagepiece, "metaplaces": metaplaces, "grandparentaa": grandparentaa,
               "xfaconfig": xfaconfig, "folders": folders, "annotaf": annotaf, "refxobject": refxobject,
               "webcapturepage": webcapturepage, "uribase": uribase,
               "xfaconnection": xfaconnection, "placedactions": placedactions, "streammeta": streammeta,
               "remoteactions": remoteactions, "brokenlength": brokenlength, "richconfig": richconfig,
               "outputintent": outputintent, "xobjectkeys": xobjectkeys, "markedprivate": markedprivate,
               "objstm": objstm})


# Property lists written in the contents themselves, with another
# program's entries beside those that tag or mark.
def inlinepage(pdf, page, _font):
    add_content(pdf, page, b"/Span <</MCID 0 /Lang (en) /Zzz (Inlinepagesecret)>> BDC BT /F1 12 Tf 72 600 Td "
                           b"(Marked words) Tj ET EMC /Note <</Yyy (Inlinepointsecret)>> DP")


def inlineform(pdf, page, font):
    inner = pdf.make_stream(b"/Artifact <</Type /Pagination /Zzz (Inlineformsecret)>> BDC 0 0 1 rg 0 0 40 40 re f EMC",
                            Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 40, 40])
    outer = pdf.make_stream(b"/Fm0 Do", Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 40, 40],
                            Resources=Dictionary(XObject=Dictionary(Fm0=inner)))
    page.obj.Resources.XObject = Dictionary(Fm1=outer)
    add_content(pdf, page, b"q 1 0 0 1 300 300 cm /Fm1 Do Q")


def inlineappearance(pdf, page, _font):
    look = pdf.make_stream(b"/Artifact <</Zzz (Inlinelooksecret)>> BDC 0 0 1 rg 0 0 50 50 re f EMC",
                           Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 50, 50])
    down = pdf.make_stream(b"/Artifact <</Zzz (Inlinestatesecret)>> BDC 1 0 0 rg 0 0 50 50 re f EMC",
                           Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, 50, 50])
    annotate(pdf, page, Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[300, 300, 350, 350], P=page.obj,
                                   AS=Name.On, AP=Dictionary(N=Dictionary(On=look, Off=down))))


def inlineglyph(pdf, page, _font):
    glyph = pdf.make_stream(b"750 0 0 0 750 750 d1 /Span <</Zzz (Inlineglyphsecret)>> BDC 0 0 750 750 re f EMC")
    three = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 750, 750],
                                         FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=Dictionary(box=glyph),
                                         Encoding=Dictionary(Type=Name.Encoding, Differences=[65, Name.box]),
                                         FirstChar=65, LastChar=65, Widths=[750], Resources=Dictionary()))
    page.obj.Resources.Font.T3 = three
    add_content(pdf, page, b"BT /T3 24 Tf 300 300 Td (A) Tj ET")


# A list whose operation starts in one stream of the page's contents and
# ends in the next: it cannot be written anew in either alone.
def inlinesplit(pdf, page, _font):
    page.obj.Contents = Array([page.obj.Contents, pdf.make_stream(b"/Span <</Zzz (Inlinesplitsecret)"),
                               pdf.make_stream(b">> BDC 0 0 1 rg 300 300 50 50 re f EMC")])


MAKERS.update({"inlinesplit": inlinesplit, "inlinepage": inlinepage, "inlineform": inlineform, "inlineappearance": inlineappearance,
               "inlineglyph": inlineglyph, "postscript": postscript,
               "encodedaddresses": encodedaddresses})


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "pages":
        pages(out, int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000)
        return
    pdf, page, font = base()
    MAKERS[kind](pdf, page, font)
    if kind == "objstm":
        pdf.save(out, object_stream_mode=pikepdf.ObjectStreamMode.generate)
        return
    if kind != "brokenlength":
        pdf.save(out)
        return
    # Each script stream's Length says 7 bytes, written as wide as the true
    # one so that nothing else moves: readers find its end by its endstream
    # keyword.
    written = io.BytesIO()
    pdf.save(written, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)
    data, count = re.subn(rb"/Length (\d+)(\s*>>\s*stream\s*app\.alert)",
                          lambda m: b"/Length 7" + b" " * (len(m.group(1)) - 1) + m.group(2), written.getvalue())
    assert count == 2, count
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
