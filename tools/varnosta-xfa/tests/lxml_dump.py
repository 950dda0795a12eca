#!/usr/bin/python3
"""Prints an XML file's elements as libxml2 reads them, one JSON line per
element in document order: [name, sorted [attribute, value] pairs, the
element's own text]. Names are "{namespace}local" or "local". With --depth,
prints the deepest element nesting instead. "ERROR" when libxml2 refuses."""
import json
import sys

from lxml import etree


def clark(qname):
    return qname


def walk(element, out):
    attributes = sorted([k, v] for k, v in element.attrib.items())
    text = "".join(element.xpath("text()"))
    out.append(json.dumps([element.tag, attributes, text], ensure_ascii=False, separators=(",", ":")))
    for child in element:
        if isinstance(child.tag, str):
            walk(child, out)


def depth(element):
    best = 0
    stack = [(element, 1)]
    while stack:
        e, d = stack.pop()
        best = max(best, d)
        stack.extend((c, d + 1) for c in e if isinstance(c.tag, str))
    return best


def main():
    path = sys.argv[1]
    parser = etree.XMLParser(resolve_entities=False, huge_tree=True, remove_comments=False,
                             strip_cdata=True, recover=False, load_dtd=False, no_network=True)
    try:
        root = etree.parse(path, parser).getroot()
    except Exception:  # noqa: BLE001 - any refusal is the answer
        print("ERROR")
        return
    if "--depth" in sys.argv:
        print(depth(root))
        return
    out = []
    walk(root, out)
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
