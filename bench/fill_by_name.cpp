// Filling 10,000 names of a generated form whose every name is carried by
// two twin fields, through one name index, beside `pdftk IN fill_form
// v.xfdf output OUT` with the same values. Prints both times and the ratio,
// for the fills alone and from the file's bytes to the written file.
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_host.hpp"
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

constexpr int names_per_page = 50;
// 10,000 names by default; the first argument sets another count (a
// multiple of 50) for a quicker look at how the time grows.
int names = 10000;
int pages = names / names_per_page;

std::string field_name(int n) { return fmt::format("name{}", n); }
std::string value_of(int n) { return fmt::format("v{}", n * 7); }

// Each page holds 50 names, each as two top-level text fields of the same
// name (twins), one widget each.
std::string generated_form() {
  std::vector<std::string> bodies(static_cast<std::size_t>(3 + pages));
  std::string kids;
  std::string fields;
  for (int p = 0; p < pages; ++p) {
    const int page_number = 4 + p;
    kids += fmt::format("{} 0 R ", page_number);
    std::string annots;
    for (int f = 0; f < names_per_page; ++f) {
      for (int twin = 0; twin < 2; ++twin) {
        const int number = static_cast<int>(bodies.size()) + 1;
        annots += fmt::format("{} 0 R ", number);
        fields += fmt::format("{} 0 R ", number);
        const double y = 760 - f * 15;
        const double x = 40 + twin * 280;
        bodies.push_back(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /Rect [{} {} {} {}] /P {} 0 R >>",
                                     field_name(p * names_per_page + f), x, y, x + 250, y + 12, page_number));
      }
    }
    bodies[static_cast<std::size_t>(page_number - 1)] =
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", annots);
  }
  bodies[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) "
                          "/DR << /Font << /Helv 3 0 R >> >> >> >>",
                          fields);
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  bodies[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return bench::pdf_file(bodies);
}

std::string xfdf() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
  for (int n = 0; n < names; ++n) {
    out += fmt::format("<field name=\"{}\"><value>{}</value></field>", field_name(n), value_of(n));
  }
  return out + "</fields></xfdf>\n";
}

// Every name filled through one index; the names that took their value.
std::size_t fill_all(pdf::CosDocument& document) {
  forms::FieldNameIndex index = forms::build_field_name_index(document);
  std::size_t filled = 0;
  for (int n = 0; n < names; ++n) {
    const std::string name = field_name(n);
    if (forms::set_field_values(document, index, name, forms::TextValue{value_of(n)}, forms::inert_script_host())) {
      ++filled;
    }
  }
  return filled;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    names = std::max(names_per_page, std::atoi(argv[1]) / names_per_page * names_per_page);
    pages = names / names_per_page;
  }
  if (!peer_timing::have_programs("bench-fill-by-name", {"pdftk"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-fill-by-name");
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
  const std::filesystem::path empty_values = *folder / "empty.xfdf";
  std::ofstream(empty_values, std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields/></xfdf>\n";
  const pdf::SharedBuffer bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) return 1;
  std::size_t filled = 0;
  const double ours = peer_timing::best_of([&] {
    pdf::CosDocument document = *opened;
    filled = fill_all(document);
  });
  if (filled != static_cast<std::size_t>(names)) {
    fmt::print(stderr, "bench-fill-by-name: {} of {} names took their value\n", filled, names);
    return 1;
  }
  // The same from the file's bytes to the written file, as pdftk's run is.
  std::size_t written = 0;
  const double whole = peer_timing::best_of([&] {
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (!document) return;
    fill_all(*document);
    const auto saved = pdf::save_document(*document, pdf::SaveOptions{});
    written = saved ? saved->size() : 0;
  });
  if (written == 0) {
    fmt::print(stderr, "bench-fill-by-name: the filled form could not be written\n");
    return 1;
  }
  const std::string out = (*folder / "pdftk.pdf").string();
  const std::string tiny_out = (*folder / "tiny-out.pdf").string();
  const double pdftk =
      peer_timing::peer_time({"pdftk", generated.string(), "fill_form", values.string(), "output", out},
                             {"pdftk", tiny.string(), "fill_form", empty_values.string(), "output", tiny_out});
  fmt::print("{:<36} {:>8} {:>9} {:>9} {:>8}\n", "file", "names", "ours s", "pdftk s", "/pdftk");
  fmt::print("{:<36} {:>8} {:>9.3f} {:>9.3f} {:>8.2f}\n", fmt::format("{} names, twins", names), filled, ours, pdftk,
             pdftk > 0 ? ours / pdftk : 0.0);
  fmt::print("{:<36} {:>8} {:>9.3f} {:>9.3f} {:>8.2f}\n", fmt::format("{} names, twins, open+save", names), filled, whole, pdftk,
             pdftk > 0 ? whole / pdftk : 0.0);
  std::filesystem::remove_all(*folder);
  return 0;
}
