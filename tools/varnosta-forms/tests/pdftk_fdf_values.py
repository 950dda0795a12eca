# Sets values in the FDF pdftk generate_fdf wrote for a form, the way a
# filling script edits it: each text field gets a marker, each check box and
# radio group a state pdftk lists in FieldStateOption, each choice one of its
# options. Only the /V values are replaced: the rest of the file stays as
# pdftk wrote it (its layout, its names and their escapes).
#
#   pdftk_fdf_values.py IN GENERATED_FDF OUT_FDF OUT_XFDF
#
# The kinds and states come from pdftk's dump_data_fields_utf8 of IN, asked
# only when the FDF lists fields (pdftk's dump runs without end on some files
# it finds no field in). OUT_XFDF holds the same values, field by field in
# the FDF's tree. Prints how many values were set.
import subprocess
import sys
import tempfile
import pikepdf  # noqa: F401  (registers the pdfdoc codec)
from xml.sax.saxutils import escape

WHITE = b'\x00\t\n\x0c\r '
DELIMITERS = b'()<>[]{}/%'


class Name(str):
    pass


class Ref(tuple):
    pass


class Node:
    """A parsed object with the span of its bytes in the file."""

    def __init__(self, value, start, end):
        self.value, self.start, self.end = value, start, end


class Parser:
    def __init__(self, data):
        self.b = data

    def skip(self, i):
        b = self.b
        while i < len(b):
            if b[i] in WHITE:
                i += 1
            elif b[i] == ord('%'):
                while i < len(b) and b[i] not in b'\r\n':
                    i += 1
            else:
                break
        return i

    def literal(self, i):
        b, out, depth = self.b, bytearray(), 1
        i += 1
        escapes = {ord('n'): 10, ord('r'): 13, ord('t'): 9, ord('b'): 8, ord('f'): 12}
        while i < len(b):
            c = b[i]
            if c == ord('\\'):
                i += 1
                c = b[i]
                if c in escapes:
                    out.append(escapes[c])
                    i += 1
                elif c in b'01234567':
                    j = i
                    while j < len(b) and j < i + 3 and b[j] in b'01234567':
                        j += 1
                    out.append(int(b[i:j], 8) & 0xFF)
                    i = j
                elif c == ord('\r'):
                    i += 2 if b[i + 1:i + 2] == b'\n' else 1
                elif c == ord('\n'):
                    i += 1
                else:
                    out.append(c)
                    i += 1
                continue
            if c == ord('('):
                depth += 1
            elif c == ord(')'):
                depth -= 1
                if depth == 0:
                    return bytes(out), i + 1
            out.append(c)
            i += 1
        raise ValueError('unterminated string')

    def regular(self, i):
        j = i
        while j < len(self.b) and self.b[j] not in WHITE and self.b[j] not in DELIMITERS:
            j += 1
        return j

    def parse(self, i):
        b = self.b
        i = self.skip(i)
        start = i
        c = b[i]
        if c == ord('('):
            value, i = self.literal(i)
            return Node(value, start, i)
        if b[i:i + 2] == b'<<':
            i += 2
            entries = {}
            while True:
                i = self.skip(i)
                if b[i:i + 2] == b'>>':
                    return Node(entries, start, i + 2)
                key = self.parse(i)
                value = self.parse(key.end)
                entries[key.value] = value
                i = value.end
        if c == ord('<'):
            j = b.index(b'>', i)
            digits = bytes(x for x in b[i + 1:j] if x not in WHITE)
            if len(digits) % 2:
                digits += b'0'
            return Node(bytes.fromhex(digits.decode()), start, j + 1)
        if c == ord('['):
            i += 1
            items = []
            while True:
                i = self.skip(i)
                if b[i] == ord(']'):
                    return Node(items, start, i + 1)
                item = self.parse(i)
                items.append(item)
                i = item.end
        if c == ord('/'):
            j = self.regular(i + 1)
            raw = b[i + 1:j]
            out = bytearray()
            k = 0
            while k < len(raw):
                if raw[k] == ord('#') and k + 3 <= len(raw):
                    out.append(int(raw[k + 1:k + 3], 16))
                    k += 3
                else:
                    out.append(raw[k])
                    k += 1
            return Node(Name(out.decode('utf-8', 'replace')), start, j)
        j = self.regular(i)
        token = b[i:j]
        # An indirect reference: two integers and R.
        k = self.skip(j)
        if token.isdigit():
            m = self.regular(k)
            second = b[k:m]
            n = self.skip(m)
            if second.isdigit() and b[n:n + 1] == b'R' and (n + 1 == len(b) or b[n + 1] in WHITE + DELIMITERS):
                return Node(Ref((int(token), int(second))), start, n + 1)
        return Node(token, start, j)


def objects_of(data):
    """Every N G obj ... endobj of the file, in order, and the trailer."""
    p = Parser(data)
    objects = {}
    i = p.skip(0)
    while i < len(data) and not data.startswith(b'trailer', i):
        number = p.parse(i)
        generation = p.parse(number.end)
        keyword = p.skip(generation.end)
        if not data.startswith(b'obj', keyword):
            raise ValueError('no object at offset %d' % i)
        node = p.parse(keyword + 3)
        objects[(int(number.value), int(generation.value))] = node
        i = p.skip(node.end)
        if data.startswith(b'endstream', i) or data.startswith(b'stream', i):
            raise ValueError('streams are not expected in form values')
        if data.startswith(b'endobj', i):
            i = p.skip(i + 6)
    trailer = p.parse(i + len(b'trailer'))
    return objects, trailer


def text_of(raw):
    if raw.startswith(b'\xfe\xff'):
        return raw[2:].decode('utf-16-be', 'replace')
    return raw.decode('pdfdoc', 'replace')


