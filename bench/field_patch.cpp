// Font size 9 on every text field of a generated 2,000-field form through
// the property patch, beside the same DA change made by pikepdf followed by
// `qpdf --generate-appearances` (both draw the fields again). Prints both
// times and the ratio, for the patches alone and from the file's bytes to
// the written file, and how many times the patches walked the whole field
// tree (a patch that reaches only its own field reads that field again
// alone).
#include "forms/field_patch.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Also the step to which main rounds the field count, so that every page is full.
constexpr int fields_per_page = 50;
// 2,000 fields by default; the first argument sets another count (a
// multiple of 50).
int fields = 2000;
// Worked out once at start-up (2000 / 50 = 40) and not tied to fields afterwards: whoever changes
// fields must set pages again before the form is generated.
int pages = fields / fields_per_page;

// Used for writing the form and for finding its fields again, so the two cannot drift apart.
std::string field_name(int n) { return fmt::format("f{}", n); }

// Lays the form out as catalog, page tree, font, pages and then fields. The first slots are
// reserved and filled last, since pages and catalog refer to fields that are numbered only as they
// are appended. With 40 pages there are 43 reserved slots and the first field is object 44.
std::string generated_form() {
  std::vector<std::string> bodies(static_cast<std::size_t>(3 + pages));
  std::string kids;
  std::string all;
  for (int p = 0; p < pages; ++p) {
    const int page_number = 4 + p;
    kids += fmt::format("{} 0 R ", page_number);
    std::string annots;
    for (int f = 0; f < fields_per_page; ++f) {
      const int number = static_cast<int>(bodies.size()) + 1;
      annots += fmt::format("{} 0 R ", number);
      all += fmt::format("{} 0 R ", number);
      // The lowest of the 50 rows, f = 49, lies at y = 25. Boxes 12 high at a step of 15 leave a
      // gap of 3 points.
      const double y = 760 - f * 15;
      // Each field carries its own /DA with size 12, so the patch to 9 changes a stated size.
      // Numbering runs on across pages: the first field of the second page is f50.
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /V (value {}) "
                                   "/DA (/Helv 12 Tf 0 g) /Rect [40 {} 300 {}] /P {} 0 R >>",
                                   field_name(p * fields_per_page + f), f, y, y + 12, page_number));
    }
    bodies[static_cast<std::size_t>(page_number - 1)] =
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots);
  }
  // No /NeedAppearances here; the peer script sets it itself before it hands the file to qpdf.
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) "
                          "/DR << /Font << /Helv 3 0 R >> >> >> >>",
                          all);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  bodies[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return bench::pdf_file(bodies);
}

// Every field patched; the number that took the patch.
std::size_t patch_all(pdf::CosDocument& document) {
  // Only the font size is set, and the same patch serves every field.
  forms::FieldPatch patch;
  patch.font_size = 9;
  std::size_t patched = 0;
  // One lookup by name for each field, as separate edits would do it. The names f0 to f(fields -
  // 1) all exist because fields is pages times 50.
  for (int n = 0; n < fields; ++n) {
    if (forms::patch_field(document, field_name(n), std::nullopt, patch)) ++patched;
  }
  return patched;
}

