#!/usr/bin/python3
"""Compares the elements a data file imports with the content of the data
element of a datasets packet, both in canonical form (C14N 2.0 with the
prefixes rewritten, comments and processing instructions dropped, white
space alone between child elements dropped).
The file's imported elements: the children of the first data element of an
XDP's datasets, of a datasets packet or of a data element; otherwise the
root itself. Prints OK, or both canonical texts.
Usage: xfa_import_compare.py DATAFILE PACKET"""
import sys

from lxml import etree

DATA_NS = "http://www.xfa.org/schema/xfa-data/1.0/"


def local(element):
    return etree.QName(element).localname


def is_data(element, name):
    q = etree.QName(element)
    return q.localname == name and q.namespace in (None, DATA_NS)


def first_child(element, name):
    for child in element:
        if isinstance(child.tag, str) and is_data(child, name):
            return child
    sys.exit("no <" + name + "> under <" + local(element) + ">")


def imported(root):
    if local(root) == "xdp":
        return list(first_child(first_child(root, "datasets"), "data"))
    if is_data(root, "data"):
        return list(root)
    if is_data(root, "datasets"):
        return list(first_child(root, "data"))
    return [root]


def canonical(elements):
    out = []
    for element in elements:
        if not isinstance(element.tag, str):
            continue
        for e in element.iter():
            if len(e) and (e.text or "").strip(" \t\r\n") == "":
                e.text = None
            if e.getparent() is not None and len(e.getparent()) and (e.tail or "").strip(" \t\r\n") == "":
                e.tail = None
        copy = etree.fromstring(etree.tostring(element, with_tail=False))
        out.append(etree.canonicalize(etree.tostring(copy, encoding="unicode"), rewrite_prefixes=True, with_comments=False))
    return "".join(out)


def main():
    parser = etree.XMLParser(remove_comments=True, remove_pis=True, huge_tree=True, resolve_entities=False)
    data = etree.parse(sys.argv[1], parser).getroot()
    packet = etree.parse(sys.argv[2], parser).getroot()
    wanted = canonical(imported(data))
    got = canonical(list(first_child(packet, "data")))
    if wanted == got:
        print("OK")
    else:
        print("file:   " + wanted)
        print("packet: " + got)


main()
