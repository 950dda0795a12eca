/*
 * Reads the options of the hidden-content, sanitising and redaction operations and builds the JSON
 * reports of the first two. One table ties a category's number to its id and label:
 * sanitizar_categories turns the ids of a request into numbers, and both reports turn numbers back
 * into text, indexing the count arrays with the same numbers. left_kinds adds what the file's
 * bytes hold outside those categories. The option readers return an error at the first value they
 * refuse, and the reports are computed from their arguments alone.
 */
#include "funcoes/proteger.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace tolvanesk::motor {

namespace {

struct Category {
  std::string_view id, label;
};

// The position is the category number, so the order must match the one in which CategoryCounts is
// filled: swapping two rows would report one category's count under another's name.
constexpr Category categories[hidden_category_count] = {
    {"metadata", "Metadados (autor, título, programa, datas)"},
    {"attachments", "Anexos"},
    {"comments", "Comentários e marcações"},
    {"form-fields", "Campos de formulário"},
    {"hidden-text", "Texto escondido"},
    {"hidden-layers", "Camadas escondidas"},
    {"bookmarks", "Marcadores (sumário)"},
    {"links-actions-scripts", "Links, ações e JavaScript"},
    {"private-data", "Dados de outros programas"},
};

// The kinds of what was left in the file, each with how many of it the
// file holds: the bytes before the header and after the end are one piece
// each.
struct LeftKind {
  std::string_view id, label;
  std::uint64_t count;
};

// The order is fixed and zero counts are kept, so that sanitizar_report can pair the kinds before
// and after by index. Twelve bytes before the header and none after count as 1 + 0 = 1 piece.
std::array<LeftKind, 4> left_kinds(const LeftInFile& left) {
  return {LeftKind{"earlier-revisions", "Versões anteriores do arquivo (recuperáveis)", left.earlier_revisions},
          LeftKind{"unreferenced-objects", "Objetos sem uso guardados no arquivo (recuperáveis)",
                   left.unreferenced_objects},
          LeftKind{"outside-document", "Dados antes do início ou depois do fim do documento (recuperáveis)",
                   std::uint64_t{left.bytes_before_header != 0} + std::uint64_t{left.bytes_after_end != 0}},
          LeftKind{"between-objects", "Dados entre os objetos que o documento não usa (recuperáveis)",
                   left.unused_stretches}};
}

}  // namespace

// The index is used as given: c must be below hidden_category_count.
std::string_view hidden_category_id(std::uint8_t c) { return categories[c].id; }
std::string_view hidden_category_label(std::uint8_t c) { return categories[c].label; }

// A value that is not an array is taken like an absent one and gives the empty optional, which is
// a success; an empty array is refused. One unknown id, or one entry that is not a string, refuses
// the whole list.
MotorResult<std::optional<std::vector<std::uint8_t>>> sanitizar_categories(const Json& options) {
  const Json* v = member(options, "categorias");
  if (v == nullptr || !v->is_array()) return std::optional<std::vector<std::uint8_t>>();
  if (v->empty()) return std::unexpected(option_error("categorias: nenhuma"));
  std::vector<std::uint8_t> out;
  for (const Json& e : *v) {
    std::optional<std::uint8_t> found;
    if (e.is_string()) {
      for (std::uint8_t c = 0; c < hidden_category_count; ++c) {
        if (categories[c].id == e.get_ref<const std::string&>()) found = c;
      }
    }
    if (!found) {
      return std::unexpected(option_error_from_string(fmt::format("categorias: {} não existe", json_text(e))));
    }
    out.push_back(*found);
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(out));
}

// The categories are listed even at zero, the leftover kinds only when present. With 2
// attachments, 3 comments and 1 earlier revision the list has ten entries and the total is 6.
Json oculto_report(const CategoryCounts& found, const LeftInFile& left) {
  Json list = Json::array();
  std::uint64_t total = 0;
  for (std::uint8_t c = 0; c < hidden_category_count; ++c) {
    list.push_back(Json{{"id", categories[c].id}, {"nome", categories[c].label}, {"quantos", found[c]}});
    total += found[c];
  }
  for (const LeftKind& kind : left_kinds(left)) {
    if (kind.count == 0) continue;
    list.push_back(Json{{"id", kind.id}, {"nome", kind.label}, {"quantos", kind.count}});
    total += kind.count;
  }
  return Json{{"categorias", std::move(list)}, {"total", total}};
}