// The peer: pikepdf rewrites each DA, qpdf draws the appearances again.
constexpr const char* peer_script =
    "import pikepdf, re, subprocess, sys\n"
    "p = pikepdf.open(sys.argv[1])\n"
    "for f in p.Root.AcroForm.Fields:\n"
    "  if f.get('/FT') == '/Tx':\n"
    "    f.DA = pikepdf.String(re.sub(r'[0-9.]+ Tf', '9 Tf', str(f.get('/DA', '/Helv 0 Tf 0 g'))))\n"
    "p.Root.AcroForm.NeedAppearances = True\n"
    "p.save(sys.argv[2])\n"
    "subprocess.run(['qpdf', '--generate-appearances', sys.argv[2], sys.argv[3]], check=True)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // Rounds down to full pages: 130 gives 130 / 50 * 50 = 100. Anything below 50, and text that
    // atoi reads as 0, becomes one page of 50.
    fields = std::max(fields_per_page, std::atoi(argv[1]) / fields_per_page * fields_per_page);
    pages = fields / fields_per_page;
  }
  if (!peer_timing::have_programs("bench-field-patch", {"/usr/bin/python3", "qpdf"})) return 0;
  // pikepdf is a Python module and not a program, so only an import tells whether it is there.
  // Without it the benchmark is skipped with status 0.
  if (!peer_timing::shell("/usr/bin/python3 -c 'import pikepdf' 2> /dev/null")) {
    fmt::print("bench-field-patch: python3-pikepdf is missing\n");
    return 0;
  }
  const auto folder = peer_timing::make_temporary_folder("bench-field-patch");
  if (!folder) return 1;
  const std::filesystem::path generated = *folder / "generated.pdf";
  const std::string text = generated_form();
  std::ofstream(generated, std::ios::binary) << text;
  const std::filesystem::path script = *folder / "peer.py";
  std::ofstream(script, std::ios::binary) << peer_script;
  // The peer's smallest input. It needs an AcroForm with an empty /Fields, because the script
  // loops over p.Root.AcroForm.Fields and sets a key in that dictionary.
  const std::filesystem::path tiny = *folder / "tiny.pdf";
  std::ofstream(tiny, std::ios::binary) << bench::pdf_file(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // Kept in memory and shared by all the opens below, so reading the file from disk is no part of
  // our times.
  const pdf::SharedBuffer bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) return 1;
  std::size_t patched = 0;
  std::uint64_t walks = 0;
  const double ours = peer_timing::best_of([&] {
    // Each run patches a fresh copy; on a shared document the second run would find every size at
    // 9 already. The copying itself is inside the measured time.
    pdf::CosDocument document = *opened;
    patched = patch_all(document);
    walks = forms::form_field_readings(document);
  });
  // With fields left out, the patches would have done less work than the peer, so no ratio is
  // printed.
  if (patched != static_cast<std::size_t>(fields)) {
    fmt::print(stderr, "bench-field-patch: {} of {} fields took the patch\n", patched, fields);
    return 1;
  }
  std::size_t written = 0;
  // The return only leaves this one run. A document that cannot be opened or saved in any run
  // leaves written at 0, which the test after the timing turns into an error.
  const double whole = peer_timing::best_of([&] {
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (!document) return;
    patch_all(*document);
    const auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    written = saved ? saved->size() : 0;
  });
  if (written == 0) {
    fmt::print(stderr, "bench-field-patch: the patched form could not be written\n");
    return 1;
  }
  // The script takes the input, the file between its two steps and the result. The second command
  // runs the same script on the form without fields, so it has the same Python start, import and
  // qpdf call.
  const double peer = peer_timing::peer_time(
      {"/usr/bin/python3", script.string(), generated.string(), (*folder / "da.pdf").string(), (*folder / "peer.pdf").string()},
      {"/usr/bin/python3", script.string(), tiny.string(), (*folder / "tiny-da.pdf").string(),
       (*folder / "tiny-out.pdf").string()});
  fmt::print("{:<36} {:>8} {:>9} {:>9} {:>8} {:>7}\n", "file", "fields", "ours s", "peer s", "/peer", "walks");
  fmt::print("{:<36} {:>8} {:>9.3f} {:>9.3f} {:>8.2f} {:>7}\n", fmt::format("{} text fields, size 9", fields), patched,
             ours, peer, peer > 0 ? ours / peer : 0.0, walks);
  // The peer's time includes opening and saving, so this row compares like with like; the row
  // above sets the bare patches against the peer's whole run.
  fmt::print("{:<36} {:>8} {:>9.3f} {:>9.3f} {:>8.2f}\n", fmt::format("{} fields, open+save", fields), patched, whole,
             peer, peer > 0 ? whole / peer : 0.0);
  std::filesystem::remove_all(*folder);
  return 0;
}
