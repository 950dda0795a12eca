#pragma once

// A script for python3 with PyMuPDF that prints each page of the file it is
// given as MuPDF shows it, the pages parted by " | ": which of the words
// Alfa, Bravo and Charlie it draws ("-" for none), its media box, its crop
// box (MuPDF counts it from the top of the media box) and its rotation:
// "Alfa 400x500 10,80,300x400 r90".

namespace varnosta::pdf_testing {

inline constexpr const char* mupdf_pages_script =
    "import sys, fitz\n"
    "out = []\n"
    "for p in fitz.open(sys.argv[1]):\n"
    "  w = ' '.join(x for x in ['Alfa', 'Bravo', 'Charlie'] if x in p.get_text()) or '-'\n"
    "  m, c = p.mediabox, p.cropbox\n"
    "  out.append(f'{w} {m.width:g}x{m.height:g} {c.x0:g},{c.y0:g},{c.width:g}x{c.height:g} "
    "r{p.rotation}')\n"
    "print(' | '.join(out))\n";

}  // namespace varnosta::pdf_testing
