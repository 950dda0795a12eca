// Hostile XFA texts and the corpus's XFA forms against the 10 s a caller
// waits: load_template of a 96 MiB template, of 2,000,000 nodes and of a
// 200,000-field form with its form packet, read_form_data of data with a
// million nodes, beside xmllint --noout reading the same text; and the
// slowest load of the corpus's forms (their packets joined as pikepdf
// decodes them). Prints the times, xmllint's and the ratios.
#include "bench_support.hpp"
#include "peer_timing.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Generates oversized XFA texts one at a time, times the loader or the data reader on each, and
// hands the same text to xmllint through a file. It then walks a folder of real forms, extracts
// each one's packets with a Python script and keeps only the slowest load. The results of the
// timed calls are discarded, so a refusal is timed just like a success. The 10 s goal is printed
// for the reader and does not affect the exit status.
constexpr const char* head =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">";
constexpr const char* tail = "</template></xdp:xdp>";

std::string big_template() {
  std::string text = std::string(head) + "<subform name=\"f\"/>" + tail;
  // Pads with spaces just before the closing tags, so the text stays well formed. The count is
  // taken before the insertion, which makes the total exactly 96 * 1024 * 1024 = 100663296 bytes.
  text.insert(text.size() - std::string_view(tail).size(), std::string(100663296 - text.size(), ' '));
  return text;
}

std::string many_nodes() {
  std::string text = "<template><subform>";
  // The template and subform elements are the other two: 1,999,998 + 2 = 2,000,000.
  for (int i = 0; i < 1999998; ++i) text += "<a/>";
  return text + "</subform></template>";
}

std::string flat_form() {
  std::string body = "<subform name=\"f\"><draw><value><exData contentType=\"text/html\"><body><p><span embed=\"#i\"/>"
                     "</p></body></exData></value></draw>";
  std::string form = "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\"><subform name=\"f\">";
  for (int i = 0; i < 200000; ++i) {
    // All the fields share one name and one id, so a lookup of x, or of the #i that the span
    // embeds, has 200,000 candidates. The form packet repeats the same names in the same number.
    body += "<field name=\"x\" id=\"i\"/>";
    form += "<field name=\"x\" access=\"readOnly\"/>";
  }
  // The shared tail cannot be used here, because the form packet has to stand between the end of
  // the template and the end of the xdp element.
  return std::string(head) + body + "</subform></template>" + form + "</subform></form></xdp:xdp>";
}

std::string million_node_data() {
  std::string data = "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data><form1>";
  // Each round adds an element and its text node, so 500,000 rounds make 1,000,000 nodes, and the
  // three enclosing elements take the total past a million.
  for (int i = 0; i < 500000; ++i) data += "<a>1</a>";
  return data + "</form1></xfa:data></xfa:datasets>";
}

void beside_xmllint(const std::string& what, double ours, const std::string& text, const std::filesystem::path& dir,
                    double lint_start) {
  const std::string file = (dir / "text.xml").string();
  std::ofstream(file, std::ios::binary) << text;
  // The --huge option lifts the parser's built-in size limits, which could otherwise stop xmllint
  // early on such texts and make its time meaningless.
  const bench::Timed lint = bench::time_run({"xmllint", "--noout", "--huge", file}, lint_start);
  fmt::print("{}: {:.3f} s (goal 10 s); xmllint --noout --huge: {:.3f} s (status {}); ratio {:.2f}\n", what, ours,
             lint.seconds, lint.status, lint.seconds > 0 ? ours / lint.seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / "bench-xfa-hostile";
  std::filesystem::create_directories(dir);
  const double lint_start = bench::start_cost({"xmllint", "--version"}, 3);

  // The table holds functions, not texts, so each text is built on its turn and freed before the
  // next one. The 96 MiB text is never held beside the others.
  for (const auto& [what, make] : std::vector<std::pair<std::string, std::string (*)()>>{
           {"load_template, 96 MiB template", big_template},
           {"load_template, 2,000,000 nodes", many_nodes},
           {"load_template, 200,000 fields and their form packet", flat_form}}) {
    const std::string text = make();
    const double ours = peer_timing::best_of([&] { (void)varnosta::xfa::load_template(text); }, 2);
    beside_xmllint(what, ours, text, dir, lint_start);
  }
  {
    const std::string data = million_node_data();
    const std::vector<varnosta::xfa::XfaPacket> packets = {
        {"template", "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'/></template>"},
        {"datasets", data}};
    const double ours = peer_timing::best_of([&] { (void)varnosta::xfa::read_form_data(packets); }, 2);
    // Only the datasets text goes to xmllint; the small template packet is left out of the
    // comparison.
    beside_xmllint("read_form_data, a million data nodes (refused)", ours, data, dir, lint_start);
  }

  // The corpus's forms: the joined packets as pikepdf decodes them.
  const std::filesystem::path corpus = std::filesystem::path(bench::corpus_folder(argc, argv)) / "xfa";
  // The XFA entry is either one stream or an array alternating names and streams. Starting at 1 in
  // steps of 2 picks the streams, which joined in order give the whole XML text.
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "x = pdf.Root.AcroForm.get('/XFA')\n"
      "if isinstance(x, pikepdf.Array):\n"
      "    data = b''.join(x[i].read_bytes() for i in range(1, len(x), 2))\n"
      "else:\n"
      "    data = x.read_bytes()\n"
      "open(sys.argv[2], 'wb').write(data)\n";
  double slowest = 0;
  std::string slowest_name;
  int forms = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string out = (dir / "packets.xdp").string();
    const bench::ProgramRun run = bench::run_program({"/usr/bin/python3", "-c", script, entry.path().string(), out}, 120);
    // The script fails on a PDF without an XFA entry, since there is nothing to read. Skipping
    // here also keeps the previous form's packets.xdp from being timed again under this file's
    // name.
    if (run.exit_status != 0) continue;
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double ours = peer_timing::best_of([&] { (void)varnosta::xfa::load_template(text); }, 2);
    ++forms;
    // A strict comparison, so on a tie the form met first keeps its place. With no usable form the
    // summary shows 0 forms, 0.000 s and an empty name.
    if (ours > slowest) {
      slowest = ours;
      slowest_name = entry.path().filename().string();
    }
  }
  fmt::print("load_template over {} corpus forms: slowest {:.3f} s ({}; goal 10 s)\n", forms, slowest, slowest_name);
  return 0;
}
