// Setting every text field of a generated 2,000-field form (value checks
// through the AF format rules, then a redraw of its widget) beside `pdftk IN
// fill_form v.xfdf output OUT` with the same values. Prints both times and
// the ratio, for the edits alone and from the file's bytes to the written
// file.
#include "forms/read_form_fields.hpp"
#include "forms/script_host.hpp"
#include "forms/set_field_value.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// The form, the XFDF file and the parsing of names in main all rest on these two. The printed
// "2000 fields" is fixed text for 50 * 40.
constexpr int pages = 50;
constexpr int per_page = 40;

// main takes p and f back out of this name, so a change of the pattern must be made there too.
std::string field_name(int p, int f) { return fmt::format("p{}f{}", p, f); }
// Unlike for every field as long as a page holds fewer than 100: page 3, field 16 gives "316.6".
// It is always a plain number, which the fields with a number format need.
std::string value_of(int p, int f) { return fmt::format("{}.{}", p * 100 + f, f % 10); }

// 50 pages of 40 text fields; every fourth has an AF number format.
std::string generated_form() {
  // Slots for catalog, page tree, font and 50 pages, filled once the fields are known. Body i is
  // object i + 1, so the first field appended is object 54.
  std::vector<std::string> bodies(3 + pages);
  std::string kids;
  std::string fields;
  for (int p = 0; p < pages; ++p) {
    const int page_number = 4 + p;
    kids += fmt::format("{} 0 R ", page_number);
    std::string annots;
    for (int f = 0; f < per_page; ++f) {
      const int number = static_cast<int>(bodies.size()) + 1;
      annots += fmt::format("{} 0 R ", number);
      fields += fmt::format("{} 0 R ", number);
      const double y = 750 - f * 18;
      // Ten fields on each page get the format action, 500 in all. The doubled backslashes put \(
      // and \) into the file, the escaped parentheses of a PDF string. The text ends in a space to
      // part it from the /MK that follows, and is empty for the other fields.
      const std::string format =
          f % 4 == 0 ? "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >> " : "";
      // Written without a /V, so every field starts empty and the value set later is a real
      // change.
      bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) {}/MK << /BC [0] >> "
                                   "/Rect [50 {} 300 {}] /P {} 0 R >>",
                                   field_name(p, f), format, y, y + 14, page_number));
    }
    bodies[static_cast<std::size_t>(page_number - 1)] =
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots);
  }
  // The fields have no /DA of their own and take this one; its size 0 stands for a size fitted to
  // the box.
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) "
                          "/DR << /Font << /Helv 3 0 R >> >> >> >>",
                          fields);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  bodies[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return bench::pdf_file(bodies);
}

// Builds names and values with the same two functions as our own run, so pdftk sets the same data.
// Both consist of letters, digits and a point, so nothing has to be escaped for XML.
std::string xfdf() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
  for (int p = 0; p < pages; ++p) {
    for (int f = 0; f < per_page; ++f) {
      out += fmt::format("<field name=\"{}\"><value>{}</value></field>", field_name(p, f), value_of(p, f));
    }
  }
  return out + "</fields></xfdf>\n";
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-field-values", {"pdftk"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-field-values");
  if (!folder) return 1;
  const std::filesystem::path generated = *folder / "generated.pdf";
  const std::string text = generated_form();
  std::ofstream(generated, std::ios::binary) << text;
  const std::filesystem::path values = *folder / "v.xfdf";
  std::ofstream(values, std::ios::binary) << xfdf();
  const std::filesystem::path tiny = *folder / "tiny.pdf";
  // An empty form: pdftk refuses a file without one (status 3).
  std::ofstream(tiny, std::ios::binary) << bench::pdf_file(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // Goes with the empty form: a values file that is well formed but sets nothing, for the second
  // pdftk command.
  const std::filesystem::path empty_values = *folder / "empty.xfdf";
  std::ofstream(empty_values, std::ios::binary) << "<?xml version=\"1.0\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields/></xfdf>\n";
  // The opens in the timed runs share this buffer, so our times hold no disk reading, while pdftk
  // reads its files itself.
  const pdf::SharedBuffer bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) return 1;
  // Every text field given its value, field by field; what was set.
  auto set_all = [](pdf::CosDocument& document) {
    // The field tree is read once, before the first edit, and the loop then works from that list.
    const forms::FormFields fields = forms::read_form_fields(document);
    std::size_t set = 0;
    for (const forms::FormField& field : fields.fields) {
      // p{page}f{index}
      const std::size_t at = field.full_name.find('f');
      // For "p12f7" the f is at index 3: substr(1, 2) gives 12 and substr(4) gives 7. std::stoi
      // throws on a name of another form, so this suits only the form generated above.
      const int p = std::stoi(field.full_name.substr(1, at - 1));
      const int f = std::stoi(field.full_name.substr(at + 1));
      // Counts only the fields whose value was accepted, and that count is what the fields column
      // prints.
      if (forms::af_format_validate(document, field, forms::TextValue{value_of(p, f)}, forms::inert_script_host(), false)) {
        ++set;
      }
    }
    return set;
  };
  std::size_t set = 0;
  const double ours = peer_timing::best_of([&] {
    // A copy for each run, so that every run fills an empty form and not the one filled before.
    pdf::CosDocument document = *opened;
    set = set_all(document);
  });
  // The same from the file's bytes to the written file, as pdftk's run is.
  std::size_t written = 0;
  const double whole = peer_timing::best_of([&] {
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (!document) return;
    set_all(*document);
    const auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    // Zero when the save fails. Keeping the size also gives the saved result a use that the test
    // below can check.
    written = saved ? saved->size() : 0;
  });
  // Reached with 0 when the form could not be opened again or not be saved; a time for that would
  // not cover the whole path.
  if (written == 0) {
    fmt::print(stderr, "bench-field-values: the filled form could not be written\n");
    return 1;
  }
  const std::string out = (*folder / "pdftk.pdf").string();
  const std::string tiny_out = (*folder / "tiny-out.pdf").string();
  // Both commands are the same but for their files; the second fills the empty form with no
  // values, which leaves mainly pdftk's own start.
  const double pdftk =
      peer_timing::peer_time({"pdftk", generated.string(), "fill_form", values.string(), "output", out},
                             {"pdftk", tiny.string(), "fill_form", empty_values.string(), "output", tiny_out});
  fmt::print("{:<34} {:>8} {:>9} {:>9} {:>8}\n", "file", "fields", "ours s", "pdftk s", "/pdftk");
  fmt::print("{:<34} {:>8} {:>9.3f} {:>9.3f} {:>8.2f}\n", "generated 2000 fields", set, ours, pdftk,
             pdftk > 0 ? ours / pdftk : 0.0);
  // pdftk opens, fills and writes in one run, so this is the row that covers the same steps; the
  // one above has only our edits. The guard prints 0.00 when there is no pdftk time to divide by.
  fmt::print("{:<34} {:>8} {:>9.3f} {:>9.3f} {:>8.2f}\n", "generated 2000 fields, open+save", set, whole, pdftk,
             pdftk > 0 ? whole / pdftk : 0.0);
  std::filesystem::remove_all(*folder);
  return 0;
}
