# Writes a copy of IN with every check box and radio widget turned to Off
# and prints, for each widget that was on, its page index and Rect.
import pikepdf, sys
from pikepdf import Name
pdf = pikepdf.open(sys.argv[1])
for index, page in enumerate(pdf.pages):
    for annot in page.obj.get('/Annots', []):
        if annot.get('/Subtype') != Name.Widget:
            continue
        node, ft = annot, None
        while node is not None and ft is None:
            ft = node.get('/FT')
            node = node.get('/Parent')
        state = annot.get('/AS')
        if ft != Name.Btn or state is None or state == Name.Off:
            continue
        ap = annot.get('/AP')
        if ap is None or not isinstance(ap.get('/N'), pikepdf.Dictionary):
            continue
        r = [float(v) for v in annot.Rect]
        print(index, min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3]))
        annot.AS = Name.Off
pdf.save(sys.argv[2])
