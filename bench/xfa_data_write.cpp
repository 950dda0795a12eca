// Carrying field values into the XFA data beside pdf.js: a generated
// static form of 10,000 text fields whose AcroForm fields hold values;
// carry_values_to_xfa_data (the fields read, the values merged into the
// datasets packet and stored) and a full save, beside pdf.js setting the
// same values in its annotationStorage (keyed by the dataIds of
// allXfaHtml) and saveDocument(). pdf.js reports its own time for that
// part, so that node's start and the document's opening are left out of
// both sides. Two data packets: an empty data element (the values are
// made from nothing) and one with an empty node for each field. Prints
// both times and the ratio of each.
#include "bench_support.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/data_values.hpp"
#include "xfa/xfa_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int field_count = 10000;

// template, datasets and the AcroForm fields (form1[0] with kids fN[0]
// holding "value N"), written with pikepdf; the data element empty, or
// with form1 and an empty fN for each field when the fourth argument is
// "nodes".
const char* make_form_script =
    "import sys, pikepdf\n"
    "n = int(sys.argv[2])\n"
    "t = ['<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">'\n"
    "     '<pageSet><pageArea name=\"P\"><contentArea x=\"0.25in\" y=\"0.25in\" w=\"8in\" h=\"10.5in\"/>'\n"
    "     '<medium short=\"8.5in\" long=\"11in\"/></pageArea></pageSet>']\n"
    "for i in range(n):\n"
    "    t.append('<field name=\"f%d\" w=\"3in\" h=\"0.3in\"><ui><textEdit/></ui></field>' % i)\n"
    "t.append('</subform></template>')\n"
    "pdf = pikepdf.new()\n"
    "pdf.add_blank_page()\n"
    "nodes = '<form1>' + ''.join('<f%d/>' % i for i in range(n)) + '</form1>' if sys.argv[4] == 'nodes' else ''\n"
    "d = pikepdf.Stream(pdf, ('<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>' + nodes +\n"
    "    '</xfa:data></xfa:datasets>').encode())\n"
    "tp = pikepdf.Stream(pdf, ''.join(t).encode())\n"
    "fd = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.Helvetica,\n"
    "    FontFamily=pikepdf.String('Helvetica'), FontWeight=400, Flags=32, ItalicAngle=0,\n"
    "    FontBBox=pikepdf.Array([-166, -225, 1000, 931]), Ascent=718, Descent=-207, CapHeight=718, StemV=88)\n"
    "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,\n"
    "    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding, FontDescriptor=fd))\n"
    "parent = pdf.make_indirect(pikepdf.Dictionary(T=pikepdf.String('form1[0]')))\n"
    "kids = []\n"
    "for i in range(n):\n"
    "    kids.append(pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Tx, T=pikepdf.String('f%d[0]' % i),\n"
    "        V=pikepdf.String('value %d' % i), Parent=parent)))\n"
    "parent.Kids = pikepdf.Array(kids)\n"
    "pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([parent]), DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=font)),\n"
    "    XFA=pikepdf.Array([pikepdf.String('preamble'), pdf.make_indirect(pikepdf.Stream(pdf, b'<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">')),\n"
    "        pikepdf.String('template'), pdf.make_indirect(tp), pikepdf.String('datasets'), pdf.make_indirect(d),\n"
    "        pikepdf.String('postamble'), pdf.make_indirect(pikepdf.Stream(pdf, b'</xdp:xdp>'))]))\n"
    "pdf.save(sys.argv[1])\n"
    // pdf.js builds allXfaHtml only for a form that asks to be rendered
    // from its XFA and has no AcroForm fields: its copy has none. It binds
    // a field to data only where the data element is empty (it then makes
    // every node) or holds the field's node; a field left unbound (data
    // holding form1 alone, say) keeps its value off the saved data.
    "pdf.Root.NeedsRendering = True\n"
    "pdf.Root.AcroForm.Fields = pikepdf.Array()\n"
    "pdf.save(sys.argv[3])\n";

// Our side on the form with AcroForm fields: the best of three carries
// and saves, with the size written; none when a run did not write cleanly.
std::optional<double> carry_and_save(const std::string& pdf_path, std::size_t& written) {
  std::ifstream in(pdf_path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto buffer = std::make_shared<const varnosta::pdf::ByteBuffer>(bytes.begin(), bytes.end());
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    auto document = varnosta::pdf::open_document(buffer, varnosta::pdf::SecurityCredentials::none());
    if (!document) return std::nullopt;
    auto loaded = varnosta::xfa::load_form_template(*document);
    const auto start = bench::Clock::now();
    varnosta::xfa::DatasetsWriterRecord record{};
    auto carried = varnosta::xfa::carry_values_to_xfa_data(*document, loaded ? loaded->form.get() : nullptr, record);
    auto saved = varnosta::pdf::save_document(*document, varnosta::pdf::SaveOptions{});
    best = std::min(best, bench::seconds_since(start));
    if (!carried || !saved || !carried->empty()) return std::nullopt;
    written = saved->size();
  }
  return best;
}

