# The comments of IN as an FDF, the way a program that exports comments
# writes one: each comment of a known kind with what it refers to, its
# 0-based /Page, its pop-up as a /Popup dictionary with /Rect and /Open.
# Also writes IN without those comments and their pop-ups (argv[3]).
# With --extras the FDF also holds a reply to the first Text note (by
# reference) and a redaction mark that comes hidden and with an appearance.
# Usage: comments_fdf.py IN OUT.fdf STRIPPED.pdf [--extras]
import sys, pikepdf

KINDS = {'/Text', '/FreeText', '/Line', '/Square', '/Circle', '/Polygon', '/PolyLine', '/Highlight', '/Underline',
         '/Squiggly', '/StrikeOut', '/Stamp', '/Caret', '/Ink', '/FileAttachment', '/Sound', '/Redact'}

src = pikepdf.open(sys.argv[1])
fdf = pikepdf.new()
annots = pikepdf.Array()
first_text = None
for index, page in enumerate(src.pages):
    kept = pikepdf.Array()
    for a in page.obj.get('/Annots', []):
        subtype = str(a.get('/Subtype', ''))
        if subtype == '/Popup' and '/Parent' in a and str(a.Parent.get('/Subtype', '')) in KINDS:
            continue
        if subtype not in KINDS:
            kept.append(a)
            continue
        copy = pikepdf.Dictionary({k: v for k, v in a.items() if k not in ('/P', '/Popup', '/Parent', '/IRT')})
        copy.Page = index
        if '/Popup' in a:
            popup = a.Popup
            copy.Popup = pikepdf.Dictionary({'/Rect': popup.Rect, '/Open': bool(popup.get('/Open', False))})
        made = fdf.copy_foreign(src.make_indirect(copy))
        annots.append(made)
        if subtype == '/Text' and first_text is None:
            first_text = made
    page.obj.Annots = kept
if '--extras' in sys.argv:
    annots.append(fdf.make_indirect(pikepdf.Dictionary({
        '/Type': pikepdf.Name.Annot, '/Subtype': pikepdf.Name.Text, '/Page': 0, '/Rect': [300, 300, 320, 320],
        '/Contents': pikepdf.String('a reply'), '/NM': pikepdf.String('reply'), '/IRT': first_text})))
    annots.append(fdf.make_indirect(pikepdf.Dictionary({
        '/Type': pikepdf.Name.Annot, '/Subtype': pikepdf.Name.Redact, '/Page': 0, '/Rect': [100, 100, 200, 150],
        '/F': 34, '/NM': pikepdf.String('mark'),
        '/AP': pikepdf.Dictionary({'/N': fdf.make_stream(b'')})})))
fdf.Root.FDF = pikepdf.Dictionary({'/Annots': annots})
fdf.save(sys.argv[2], object_stream_mode=pikepdf.ObjectStreamMode.disable, min_version='1.3', force_version='1.3')
data = open(sys.argv[2], 'rb').read()
assert data.startswith(b'%PDF-1.3')
open(sys.argv[2], 'wb').write(b'%FDF-1.2' + data[8:])
src.save(sys.argv[3])
