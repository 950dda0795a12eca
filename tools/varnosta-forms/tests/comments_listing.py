# One line per comment of FILE, page by page, as pikepdf reads it: page
# (from 0), subtype, Rect, Contents, NM, the pop-up's Rect and Open (or -),
# whether the page lists it and it names the comment as its parent,
# the Contents (else the NM) of the comment it replies to (or -), F, and whether it has a
# normal appearance stream.
import sys, pikepdf

KINDS = {'/Text', '/FreeText', '/Line', '/Square', '/Circle', '/Polygon', '/PolyLine', '/Highlight', '/Underline',
         '/Squiggly', '/StrikeOut', '/Stamp', '/Caret', '/Ink', '/FileAttachment', '/Sound', '/Redact'}

def numbers(a):
    return ' '.join('%g' % round(float(x), 3) for x in a)

pdf = pikepdf.open(sys.argv[1])
for index, page in enumerate(pdf.pages):
    listed = [a.objgen for a in page.obj.get('/Annots', [])]
    for a in page.obj.get('/Annots', []):
        if str(a.get('/Subtype', '')) not in KINDS:
            continue
        popup = '-'
        if '/Popup' in a:
            p = a.Popup
            ties = ('listed' if p.objgen in listed else 'unlisted') + (
                '' if '/Parent' in p and p.Parent.objgen == a.objgen else ' orphan')
            popup = '%s %s %s' % (numbers(p.Rect), bool(p.get('/Open', False)), ties)
        irt = str(a.IRT.get('/Contents', a.IRT.get('/NM', '?'))) if '/IRT' in a else '-'
        ap = a.get('/AP')
        drawn = ap is not None and '/N' in ap and isinstance(ap.N, pikepdf.Stream)
        print('\t'.join([str(index), str(a.Subtype), numbers(a.Rect), str(a.get('/Contents', '')), str(a.get('/NM', '')),
                         popup, irt, str(int(a.get('/F', 0))), str(drawn)]))
