#include "tolvanesk-motor/fuzz_entry.hpp"

#include "funcoes/assinatura/resumo.hpp"

#include "base/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The fuzz entry point of the font summary.
namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string font_file(std::span<const std::uint8_t> program, std::uint8_t which) {
  static constexpr const char* keys[] = {"FontFile", "FontFile2", "FontFile3", "FontFile3", "FontFile3"};
  static constexpr const char* subtypes[] = {"", "", "", " /Subtype /Type1C", " /Subtype /OpenType"};
  const unsigned k = which % 5u;
  std::vector<std::string> bodies = {
      "<< /Type /Catalog >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /Sample /FirstChar 32 /LastChar 126 /FontDescriptor 3 0 R "
      "/Encoding /WinAnsiEncoding >>",
      std::string("<< /Type /FontDescriptor /FontName /Sample /Flags 32 /StemV 80 /") + keys[k] + " 4 0 R >>",
      std::string("<< /Length ") + std::to_string(program.size()) + subtypes[k] + " >>\nstream\n" +
          std::string(reinterpret_cast<const char*>(program.data()), program.size()) + "\nendstream"};
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    std::string line = std::to_string(offset);
    out += std::string(10 - line.size(), '0') + line + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void check_analysis(const FontProgramAnalysis& a) {
  check(a.names.size() <= 4);
  for (const std::string& n : a.names) check(!n.empty() && n.size() <= 64);
  check(a.shapes.size() <= shape_limit);
  for (const auto& [letter, shape] : a.shapes) {
    check(shape_letters.find(letter) != std::u32string_view::npos);
    check(shape.path.size() < 16384 && !shape.path.starts_with(' '));
  }
  if (a.notice) check(base::is_valid_utf8(*a.notice));
}

}  // namespace

void summarise_font_for_testing(std::span<const std::uint8_t> bytes, std::uint8_t which) {
  const std::string file = font_file(bytes, which);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                     pdf::SecurityCredentials::none());
  check(document.has_value());
  const pdf::SharedObject font = pdf::resolve_object(*document, pdf::CosObject::reference(2, 0));
  check(font->as_dictionary() != nullptr);
  pdf::DecodeBudget budget = pdf::new_decode_budget(24u << 20, 1000);
  const FontUse use{"Sample", {U'a', U'x', U'H', U'1'}};
  const nlohmann::json summary = summarise_font(*document, *font->as_dictionary(), use, budget);
  check(summary.is_object() && summary.contains("fonte") && summary["larguras"].is_object());
  for (const auto& [c, w] : summary["larguras"].items()) check(w.is_number() && w.get<double>() >= 0 && w.get<double>() <= 4);
  if (summary.contains("formas")) check(summary["formas"].size() <= shape_limit);

  const varnosta::fonts::PdfFont helvetica = varnosta::fonts::default_helvetica_font();
  for (const FontProgramKind kind : {FontProgramKind::Sfnt, FontProgramKind::Cff, FontProgramKind::Type1}) {
    check_analysis(analyse_font_program(bytes, kind, helvetica, shape_letters));
  }
}

}  // namespace tolvanesk::motor