// pdf.js's side on the form's copy without AcroForm fields: prints the
// fields filled, the seconds of setValue and saveDocument(), the bytes
// saved and 1 when the saved file shows every value where it was set. The
// file is read back by the order of its fields: a second document of the
// same process numbers its nodes on, so the dataIds differ.
std::string pdfjs_script(const std::string& web) {
  const std::string open_options = "enableXfa: true, verbosity: 0,\n  standardFontDataUrl: '" + web +
                                   "/pdfjs-dist/standard_fonts/'";
  return "import {getDocument} from '" + web + "/pdfjs-dist/legacy/build/pdf.mjs';\n"
         "import {readFileSync} from 'fs';\n"
         "const data = new Uint8Array(readFileSync(process.argv[2]));\n"
         "const doc = await getDocument({data, " + open_options + "}).promise;\n"
         "const inputs = (html) => { const found = [];\n"
         "  const walk = (n) => { if (!n || typeof n !== 'object') return;\n"
         "    if (n.attributes && n.attributes.dataId && (n.name === 'input' || n.name === 'textarea'))"
         " found.push(n.attributes);\n"
         "    for (const c of n.children || []) walk(c); };\n"
         "  walk(html); return found; };\n"
         "const html = doc.allXfaHtml; if (!html) process.exit(3);\n"
         "const ids = inputs(html).map((a) => a.dataId);\n"
         "const start = performance.now();\n"
         "ids.forEach((id, i) => doc.annotationStorage.setValue(id, {value: 'value ' + i}));\n"
         "const out = await doc.saveDocument();\n"
         "const seconds = (performance.now() - start) / 1000, length = out.length;\n"
         "const back = await getDocument({data: out, " + open_options + "}).promise;\n"
         "const shown = inputs(back.allXfaHtml);\n"
         "const kept = shown.length === ids.length && shown.every((a, i) => a.value === 'value ' + i);\n"
         "console.log(ids.length, seconds, length, kept ? 1 : 0);\n";
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "bench-xfa-data-write";
  std::filesystem::create_directories(dir);
  const std::string web = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules";
  const bool have_pdfjs = std::filesystem::exists(web + "/pdfjs-dist");
  const std::string script = (dir / "save.mjs").string();
  std::ofstream(script) << pdfjs_script(web);
  if (!have_pdfjs) fmt::print("pdf.js: not measured (no {}/pdfjs-dist)\n", web);

  for (const auto& [data, what] : {std::pair{"empty", "data element empty"}, std::pair{"nodes", "a node for each field"}}) {
    const std::string pdf_path = (dir / "form.pdf").string();
    const std::string xfa_only_path = (dir / "form-xfa.pdf").string();
    const bench::ProgramRun made = bench::run_program(
        {"/usr/bin/python3", "-c", make_form_script, pdf_path, std::to_string(field_count), xfa_only_path, data}, 300);
    if (made.exit_status != 0) {
      fmt::print("not measured: the form could not be made (python3-pikepdf)\n");
      return 1;
    }
    std::size_t written = 0;
    const std::optional<double> best = carry_and_save(pdf_path, written);
    if (!best) {
      fmt::print("{}: the carry did not write cleanly\n", what);
      return 1;
    }
    fmt::print("{}: carry_values_to_xfa_data + save: {:.3f} s for {} values ({} bytes written)\n", what, *best,
               field_count, written);
    if (!have_pdfjs) continue;

    const std::string output = (dir / "pdfjs.txt").string();
    const bench::ProgramRun js = bench::run_program({web + "/.bin/node", script, xfa_only_path}, 600, output);
    std::ifstream result(output);
    std::size_t ids = 0;
    double seconds = 0;
    std::size_t length = 0;
    int kept = 0;
    if (js.exit_status != 0 || !(result >> ids >> seconds >> length >> kept)) {
      fmt::print("{}: pdf.js not measured (node exited with status {})\n", what, js.exit_status);
      continue;
    }
    if (kept == 0) {
      fmt::print("{}: pdf.js setValue x {} + saveDocument: {:.3f} s ({} bytes), but its file does not show the "
                 "values: not comparable\n",
                 what, ids, seconds, length);
      continue;
    }
    fmt::print("{}: pdf.js setValue x {} + saveDocument: {:.3f} s ({} bytes); ratio {:.2f}\n", what, ids, seconds,
               length, seconds > 0 ? *best / seconds : 0.0);
  }
  return 0;
}