def literal_of(text):
    """A text as pdftk writes one: PDFDocEncoding where it can, UTF-16BE
    with its byte-order mark otherwise; parentheses, the backslash and the
    control characters escaped, every other byte as it is."""
    try:
        raw = text.encode('pdfdoc')
    except UnicodeEncodeError:
        raw = b'\xfe\xff' + text.encode('utf-16-be')
    escapes = {10: b'\\n', 13: b'\\r', 9: b'\\t', 8: b'\\b', 12: b'\\f',
               ord('('): b'\\(', ord(')'): b'\\)', ord('\\'): b'\\\\'}
    return b'(' + b''.join(escapes.get(c, bytes([c])) for c in raw) + b')'


def name_of(text):
    out = b'/'
    for c in text.encode('utf-8'):
        out += bytes([c]) if 0x21 <= c <= 0x7e and c not in DELIMITERS + b'#' else b'#%02X' % c
    return out


def read_dump(form):
    """pdftk's fields of the form: the first block of each name."""
    # pdftk's warnings (an owner password, say) are kept apart, so that only
    # the count is printed; they are shown when the dump fails.
    with tempfile.TemporaryFile() as errors:
        run = subprocess.Popen(['pdftk', form, 'dump_data_fields_utf8'], stdout=subprocess.PIPE, stderr=errors)
        text = run.stdout.read(64 << 20)
        if len(text) == 64 << 20:
            run.kill()
            run.wait()
            sys.exit('pdftk dump_data_fields_utf8 wrote more than 64 MiB')
        if run.wait() != 0:
            errors.seek(0)
            sys.exit('pdftk dump_data_fields_utf8 failed: ' + errors.read().decode('utf-8', 'replace'))
    fields = {}
    block = {}

    def finish():
        name = block.get('FieldName')
        if name is not None and name not in fields:
            fields[name] = block.copy()
        block.clear()

    for line in text.decode('utf-8', 'replace').split('\n'):
        if line == '---':
            finish()
            continue
        key, sep, value = line.partition(': ')
        if not sep:
            continue
        if key == 'FieldStateOption':
            block.setdefault('FieldStateOption', []).append(value)
        else:
            block.setdefault(key, value)
    finish()
    return fields


def marker(n, max_length):
    # The odd ones leave PDFDocEncoding, so pdftk's UTF-16 strings come too.
    text = '%d Marcação (É) \\ €' % n + (' π' if n % 2 else '')
    return text[:max_length] if max_length is not None else text


def chosen_value(field, n):
    """The new /V bytes and the XFDF text for a field, or None."""
    kind = field.get('FieldType')
    flags = int(field.get('FieldFlags', '0') or 0)
    states = field.get('FieldStateOption', [])
    if kind == 'Text':
        length = field.get('FieldMaxLength')
        text = marker(n, int(length) if length else None)
        return literal_of(text), text
    if kind == 'Button':
        if flags & (1 << 16):
            return None
        on = [s for s in states if s != 'Off']
        if not on:
            return None
        # Field by field a different one, so both ends of the lists come.
        state = on[n % len(on)]
        return name_of(state), state
    if kind == 'Choice':
        if not states:
            return None
        option = states[n % len(states)]
        return literal_of(option), option
    return None


def xfdf_value(node, objects):
    v = node.value
    if isinstance(v, Ref):
        v = objects[v].value
    if isinstance(v, Name):
        return [str(v)]
    if isinstance(v, bytes):
        return [text_of(v)]
    if isinstance(v, list):
        return [t for item in v for t in xfdf_value(item, objects)]
    return []


def main():
    form, generated, out_fdf, out_xfdf = sys.argv[1:5]
    data = open(generated, 'rb').read()
    objects, trailer = objects_of(data)

    def resolve(node):
        seen = 0
        while node is not None and isinstance(node.value, Ref) and seen < 32:
            node = objects.get(node.value)
            seen += 1
        return node

    root = resolve(trailer.value.get('Root'))
    fdf = resolve(root.value.get('FDF'))
    listed = resolve(fdf.value.get('Fields'))
    fields = read_dump(form) if listed is not None and listed.value else {}
    replacements = []
    count = 0

    def walk(node, prefix, depth):
        nonlocal count
        node = resolve(node)
        if node is None or not isinstance(node.value, dict) or depth > 64:
            return ''
        entries = node.value
        t = resolve(entries.get('T'))
        partial = text_of(t.value) if t is not None and isinstance(t.value, bytes) else ''
        name = (prefix + '.' if prefix else '') + partial
        xml = ''
        v = entries.get('V')
        if v is not None:
            values = xfdf_value(v, objects)
            chosen = chosen_value(fields[name], count) if name in fields else None
            if chosen is not None:
                replacements.append((v.start, v.end, chosen[0]))
                values = [chosen[1]]
                count += 1
            xml += ''.join('<value>%s</value>' % escape(x) for x in values)
        kids = resolve(entries.get('Kids'))
        if kids is not None and isinstance(kids.value, list):
            xml += ''.join(walk(k, name, depth + 1) for k in kids.value)
        return '<field name="%s">%s</field>' % (escape(partial, {'"': '&quot;'}), xml)

    xml = ''.join(walk(f, '', 0) for f in (listed.value if listed is not None else []))
    pieces = []
    at = 0
    for start, end, value in sorted(replacements):
        pieces += [data[at:start], value]
        at = end
    pieces.append(data[at:])
    open(out_fdf, 'wb').write(b''.join(pieces))
    with open(out_xfdf, 'w', encoding='utf-8') as x:
        x.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<xfdf xmlns="http://ns.adobe.com/xfdf/" xml:space="preserve"><fields>%s</fields></xfdf>\n' % xml)
    print(count)


main()
