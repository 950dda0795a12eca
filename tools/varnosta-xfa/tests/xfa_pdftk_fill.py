#!/usr/bin/python3
"""Fills every text, choice and check-box field of a form with pdftk
(fill_form from an XFDF made from dump_data_fields_utf8), then prints what
pdftk's dump of the filled file gives for those fields, one line each:
NAME<TAB>text|check<TAB>VALUE (JSON). Text values hold "&", "<" and a
non-ASCII letter, cut to the field's maximum length; a check box gets its
first state other than Off; a choice field its first option.
Usage: xfa_pdftk_fill.py IN OUT"""
import json
import subprocess
import sys
from xml.sax.saxutils import escape


def dump(path):
    out = subprocess.run(["pdftk", path, "dump_data_fields_utf8"], check=True,
                         capture_output=True).stdout.decode("utf-8")
    fields = []
    for block in out.split("---\n"):
        f = {"options": []}
        for line in block.splitlines():
            key, _, value = line.partition(": ")
            if key == "FieldStateOption":
                f["options"].append(value)
            elif key:
                f[key] = value
        if "FieldName" in f:
            fields.append(f)
    return fields


def main():
    source, target = sys.argv[1], sys.argv[2]
    wanted = {}
    for i, f in enumerate(dump(source)):
        kind = f.get("FieldType")
        flags = int(f.get("FieldFlags", "0"))
        if kind == "Text":
            value = "&<%d \u00e9" % i
            if "FieldMaxLength" in f:
                value = value[: int(f["FieldMaxLength"])]
            wanted[f["FieldName"]] = ("text", value)
        elif kind == "Choice" and f["options"]:
            wanted[f["FieldName"]] = ("text", f["options"][0])
        elif kind == "Button" and not flags & (1 << 15) and not flags & (1 << 16):
            on = [o for o in f["options"] if o != "Off"]
            if on:
                wanted[f["FieldName"]] = ("check", on[0])
    xfdf = ['<?xml version="1.0" encoding="UTF-8"?>',
            '<xfdf xmlns="http://ns.adobe.com/xfdf/"><fields>']
    for name, (_, value) in wanted.items():
        xfdf.append('<field name="%s"><value>%s</value></field>' % (escape(name, {'"': "&quot;"}), escape(value)))
    xfdf.append("</fields></xfdf>")
    with open(target + ".xfdf", "w", encoding="utf-8") as out:
        out.write("\n".join(xfdf))
    subprocess.run(["pdftk", source, "fill_form", target + ".xfdf", "output", target],
                   check=True, capture_output=True)
    for f in dump(target):
        name = f["FieldName"]
        if name not in wanted:
            continue
        kind = wanted[name][0]
        value = f.get("FieldValue", "")
        if kind == "check":
            print("%s\tcheck\t%s" % (name, json.dumps(value not in ("", "Off"))))
        else:
            print("%s\ttext\t%s" % (name, json.dumps(value, ensure_ascii=False)))


main()
