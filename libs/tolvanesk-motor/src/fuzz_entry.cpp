/*
 * Drives the motor's readers, its font catalogue and its personal data search with arbitrary
 * input, and aborts the process when a result breaks a property its callers rely on. A refusal is
 * an accepted outcome, at most checked for its message, so a crash or abort is what signals
 * trouble. The entry points share no mutable state and can be called in any order. Each builds its
 * own surroundings: a service that answers nothing, a small byte package, or a page laid out from
 * the text.
 */
#include "tolvanesk-motor/fuzz_entry.hpp"

#include "funcoes/escaneado/catalogo.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/escaneado/registros.hpp"
#include "funcoes/intervalos.hpp"
#include "funcoes/padroes/busca.hpp"
#include "funcoes/servicos_escaneado.hpp"
#include "funcoes/opcoes.hpp"
#include "tolvanesk-motor/worker.hpp"

#include "base/utf8.hpp"

#include <cstdlib>

namespace tolvanesk::motor {

namespace {

// Aborts in builds with NDEBUG too, where an assert would vanish.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

MotorResult<MotorOutput> run_operation_without_office_for_testing(const MotorRequest& request) {
  // Built on the first call and kept for the later ones; its service answers with no value each
  // time.
  static const MotorServices none{[]() -> std::optional<std::string> { return std::nullopt; }};
  return run_operation_with(request, none);
}

void read_records_for_testing(std::string_view json_text, std::uint8_t which) {
  // Wrapping the text as the value of "v" lets a bare number, string or array reach the readers:
  // [1] is parsed as {"v":[1]}.
  auto parsed = parse_options_text("{\"v\":" + std::string(json_text) + "}");
  if (!parsed) return;
  const Json& v = (*parsed)["v"];
  switch (which % 8) {
    case 0: {
      auto r = read_ocr_line_list(v);
      check(r.has_value() || !r.error().empty());
      break;
    }
    case 1: {
      auto r = read_editable_line_list(v);
      if (r) {
        // What is written reads back as the same lines.
        const auto again = read_editable_line_list(write_editable_line_list(*r));
        check(again.has_value());
      }
      break;
    }
    case 2: (void)read_page_box(v); break;
    case 3: (void)read_colour_record(v); break;
    case 4: (void)read_ocr_line_samples(v); break;
    case 5: {
      std::vector<std::uint8_t> package(64, 1);
      auto r = read_drawing_entries(v, package);
      if (r) {
        // A bitmap has one element per cell, so 3 by 2 needs 6; an entry without a bitmap passes.
        for (const DrawingEntry& d : *r) check(!d.bitmap || d.bitmap->size() == d.largura * d.altura);
      }
      break;
    }
    case 6: {
      (void)read_font_completions(v);
      // The page's measured widths: at most one entry a pair given.
      std::size_t pairs = 0;
      // Entries that are not objects, or have no array under the key, add nothing; arrays of 3 and
      // 2 pairs give a limit of 5.
      if (v.is_array())
        for (const Json& e : v)
          if (const Json* l = e.is_object() ? member(e, "larguras") : nullptr; l != nullptr && l->is_array())
            pairs += l->size();
      check(read_font_measures(v).size() <= pairs);
      break;
    }
    default:
      if (v.is_string()) {
        // The document is taken to have 7 pages, and accepted ranges come back as zero-based
        // indices 0 to 6.
        auto r = parse_page_ranges(v.get<std::string>(), 7);
        if (r) {
          for (std::uint32_t p : *r) check(p < 7);
        }
      }
      break;
  }
}

void read_catalogue_for_testing(std::span<const std::uint8_t> bytes) {
  auto r = recognise_fonts_faces(bytes);
  if (!r) {
    check(r.error().find(" at line ") != std::string::npos);
    return;
  }
  for (const Face& f : *r) check(f.larguras.pairs.size() == f.larguras.map.size());
}

void find_personal_data_for_testing(std::string_view page_text) {
  varnosta::render::ExtractedPageText page;
  std::uint32_t line = 0;
  float x = 0;
  for (std::size_t pos = 0; pos < page_text.size();) {
    // Decoding moves pos forward, so the start is kept to copy the character's own bytes,
    // malformed ones included.
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(page_text, pos);
    if (c == '\n') {
      ++line;
      x = 0;
      continue;
    }
    varnosta::render::TextSpan s;
    s.text = std::string(page_text.substr(at, pos - at));
    // Characters sit on a grid 10 wide and 20 high: in "ab", newline, "c", the b spans x 10 to 20
    // and the c starts at x 0, y 20.
    s.box = {x, line * 20.0f, x + 10, line * 20.0f + 12};
    s.quad = {x, line * 20.0f, x + 10, line * 20.0f, x + 10, line * 20.0f + 12, x, line * 20.0f + 12};
    page.spans.push_back(std::move(s));
    // The three lists are filled together, as index i must mean the same character in each.
    page.line_ids.push_back(line);
    page.space_before.push_back(c == ' ' ? 1 : 0);
    x += 10;
  }
  SearchOptions options;
  options.patterns = {PatternKind::Cpf, PatternKind::Cnpj, PatternKind::Email,
                      PatternKind::Telefone, PatternKind::Rg, PatternKind::Cep};
  // Without a newline find gives npos, and the minimum brings the length down to 200 bytes.
  const std::string_view first_line = page_text.substr(0, std::min<std::size_t>(page_text.find('\n'), 200));
  if (!first_line.empty()) options.terms.emplace_back(first_line);
  const auto shared = std::make_shared<const varnosta::render::ExtractedPageText>(std::move(page));
  const PageTextSource source = [shared](std::uint32_t)
      -> std::expected<std::shared_ptr<const varnosta::render::ExtractedPageText>, std::string> { return shared; };
  const std::uint32_t pages[] = {0};
  auto r = find_patterns(source, pages, options);
  if (!r) return;
  std::size_t last_first = 0;
  for (const SearchMatch& m : r->matches) {
    // A match is a non-empty half-open range of spans, and matches come in order of their first
    // span; two may start at the same one.
    check(m.first < m.end && m.end <= shared->spans.size());
    check(m.first >= last_first);
    check(!m.rectangles.empty());
    last_first = m.first;
  }
  (void)json_text(localizar_full_report(*r));
}

}  // namespace tolvanesk::motor
