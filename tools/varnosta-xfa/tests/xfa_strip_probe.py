#!/usr/bin/python3
"""What taking the XFA out must keep and must drop, as pikepdf, qpdf and
poppler see a file: prints one JSON object with the AcroForm's keys that
go with the XFA, the engine's bookkeeping keys left on fields (by count),
the field values qpdf reads, the text of every page and the catalog's
NeedsRendering."""
import json
import subprocess
import sys

import pikepdf

FIELD_KEYS = ["/VNSom", "/VNXfaClick", "/VNXfaImage", "/VNXfaDate", "/VNXfaNode", "/VNItems"]
FORM_KEYS = ["/XFA", "/NeedsRendering", "/VNXfaLayout", "/VNXfaOverrides"]


def main():
    path = sys.argv[1]
    out = {}
    with pikepdf.open(path) as pdf:
        form = pdf.Root.get("/AcroForm")
        out["form_keys"] = sorted(k for k in FORM_KEYS if form is not None and k in form)
        out["catalog_needs_rendering"] = "/NeedsRendering" in pdf.Root
        counts = {k: 0 for k in FIELD_KEYS}
        seen = set()
        stack = list(form.get("/Fields", [])) if form is not None else []
        while stack:
            f = stack.pop()
            if not isinstance(f, pikepdf.Dictionary) or f.objgen in seen:
                continue
            seen.add(f.objgen)
            for k in FIELD_KEYS:
                if k in f:
                    counts[k] += 1
            stack.extend(f.get("/Kids", []))
        out["field_keys"] = counts
        out["pages"] = len(pdf.pages)
    acro = json.loads(subprocess.run(["qpdf", "--json", "--json-key=acroform", path],
                                     capture_output=True, check=False).stdout or b"{}")
    out["values"] = sorted([f["fullname"], f["value"]] for f in acro.get("acroform", {}).get("fields", []))
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, check=False)
    out["text"] = text.stdout.decode("utf-8", "replace")
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    main()
