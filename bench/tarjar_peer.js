// The redaction bench's peer under `mutool run`: every term searched on every
// page, each place marked, the marks applied, the file saved.
// mutool run tarjar_peer.js IN.pdf OUT.pdf TERM...
var args = scriptArgs;
var doc = new PDFDocument(args[0]);
var terms = args.slice(2);
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
  var page = doc.loadPage(i);
  for (var t = 0; t < terms.length; ++t) {
    var hits = page.search(terms[t]);
    for (var h = 0; h < hits.length; ++h) {
      var annot = page.createAnnotation("Redact");
      annot.setQuadPoints(hits[h]);
    }
  }
  page.applyRedactions();
}
doc.save(args[1], "garbage");
