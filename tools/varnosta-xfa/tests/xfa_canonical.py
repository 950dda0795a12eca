#!/usr/bin/python3
"""Writes an XML file in canonical form: blank text, comments and
processing instructions dropped, then C14N (lxml).
Usage: xfa_canonical.py IN OUT"""
import sys

from lxml import etree

parser = etree.XMLParser(remove_blank_text=True, remove_comments=True, remove_pis=True, huge_tree=True)
root = etree.parse(sys.argv[1], parser)
with open(sys.argv[2], "wb") as out:
    out.write(etree.tostring(root, method="c14n"))
