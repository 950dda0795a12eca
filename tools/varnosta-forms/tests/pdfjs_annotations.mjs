// Prints, as one JSON array, what pdf.js's page.getAnnotations() gives for
// the widgets of every page, in the order it lists them: the page (from 1),
// fieldName, fieldType and rect.
// Usage: node pdfjs_annotations.mjs PDFJS_DIST_DIR FILE.pdf
import {readFileSync} from 'fs';
import {pathToFileURL} from 'url';

const [pdfjsDir, file] = process.argv.slice(2);
const {getDocument, GlobalWorkerOptions} =
    await import(pathToFileURL(pdfjsDir + '/legacy/build/pdf.mjs').href);
GlobalWorkerOptions.workerSrc = pathToFileURL(pdfjsDir + '/legacy/build/pdf.worker.mjs').href;
const task = getDocument({
  data: new Uint8Array(readFileSync(file)),
  verbosity: 0,
  standardFontDataUrl: pathToFileURL(pdfjsDir + '/standard_fonts/').href,
});
const doc = await task.promise;
const out = [];
for (let n = 1; n <= doc.numPages; ++n) {
  const page = await doc.getPage(n);
  for (const a of await page.getAnnotations()) {
    if (a.subtype !== 'Widget') continue;
    out.push({page: n, fieldName: a.fieldName ?? '', fieldType: a.fieldType ?? '', rect: a.rect});
  }
}
console.log(JSON.stringify(out));
await task.destroy();
