# The values fill_values.py chooses for IN, written as XFDF (argv[2]) and as
# FDF (argv[3]) for pdftk fill_form and varnosta-forms import alike: a field
# tree with partial names, texts as UTF-16 strings, button states as names.
# Prints how many values were chosen.
import json, os, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
lines = subprocess.run([sys.executable, os.path.join(here, 'fill_values.py'), sys.argv[1], sys.argv[2]],
                       check=True, capture_output=True, text=True).stdout.splitlines()

tree = {}
for line in lines:
    name, value = line.split('\t', 1)
    value = json.loads(value)
    node = tree
    parts = name.split('.')
    for p in parts[:-1]:
        node = node.setdefault(p, {})
    node[parts[-1]] = value

def text_string(text):
    return '<FEFF' + text.encode('utf-16-be').hex().upper() + '>'

def name_object(text):
    out = '/'
    for b in text.encode('utf-8'):
        c = chr(b)
        out += c if 0x21 <= b <= 0x7e and c not in '#/()<>[]{}%' else '#%02X' % b
    return out

def value_of(v):
    if 'Text' in v:
        return text_string(v['Text'])
    if 'Radio' in v:
        return name_object(v['Radio'])
    if 'Check' in v:
        return None
    return text_string(v['Choice'][0])

# A check box takes its on state: the one fill_values.py wrote in the XFDF.
import xml.etree.ElementTree as ET
states = {}
def walk_xfdf(el, prefix):
    for f in el:
        if not f.tag.endswith('field'):
            continue
        name = (prefix + '.' if prefix else '') + f.get('name')
        values = [v for v in f if v.tag.endswith('value')]
        if values:
            states[name] = values[0].text or ''
        walk_xfdf(f, name)
root = ET.parse(sys.argv[2]).getroot()
for child in root:
    if child.tag.endswith('fields'):
        walk_xfdf(child, '')

def write(node, prefix):
    out = []
    for k, v in node.items():
        full = (prefix + '.' if prefix else '') + k
        if isinstance(v, dict) and not ({'Text', 'Radio', 'Check', 'Choice'} & set(v.keys())):
            out.append('<< /T %s /Kids [%s] >>' % (text_string(k), ' '.join(write(v, full))))
            continue
        value = value_of(v)
        if value is None:
            value = name_object(states[full])
        out.append('<< /T %s /V %s >>' % (text_string(k), value))
    return out

head = '%FDF-1.2\n'
obj = '1 0 obj\n<< /FDF << /Fields [%s] >> >>\nendobj\n' % ' '.join(write(tree, ''))
xref = len(head) + len(obj)
body = head + obj + 'xref\n0 2\n0000000000 65535 f \n%010d 00000 n \ntrailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(head), xref)
with open(sys.argv[3], 'w', encoding='ascii') as f:
    f.write(body)
print(len(lines))
