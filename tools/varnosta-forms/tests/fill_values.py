# Chooses a value for every field of IN the way a filling script would: a
# text with accents for text fields (a number for number fields), the on
# state for check boxes, the last state for radio groups and the last option
# for choices. Writes the same values as XFDF for pdftk (argv[2]) and prints
# one line per field: the name, a tab and the value as varnosta-forms set
# reads it. Fields that take no value (buttons, signatures, formatted dates
# and masks) are left out.
import json, sys, pikepdf
from xml.sax.saxutils import escape

MARKER = 'Marcação É'
pdf = pikepdf.open(sys.argv[1])
form = pdf.Root.get('/AcroForm')
out = []

def inherited(node, key):
    seen = 0
    while node is not None and seen < 64:
        if key in node:
            return node[key]
        node = node.get('/Parent')
        seen += 1
    return None

def text_of(v):
    return str(v) if v is not None else ''

def on_states(widget):
    ap = widget.get('/AP')
    if ap is None or '/N' not in ap or not isinstance(ap.N, pikepdf.Dictionary):
        return []
    return [k[1:] for k in ap.N.keys() if k != '/Off']

def walk(node, prefix, depth):
    if depth > 64:
        return
    name = prefix
    if '/T' in node:
        name = (prefix + '.' if prefix else '') + text_of(node.T)
    kids = node.get('/Kids')
    fields_below = [k for k in kids if '/T' in k] if kids is not None else []
    if fields_below:
        for k in kids:
            walk(k, name, depth + 1)
        return
    widgets = [k for k in kids] if kids is not None else [node]
    ft = inherited(node, '/FT')
    ff = int(inherited(node, '/Ff') or 0)
    if ft == '/Tx':
        aa = node.get('/AA')
        script = ''
        if aa is not None:
            for key in ('/F', '/K'):
                if key in aa and '/JS' in aa[key]:
                    js = aa[key].JS
                    script += js.read_bytes().decode('latin-1') if isinstance(js, pikepdf.Stream) else str(js)
        if 'AFNumber_' in script or 'AFPercent_' in script:
            value = '12.5'
        elif 'AF' in script:
            return
        else:
            value = MARKER
        maxlen = inherited(node, '/MaxLen')
        if maxlen is not None:
            value = value[:int(maxlen)]
        out.append((name, {'Text': value}, value))
    elif ft == '/Btn':
        if ff & (1 << 16):
            return
        states = []
        for w in widgets:
            states += on_states(w)
        if not states:
            return
        if ff & (1 << 15):
            out.append((name, {'Radio': states[-1]}, states[-1]))
        else:
            out.append((name, {'Check': True}, states[0]))
    elif ft == '/Ch':
        opt = inherited(node, '/Opt')
        if opt is None or len(opt) == 0:
            return
        last = opt[len(opt) - 1]
        export = text_of(last[0]) if isinstance(last, pikepdf.Array) else text_of(last)
        out.append((name, {'Choice': [export]}, export))

# A /Fields that is no array lists no field (pdftk reads none either).
if form is not None and isinstance(form.get('/Fields'), pikepdf.Array):
    for f in form.Fields:
        if isinstance(f, pikepdf.Dictionary):
            walk(f, '', 0)

def xfdf_fields(items):
    tree = {}
    for name, _, value in items:
        node = tree
        parts = name.split('.')
        for p in parts[:-1]:
            node = node.setdefault(p, {})
        node[parts[-1]] = value
    def write(node):
        s = ''
        for k, v in node.items():
            if isinstance(v, dict):
                s += '<field name="%s">%s</field>' % (escape(k, {'"': '&quot;'}), write(v))
            else:
                s += '<field name="%s"><value>%s</value></field>' % (escape(k, {'"': '&quot;'}), escape(v))
        return s
    return write(tree)

with open(sys.argv[2], 'w', encoding='utf-8') as x:
    x.write('<?xml version="1.0" encoding="UTF-8"?>\n<xfdf xmlns="http://ns.adobe.com/xfdf/"><fields>%s</fields></xfdf>\n' % xfdf_fields(out))
for name, value, _ in out:
    print(name + '\t' + json.dumps(value, ensure_ascii=False))
