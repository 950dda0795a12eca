// Fills an XFA form's text fields with pdf.js and saves it, or reads the
// values pdf.js shows. Every input of type text and every textarea of
// allXfaHtml is listed in document order with its path (the xfaNames of
// the enclosing nodes and its own joined by ".", the page area's left out)
// and the value pdf.js shows. With OUT, field i gets the value
// "v{i} & <x> é" (with `numbers`, "{i+1}2.5", for forms of numeric fields)
// in annotationStorage (keyed by its dataId) and saveDocument() writes OUT.
// Prints one JSON array of {path, value}; when pdf.js cannot read the
// form, {"error": its message}.
// Usage: node pdfjs_save_values.mjs PDFJS_DIST_DIR FILE.pdf [OUT.pdf [numbers]]
import {readFileSync, writeFileSync} from 'fs';
import {pathToFileURL} from 'url';

const [pdfjsDir, file, out, numbers] = process.argv.slice(2);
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
  process.exit(0);
}
const fields = [];
const walk = (node, names) => {
  if (!node || typeof node !== 'object') return;
  const a = node.attributes ?? {};
  const path = a.xfaName ? [...names, a.xfaName] : names;
  if (a.dataId && ((node.name === 'input' && a.type === 'text') || node.name === 'textarea')) {
    fields.push({dataId: a.dataId, path: path.slice(1).join('.'), value: a.value ?? a.textContent ?? null});
  }
  for (const child of node.children ?? []) walk(child, path);
};
walk(html, []);
if (out) {
  fields.forEach((f, i) => {
    f.value = numbers === 'numbers' ? `${i + 1}2.5` : `v${i} & <x> \u00e9`;
    doc.annotationStorage.setValue(f.dataId, {value: f.value});
  });
  writeFileSync(out, await doc.saveDocument());
}
console.log(JSON.stringify(fields.map(({path, value}) => ({path, value}))));
await task.destroy();
