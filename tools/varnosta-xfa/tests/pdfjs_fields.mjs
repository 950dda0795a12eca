// Reads a PDF's XFA form with pdf.js (getDocument with enableXfa) and prints,
// as one JSON array in document order, every xfaField and xfaExclgroup node
// of allXfaHtml: its kind, its path (the xfaNames of the enclosing
// xfaSubform, xfaExclgroup and xfaField nodes and its own, joined by ".")
// and the text of its caption ("" when it shows none). When pdf.js cannot
// read the form: {"error": its message}.
// Usage: node pdfjs_fields.mjs PDFJS_DIST_DIR FILE.pdf
import {readFileSync} from 'fs';
import {pathToFileURL} from 'url';

const [pdfjsDir, file] = process.argv.slice(2);
const {getDocument, GlobalWorkerOptions} =
    await import(pathToFileURL(pdfjsDir + '/legacy/build/pdf.mjs').href);
GlobalWorkerOptions.workerSrc = pathToFileURL(pdfjsDir + '/legacy/build/pdf.worker.mjs').href;
const data = new Uint8Array(readFileSync(file));
const task = getDocument({
  data,
  enableXfa: true,
  verbosity: 0,
  standardFontDataUrl: pathToFileURL(pdfjsDir + '/standard_fonts/').href,
});
let doc;
try {
  doc = await task.promise;
} catch (e) {
  // A form pdf.js cannot read: what it says, as a JSON string.
  console.log(JSON.stringify({error: String(e?.details ?? e?.message ?? e)}));
  process.exit(0);
}
const html = doc.allXfaHtml;
if (!html) {
  console.log('null');
  await task.destroy();
  process.exit(0);
}

const classes = (node) => {
  const c = node.attributes?.class;
  return Array.isArray(c) ? c : typeof c === 'string' ? c.split(/\s+/) : [];
};
const text = (node) => {
  let out = typeof node.value === 'string' ? node.value : '';
  for (const child of node.children ?? []) out += text(child);
  return out;
};
const caption = (node) => {
  // The caption of this object, not of one nested in it.
  for (const child of node.children ?? []) {
    const c = classes(child);
    if (c.includes('xfaCaption') || c.includes('xfaCaptionForCheckButton')) return text(child);
    if (c.includes('xfaField') || c.includes('xfaExclgroup') || c.includes('xfaSubform')) continue;
    const inner = caption(child);
    if (inner !== null) return inner;
  }
  return null;
};
const out = [];
const walk = (node, path) => {
  const c = classes(node);
  const kind = c.includes('xfaField') ? 'field' : c.includes('xfaExclgroup') ? 'exclGroup'
      : c.includes('xfaSubform') ? 'subform' : null;
  let here = path;
  if (kind !== null) {
    const name = node.attributes?.xfaName ?? '';
    here = path.concat([name]);
    if (kind !== 'subform') out.push({kind, path: here.join('.'), caption: caption(node) ?? ''});
  }
  for (const child of node.children ?? []) walk(child, here);
};
walk(html, []);
console.log(JSON.stringify(out));
await task.destroy();
