// Loading an XFA template beside the readers a user could pick instead:
// load_template of a generated 20,000-field XDP (prototypes, rich text,
// page sets) beside pdf.js reading the same form from a PDF (getDocument
// with enableXfa, then allXfaHtml), and parse_xfa_xml beside xmllint
// --noout. Prints the times and the ratios.
#include "bench_support.hpp"
#include "peer_timing.hpp"
#include "xfa/load_template.hpp"
#include "xfa/xml.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Generates one large XDP text and measures three things on it: the full template load, the bare
// XML parse beside xmllint, and pdf.js reading the same text wrapped in a PDF. The text is kept in
// memory for our own calls and written to form.xdp for the outside programs. The load time taken
// first is kept until the end, where it is divided by the pdf.js time. When pdf.js or a usable PDF
// is lacking, the run still exits with 0, because the earlier figures are already printed.
std::string generated_xdp(int fields) {
  std::string t =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">"
      "<subform name=\"form1\" layout=\"tb\"><proto><field id=\"base\" w=\"3in\" h=\"0.3in\"><font typeface=\"Arial\" size=\"9pt\"/>"
      "<ui><textEdit/></ui><caption reserve=\"1in\"><value><text>Field</text></value></caption></field></proto>"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"0.25in\" y=\"0.25in\" w=\"8in\" h=\"10.5in\"/>"
      "<medium short=\"8.5in\" long=\"11in\"/></pageArea></pageSet>";
  // Needs at least one field: the closing tags after the loop end a part that only the loop opens.
  // Parts start at every 100th field, so 20,000 fields make 200 of them, and field 250 lies in
  // part2.
  for (int i = 0; i < fields; ++i) {
    if (i % 100 == 0) {
      if (i > 0) t += "</subform>";
      t += fmt::format("<subform name=\"part{}\" layout=\"tb\"><draw name=\"title\"><value><exData contentType=\"text/html\">"
                       "<body xmlns=\"http://www.w3.org/1999/xhtml\"><p style=\"font-weight:bold\">Part <span>{}</span></p>"
                       "</body></exData></value></draw>",
                       i / 100, i / 100);
    }
    // Gives only a caption text of its own. The size, the font, the text editor and the caption
    // reserve stand in the base prototype alone, so the loader has a reference to resolve for each
    // field.
    t += fmt::format("<field name=\"f{}\" id=\"id{}\" use=\"#base\"><caption><value><text>Field {}</text></value></caption></field>",
                     i, i, i);
  }
  t += "</subform></subform></template></xdp:xdp>";
  return t;
}

}  // namespace

int main() {
  const std::string text = generated_xdp(20000);
  const auto dir = std::filesystem::temp_directory_path() / "bench-xfa-template";
  std::filesystem::create_directories(dir);
  const std::string xdp = (dir / "form.xdp").string();
  std::ofstream(xdp, std::ios::binary) << text;

  std::size_t fields = 0;
  const double load = peer_timing::best_of([&] {
    auto loaded = varnosta::xfa::load_template(text);
    // Counts the direct children of the root, not the fields nested in the parts, so expect a
    // figure in the hundreds. A result of 0 also marks a failed load.
    fields = loaded ? loaded->form.root.children.size() : 0;
  });
  fmt::print("load_template: {:.3f} s for {} bytes ({} parts)\n", load, text.size(), fields);

  // Parsing is timed apart from loading because xmllint only parses; setting it against the full
  // load would compare unequal work.
  const double parse = peer_timing::best_of([&] { (void)varnosta::xfa::parse_xfa_xml(text, 2000000); });
  const double start = bench::start_cost({"xmllint", "--version"}, 3);
  const bench::Timed lint = bench::time_run({"xmllint", "--noout", xdp}, start);
  fmt::print("parse_xfa_xml: {:.3f} s; xmllint --noout: {:.3f} s (status {}); ratio {:.2f}\n", parse, lint.seconds,
             lint.status, lint.seconds > 0 ? parse / lint.seconds : 0.0);

  const std::string pdfjs = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules/pdfjs-dist";
  if (!std::filesystem::exists(pdfjs)) {
    fmt::print("pdf.js: not measured (no {})\n", pdfjs);
    return 0;
  }
  const std::string pdf = (dir / "form.pdf").string();
  const std::string script = (dir / "read.mjs").string();
  // A module script, since it awaits at top level. Its argv[2] is the PDF path, the first argument
  // after the script's own name. It exits with 3 when no XFA page content comes back, so an
  // unrendered form is not taken for a fast one.
  std::ofstream(script) << "import {getDocument} from '" << pdfjs << "/legacy/build/pdf.mjs';\n"
                        << "import {readFileSync} from 'fs';\n"
                        << "const data = new Uint8Array(readFileSync(process.argv[2]));\n"
                        << "const doc = await getDocument({data, enableXfa: true, verbosity: 0,\n"
                        << "  standardFontDataUrl: '" << pdfjs << "/standard_fonts/'}).promise;\n"
                        << "if (!doc.allXfaHtml) process.exit(3);\n";
  // Wraps the XDP as a single XFA stream in a PDF with one blank page. NeedsRendering marks the
  // form as dynamic, to be laid out by the viewer. With -c, sys.argv[0] is the option itself, so
  // the XDP path arrives as argv[1] and the output path as argv[2].
  const bench::ProgramRun made = bench::run_program(
      {"/usr/bin/python3", "-c",
       "import sys, pikepdf\npdf = pikepdf.new()\npdf.add_blank_page()\n"
       "x = pikepdf.Stream(pdf, open(sys.argv[1], 'rb').read())\n"
       // pdf.js takes the typefaces of an XFA form from the form's default
       // resources and cannot lay out a form without them.
       "d = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.Helvetica,\n"
       "    FontFamily=pikepdf.String('Helvetica'), FontWeight=400, Flags=32, ItalicAngle=0,\n"
       "    FontBBox=pikepdf.Array([-166, -225, 1000, 931]), Ascent=718, Descent=-207, CapHeight=718, StemV=88)\n"
       "f = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,\n"
       "    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding, FontDescriptor=d))\n"
       "dr = pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=f))\n"
       "pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), XFA=x, DR=dr)\npdf.Root.NeedsRendering = True\n"
       "pdf.save(sys.argv[2])\n",
       xdp, pdf},
      120);
  if (made.exit_status != 0) {
    fmt::print("pdf.js: not measured (the PDF could not be made)\n");
    return 0;
  }
  const std::string node = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules/.bin/node";
  const double node_start = bench::start_cost({node, "--version"}, 3);
  // Times the whole node process, so loading the pdf.js module and reading the PDF count too. The
  // bare start of node is measured beforehand and passed in.
  const bench::Timed js = bench::time_run({node, script, pdf}, node_start);
  // Checked before any ratio is printed, because a script that stops early would leave a short and
  // misleading time.
  if (js.status != 0) {
    fmt::print("pdf.js: not measured (node exited with status {})\n", js.status);
    return 0;
  }
  // Uses the load_template time, not the parse time, because pdf.js also goes beyond parsing to
  // build the form. A ratio below 1 means load_template was quicker.
  fmt::print("pdf.js getDocument + allXfaHtml: {:.3f} s; ratio {:.2f}\n", js.seconds,
             js.seconds > 0 ? load / js.seconds : 0.0);
  return 0;
}