// The counts are unsigned, so each difference is guarded: a category that grew shows 0 removed
// instead of a huge wrapped number.
Json sanitizar_report(std::span<const std::uint8_t> listed, const CategoryCounts& before, const CategoryCounts& after,
                      const LeftInFile& left_before, const LeftInFile& left_after) {
  Json list = Json::array();
  std::uint64_t sum_before = 0, sum_after = 0;
  for (std::uint8_t c : listed) {
    list.push_back(Json{{"ficaram", after[c]},
                        {"id", categories[c].id},
                        {"nome", categories[c].label},
                        {"removidos", before[c] > after[c] ? before[c] - after[c] : 0}});
    sum_before += before[c];
    sum_after += after[c];
  }
  const std::array<LeftKind, 4> kinds_before = left_kinds(left_before), kinds_after = left_kinds(left_after);
  for (std::size_t k = 0; k < kinds_before.size(); ++k) {
    const std::uint64_t was = kinds_before[k].count, is = kinds_after[k].count;
    // A kind that was absent before but is there after is still listed, with 0 removed.
    if (was == 0 && is == 0) continue;
    list.push_back(Json{{"ficaram", is},
                        {"id", kinds_before[k].id},
                        {"nome", kinds_before[k].label},
                        {"removidos", was > is ? was - is : 0}});
    sum_before += was;
    sum_after += is;
  }
  // The total comes from the two sums, not from the entries' own differences, so growth in one
  // entry offsets removal in another: 5 to 2 and 0 to 1 show 3 and 0 removed, but the sums 5 and 3
  // give 2.
  return Json{{"categorias", std::move(list)}, {"removidos", sum_before > sum_after ? sum_before - sum_after : 0}};
}

MotorResult<TarjarOptions> tarjar_options(const Json& options, std::uint32_t page_count) {
  TarjarOptions out;
  if (const Json* ignorar = member(options, "ignorar"); ignorar != nullptr && ignorar->is_array()) {
    for (const Json& e : *ignorar) {
      if (e.is_string()) out.ignore.push_back(e.get<std::string>());
    }
  }
  const Json* whole = member(options, "paginas_inteiras");
  // Null and an empty array both mean no whole pages, so neither reaches page_list_option.
  if (whole != nullptr && !whole->is_null() && !(whole->is_array() && whole->empty())) {
    auto pages = page_list_option(options, "paginas_inteiras", page_count);
    if (!pages) return std::unexpected(pages.error());
    out.whole_pages = std::move(*pages);
  }
  if (const Json* areas = member(options, "areas"); areas != nullptr && areas->is_array()) {
    for (const Json& e : *areas) {
      const Json* pagina = member(e, "pagina");
      // The range is tested in 64 bits before the narrowing below, so 4294967297 is refused
      // instead of wrapping to page 1.
      if (pagina == nullptr || !pagina->is_number_unsigned() || pagina->get<std::uint64_t>() < 1 ||
          pagina->get<std::uint64_t>() > page_count) {
        return std::unexpected(
            option_error_from_string(fmt::format("areas: {} sem uma página que exista", json_text(e))));
      }
      std::vector<double> numbers;
      if (const Json* r = member(e, "retangulo"); r != nullptr && r->is_array()) {
        for (const Json& n : *r) {
          // Rounded to float precision before the corners are compared: 16777216 and 16777217
          // become equal, and a rectangle that wide is refused.
          if (n.is_number()) numbers.push_back(static_cast<float>(n.get<double>()));
        }
      }
      // The size test comes first because the indexes after it need all four numbers.
      const bool ok = numbers.size() == 4 && std::isfinite(numbers[0]) && std::isfinite(numbers[1]) &&
                      std::isfinite(numbers[2]) && std::isfinite(numbers[3]) && numbers[2] > numbers[0] &&
                      numbers[3] > numbers[1];
      if (!ok) {
        return std::unexpected(
            option_error_from_string(fmt::format("areas: {} sem um retângulo [x0, y0, x1, y1]", json_text(e))));
      }
      // Requests count pages from 1 and RedactionArea from 0: page 3 is stored as 2.
      out.areas.push_back(RedactionArea{static_cast<std::uint32_t>(pagina->get<std::uint64_t>() - 1),
                                        {numbers[0], numbers[1], numbers[2], numbers[3]}});
    }
  }
  return out;
}

}  // namespace tolvanesk::motor
