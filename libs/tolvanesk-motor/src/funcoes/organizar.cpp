/*
 * Turns the JSON options of page operations into plain plans and page lists that hold page indices
 * from 0, checked against the page counts the caller passes. No PDF is opened here and no state is
 * kept between calls. A bad option comes back as a MotorResult error, worded for the user, so a
 * plan that is returned has passed its checks. Merging takes two steps: merge_parts pairs names
 * and ranges with the inputs without judging the ranges, and merge_part_pages then reads each
 * range once the page count of its source is known.
 */
#include "funcoes/organizar.hpp"

#include "funcoes/texto.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

MotorResult<std::vector<std::uint32_t>> inverter_pages(const Json& options, std::uint32_t page_count) {
  auto pages = page_list_option(options, "paginas", page_count);
  if (!pages) return pages;
  if (pages->size() < 2) {
    return std::unexpected(motor_error(MotorErrorKind::Nada, "uma página só não tem ordem para inverter"));
  }
  // The order in which the option listed the pages is dropped: a selection of 4, 1, 2 comes out as
  // 1, 2, 4.
  std::sort(pages->begin(), pages->end());
  return pages;
}

MotorResult<ReplacePlan> substituir_plan(const Json& options, std::uint32_t n, std::uint32_t m) {
  // Tested before page_list_option is called, so that a missing or null selection is refused here
  // with its own message.
  const Json* paginas = member(options, "paginas");
  if (paginas == nullptr || paginas->is_null()) {
    return std::unexpected(option_error("paginas: diga quais páginas trocar"));
  }
  ReplacePlan plan;
  auto targets = page_list_option(options, "paginas", n);
  if (!targets) return std::unexpected(targets.error());
  plan.targets = std::move(*targets);
  if (const Json* de = member(options, "de"); de != nullptr && !de->is_null()) {
    auto sources = page_list_option(options, "de", m);
    if (!sources) return std::unexpected(sources.error());
    plan.sources = std::move(*sources);
  } else {
    // Without "de" the other PDF is used from its first page on: three targets get sources 0, 1,
    // 2. Nothing limits these to m yet; the check below does.
    for (std::uint32_t i = 0; i < plan.targets.size(); ++i) plan.sources.push_back(i);
  }
  // Three targets against a PDF of two pages give sources 0, 1, 2; index 2 is not below 2, so the
  // plan is refused, and the message counts min(3, 2) = 2 pages.
  const bool all_in = std::all_of(plan.sources.begin(), plan.sources.end(), [m](std::uint32_t s) { return s < m; });
  if (plan.sources.size() != plan.targets.size() || !all_in) {
    return std::unexpected(option_error_from_string(
        fmt::format("são {} páginas para trocar e {} do outro PDF (que tem {})", plan.targets.size(),
                    std::min<std::size_t>(plan.sources.size(), m), m)));
  }
  plan.source_name = document_file_name(string_option(options, "nome_do_outro"));
  return plan;
}

MotorResult<LabelPlan> rotulos_plan(const Json& options, std::uint32_t n) {
  // At least 1, so the limits given to number_option do not cross when n is 0.
  const double top = std::max<double>(1, n);
  auto de = number_option(options, "de", 1, 1, top);
  if (!de) return std::unexpected(de.error());
  auto ate = number_option(options, "ate", n, 1, top);
  if (!ate) return std::unexpected(ate.error());
  const auto first = static_cast<std::uint32_t>(std::trunc(*de));
  const auto last = static_cast<std::uint32_t>(std::trunc(*ate));
  if (last < first) return std::unexpected(option_error("a última página vem antes da primeira"));
  LabelPlan plan;
  // Needs the lower limit of 1 asked for above: a 0 would wrap round to the largest uint32.
  // Fractions are already cut, so 2.9 means page 2, index 1.
  plan.first = first - 1;
  plan.last = last - 1;
  const std::string style = string_option(options, "estilo");
  if (style.empty() || style == "1") {
    plan.style = 0;
  } else if (style == "I") {
    plan.style = 1;
  } else if (style == "i") {
    plan.style = 2;
  } else if (style == "A") {
    plan.style = 3;
  } else if (style == "a") {
    plan.style = 4;
  } else if (style == "nenhum") {
    plan.style = 5;
  } else {
    return std::unexpected(option_error_from_string(fmt::format("estilo: {} (1, I, i, A, a ou nenhum)", json_text(Json(style)))));
  }
  const std::string prefix = string_option(options, "prefixo");
  std::size_t kept = 0;
  // Keeps at most 60 characters, not bytes: decoding moves pos past one character, whose source
  // bytes are then copied as they stand. Control characters are skipped and do not use up the
  // count.
  for (std::size_t pos = 0; pos < prefix.size() && kept < 60;) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(prefix, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    plan.prefix.append(prefix, at, pos - at);
    ++kept;
  }
  auto inicio = number_option(options, "inicio", 1, 1, 1000000);
  if (!inicio) return std::unexpected(inicio.error());
  plan.start = static_cast<std::uint32_t>(std::trunc(*inicio));
  return plan;
}

