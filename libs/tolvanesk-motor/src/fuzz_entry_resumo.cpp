/*
 * Runs the font summary on a dictionary taken from a real document, then runs the font program
 * analysis on raw bytes, and aborts as soon as a result leaves its bounds. The two halves are
 * independent: `file` feeds only the summary, `bytes` only the analysis. Failures go through one
 * helper that calls abort, so the checks also hold in builds where assert is disabled.
 */
#include "tolvanesk-motor/fuzz_entry.hpp"

#include "funcoes/assinatura/resumo.hpp"

#include "base/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"

#include <cstdlib>
#include <memory>
#include <string>

// The fuzz entry point of the font summary.
namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_analysis(const FontProgramAnalysis& a) {
  check(a.names.size() <= 4);
  for (const std::string& n : a.names) check(!n.empty() && n.size() <= 64);
  check(a.shapes.size() <= shape_limit);
  for (const auto& [letter, shape] : a.shapes) {
    // A shape may only be reported for a letter that was asked for; the caller passes the same
    // `shape_letters` to the analysis.
    check(shape_letters.find(letter) != std::u32string_view::npos);
    check(shape.path.size() < 16384 && !shape.path.starts_with(' '));
  }
  if (a.notice) check(base::is_valid_utf8(*a.notice));
}

}  // namespace

void summarise_font_for_testing(std::span<const std::uint8_t> file, std::span<const std::uint8_t> bytes) {
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                     pdf::SecurityCredentials::none());
  // `file` is not free input: it has to open without credentials and hold a dictionary as object
  // 2, generation 0, or the run aborts here.
  check(document.has_value());
  const pdf::SharedObject font = pdf::resolve_object(*document, pdf::CosObject::reference(2, 0));
  check(font->as_dictionary() != nullptr);
  pdf::DecodeBudget budget = pdf::new_decode_budget(24u << 20, 1000);
  const FontUse use{"Sample", {U'a', U'x', U'H', U'1'}};
  const nlohmann::json summary = summarise_font(*document, *font->as_dictionary(), use, budget);
  check(summary.is_object() && summary.contains("fonte") && summary["larguras"].is_object());
  // A NaN width fails too, since both comparisons are false for it.
  for (const auto& [c, w] : summary["larguras"].items()) check(w.is_number() && w.get<double>() >= 0 && w.get<double>() <= 4);
  if (summary.contains("formas")) check(summary["formas"].size() <= shape_limit);

  const varnosta::fonts::PdfFont helvetica = varnosta::fonts::default_helvetica_font();
  // The same bytes are analysed as each kind in turn, whatever they really hold, so every parser
  // also meets data of the wrong format.
  for (const FontProgramKind kind : {FontProgramKind::Sfnt, FontProgramKind::Cff, FontProgramKind::Type1}) {
    check_analysis(analyse_font_program(bytes, kind, helvetica, shape_letters));
  }
}

}  // namespace tolvanesk::motor
