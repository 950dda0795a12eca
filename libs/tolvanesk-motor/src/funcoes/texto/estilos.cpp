#include "funcoes/texto/estilos.hpp"

#include "funcoes/texto/editar.hpp"

#include "base/utf8.hpp"
#include "edit/paragraph_rewrite.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tolvanesk::motor {

namespace edit = varnosta::edit;

std::vector<std::size_t> normalised_boundaries(std::string_view sent) {
  std::vector<std::size_t> boundaries{0};
  std::size_t written = 0;
  bool after_cr = false;
  for (std::size_t pos = 0; pos < sent.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(sent, pos);
    // A line feed after a carriage return joins it into one line end.
    if (!(c == U'\n' && after_cr)) written += normalise_new_text(sent.substr(start, pos - start)).size();
    after_cr = c == U'\r';
    boundaries.push_back(written);
  }
  return boundaries;
}

namespace {

std::optional<std::size_t> whole_number(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr || !is_whole_number(*v)) return std::nullopt;
  return v->get<std::size_t>();
}

std::optional<bool> flag(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace

MotorResult<std::vector<edit::StyleRange>> read_text_styles(
    const Json& options, std::string_view sent, const TextBlock& block,
    std::span<const edit::StyleSource> sources, std::span<const PageLine> lines) {
  std::vector<edit::StyleRange> ranges;
  const Json* list = member(options, "estilos");
  if (list == nullptr || list->is_null()) return ranges;
  if (!list->is_array()) {
    return std::unexpected(option_error("estilos: uma lista de trechos {inicio, fim, negrito, italico, cor, sublinhado}"));
  }
  if (list->size() > max_text_styles) {
    return std::unexpected(option_error_from_string(fmt::format("estilos: no máximo {} trechos", max_text_styles)));
  }
  const std::vector<std::size_t> boundaries = normalised_boundaries(sent);
  const std::size_t characters = boundaries.size() - 1;
  // The family of the font the character at `offset` (a byte of the
  // normalised text) is drawn in before restyling.
  const auto family_at = [&](std::size_t offset) {
    const auto source = std::find_if(
        sources.begin(), sources.end(),
        [&](const edit::StyleSource& s) { return s.start <= offset && offset < s.end; });
    const bool own_line = source != sources.end() && source->line < lines.size();
    return edit::standard14_class(own_line ? lines[source->line].font_base_name
                                           : block.font_base_name);
  };
  // Character ranges of the stretches read so far, to refuse an overlap.
  std::vector<std::pair<std::size_t, std::size_t>> taken;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    if (!item.is_object()) {
      return std::unexpected(option_error_from_string(fmt::format("estilos: o trecho {} não é um objeto", i + 1)));
    }
    const std::optional<std::size_t> start = whole_number(item, "inicio");
    const std::optional<std::size_t> end = whole_number(item, "fim");
    if (!start || !end || *start >= *end || *end > characters) {
      return std::unexpected(option_error_from_string(
          fmt::format("estilos: o trecho {} tem de ir de inicio a fim dentro do texto ({} caracteres)", i + 1,
                      characters)));
    }
    for (std::size_t j = 0; j < taken.size(); ++j) {
      if (*start < taken[j].second && taken[j].first < *end) {
        return std::unexpected(
            option_error_from_string(fmt::format("estilos: os trechos {} e {} se sobrepõem", j + 1, i + 1)));
      }
    }
    taken.emplace_back(*start, *end);

    edit::StyleRange range;
    range.start = boundaries[*start];
    range.end = boundaries[*end];
    const std::optional<bool> bold = flag(item, "negrito");
    const std::optional<bool> italic = flag(item, "italico");
    if (bold || italic) {
      range.font_choice = edit::FontChoice{bold.value_or(block.bold), family_at(range.start),
                                           italic.value_or(block.italic)};
    }
    if (const Json* c = member(item, "cor"); c != nullptr && !c->is_null()) {
      auto colour = read_colour_option(item, Colour{});
      if (!colour) return std::unexpected(option_error_from_string("estilos: " + colour.error().message));
      range.fill_color = edit::Rgb{colour->r, colour->g, colour->b};
    }
    range.underline = flag(item, "sublinhado");
    // A stretch that sets nothing, or that holds only the line feed of a
    // carriage return, changes nothing.
    if (range.start == range.end || (!range.font_choice && !range.fill_color && !range.underline)) continue;
    ranges.push_back(std::move(range));
  }
  return ranges;
}

}  // namespace tolvanesk::motor