MotorResult<BoxPlan> caixa_plan(const Json& options, std::uint32_t page_count) {
  BoxPlan plan;
  auto pages = page_list_option(options, "paginas", page_count);
  if (!pages) return std::unexpected(pages.error());
  plan.pages = std::move(*pages);
  const std::string name = string_option(options, "caixa");
  if (name.empty() || name == "corte") {
    plan.box = 1;
  } else if (name == "midia") {
    plan.box = 0;
  } else if (name == "sangria") {
    plan.box = 2;
  } else if (name == "refile") {
    plan.box = 3;
  } else if (name == "arte") {
    plan.box = 4;
  } else {
    return std::unexpected(option_error_from_string(
        fmt::format("caixa: {} (corte, midia, sangria, refile ou arte)", json_text(Json(name)))));
  }
  const Json* remover = member(options, "remover");
  // Only a boolean true removes the box; it returns before "margens" is read, so margins are not
  // required then.
  if (remover != nullptr && remover->is_boolean() && remover->get<bool>()) {
    plan.mode = 0;
    return plan;
  }
  const Json* margens = member(options, "margens");
  std::vector<double> numbers;
  if (margens != nullptr && margens->is_array()) {
    for (const Json& e : *margens) {
      // Entries that are not numbers drop out before the count, so [10, "x", 5, 5] leaves three
      // and is refused.
      if (e.is_number()) numbers.push_back(e.get<double>());
    }
  }
  const bool ok = margens != nullptr && margens->is_array() && numbers.size() == 4 &&
                  std::all_of(numbers.begin(), numbers.end(), [](double d) { return std::isfinite(d) && d >= 0; });
  if (!ok) return std::unexpected(option_error("margens: 4 números, em pontos (esquerda, baixo, direita, cima)"));
  if (std::all_of(numbers.begin(), numbers.end(), [](double d) { return d == 0; })) {
    return std::unexpected(motor_error(MotorErrorKind::Nada, "as quatro margens estão em zero: não há o que cortar"));
  }
  // Negative zero passes the d >= 0 test; this stores it as plain 0.0.
  for (std::size_t i = 0; i < 4; ++i) plan.margins[i] = numbers[i] == 0 ? 0.0 : numbers[i];
  plan.mode = 2;
  return plan;
}

// Never fails: an entry that is missing or not a string falls back for that input alone. With one
// name for three inputs, the others become documento-2.pdf and documento-3.pdf.
std::vector<MergePart> merge_parts(const Json& options, std::size_t inputs) {
  const Json* nomes = member(options, "nomes");
  const Json* intervalos = member(options, "intervalos");
  std::vector<MergePart> parts;
  parts.reserve(inputs);
  for (std::size_t i = 0; i < inputs; ++i) {
    MergePart p;
    if (nomes != nullptr && nomes->is_array() && i < nomes->size() && (*nomes)[i].is_string()) {
      p.name = document_file_name((*nomes)[i].get_ref<const std::string&>());
    } else {
      p.name = fmt::format("documento-{}.pdf", i + 1);
    }
    if (intervalos != nullptr && intervalos->is_array() && i < intervalos->size() && (*intervalos)[i].is_string()) {
      const std::string_view t = trim_white_space((*intervalos)[i].get_ref<const std::string&>());
      // A blank range stays absent, which merge_part_pages takes as the whole document.
      if (!t.empty()) p.range = std::string(t);
    }
    parts.push_back(std::move(p));
  }
  return parts;
}

MotorResult<std::vector<std::uint32_t>> merge_part_pages(const MergePart& part, std::uint32_t page_count) {
  std::vector<std::uint32_t> all;
  if (!part.range) {
    for (std::uint32_t i = 0; i < page_count; ++i) all.push_back(i);
    return all;
  }
  auto pages = parse_page_ranges(*part.range, page_count);
  if (!pages) {
    // The parser's own error kind is replaced by Edicao; only its text is kept, after the part's
    // name.
    return std::unexpected(motor_error(MotorErrorKind::Edicao, fmt::format("{}: {}", part.name, pages.error().text())));
  }
  return std::move(*pages);
}

Json field_name_changes_json(const std::vector<std::pair<std::string, std::string>>& changes) {
  // Starts as an array, so that no changes give [] and not null.
  Json out = Json::array();
  for (const auto& [from, to] : changes) out.push_back(Json::array({from, to}));
  return out;
}

}  // namespace tolvanesk::motor
