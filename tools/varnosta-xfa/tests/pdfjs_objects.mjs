// Reads a PDF's XFA form with pdf.js (getDocument with enableXfa) and prints,
// as one JSON array in document order, every named xfaSubform, xfaExclgroup
// and xfaField node of allXfaHtml: its kind and its path (the non-empty
// xfaNames of the enclosing subform, exclusion group and field nodes and its
// own, joined by "."). When pdf.js cannot read the form: {"error": its
// message}; without XFA HTML: null.
// Usage: node pdfjs_objects.mjs PDFJS_DIST_DIR FILE.pdf
import {readFileSync} from 'fs';
import {pathToFileURL} from 'url';

const [pdfjsDir, file] = process.argv.slice(2);
const {getDocument, GlobalWorkerOptions} =
    await import(pathToFileURL(pdfjsDir + '/legacy/build/pdf.mjs').href);
GlobalWorkerOptions.workerSrc = pathToFileURL(pdfjsDir + '/legacy/build/pdf.worker.mjs').href;
const task = getDocument({
  data: new Uint8Array(readFileSync(file)),
  enableXfa: true,
  verbosity: 0,
  standardFontDataUrl: pathToFileURL(pdfjsDir + '/standard_fonts/').href,
});
let doc;
try {
  doc = await task.promise;
} catch (e) {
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
const out = [];
const walk = (node, path) => {
  const c = classes(node);
  const kind = c.includes('xfaField') ? 'field' : c.includes('xfaExclgroup') ? 'exclGroup'
      : c.includes('xfaSubform') ? 'subform' : null;
  let here = path;
  const name = node.attributes?.xfaName ?? '';
  if (kind !== null && name !== '') {
    here = path.concat([name]);
    out.push({kind, path: here.join('.')});
  }
  for (const child of node.children ?? []) walk(child, here);
};
walk(html, []);
console.log(JSON.stringify(out));
await task.destroy();
