// dividir-pdf: the document sent cut into new documents, by page ranges,
// every so many pages, or where its first-level bookmarks lead; each part
// keeps the bookmarks, page labels, links and form fields of its pages.
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/partes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace tolvanesk::motor {

namespace {

// Each entry of the list becomes one part, in the order the ranges were sent, with an empty title.
// Ranges are not compared with each other here, so a page may fall in two parts or in none.
MotorResult<std::vector<DocumentPart>> by_ranges(const Json& options, std::uint32_t page_count) {
  const Json* ranges = member(options, "intervalos");
  if (ranges == nullptr || !ranges->is_array() || ranges->empty()) {
    return std::unexpected(option_error("intervalos: uma lista de intervalos, cada um uma lista de páginas"));
  }
  // Checked before the loop, so an oversized list is refused before its page lists are read.
  if (ranges->size() > max_parts) {
    return std::unexpected(option_error_from_string(fmt::format("intervalos: no máximo {}", max_parts)));
  }
  std::vector<DocumentPart> parts;
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    const std::string key = fmt::format("intervalos[{}]", i);
    const Json& range = (*ranges)[i];
    if (!range.is_array()) {
      return std::unexpected(option_error_from_string(fmt::format("{}: {} não é uma lista de páginas", key, json_text(range))));
    }
    // The range is wrapped in an object under its own key, because `page_list_option` looks an
    // option up by name: the second range is read as the option "intervalos[1]".
    auto pages = page_list_option(Json{{key, range}}, key, page_count);
    if (!pages) return std::unexpected(std::move(pages.error()));
    // A part keeps the document's page order whatever order its range was written in: pages sent
    // as 5, 2, 3 come out as 2, 3, 5.
    std::sort(pages->begin(), pages->end());
    parts.push_back({std::move(*pages), {}});
  }
  return parts;
}

MotorResult<std::vector<DocumentPart>> every(const Json& options, std::uint32_t page_count) {
  const Json* n = member(options, "aCada");
  if (n == nullptr || !is_whole_number(*n) || n->get<std::uint64_t>() < 1) {
    return std::unexpected(option_error("aCada: um número inteiro de páginas, de 1 em diante"));
  }
  const std::uint64_t size = n->get<std::uint64_t>();
  // Past this check the size is below the page count, so there are at least two parts and the sum
  // below cannot wrap in 64 bits. An empty document also stops here, as any size from 1 up exceeds
  // 0.
  if (size >= page_count) {
    return std::unexpected(motor_error(MotorErrorKind::Nada,
                                       fmt::format("o documento tem {} página{}: com {} por parte ele fica inteiro",
                                                   page_count, page_count == 1 ? "" : "s", size)));
  }
  // Division rounded up: 10 pages by 3 give (10 + 3 - 1) / 3 = 4 parts, of 3, 3, 3 and 1 pages.
  const std::uint64_t count = (page_count + size - 1) / size;
  if (count > max_parts) {
    return std::unexpected(option_error_from_string(fmt::format(
        "aCada: com {} página{} por parte seriam {} documentos, e o máximo é {}", size, size == 1 ? "" : "s", count,
        max_parts)));
  }
  std::vector<DocumentPart> parts;
  for (std::uint64_t first = 0; first < page_count; first += size) {
    DocumentPart part;
    // The smaller bound cuts the last part short at the document's end.
    for (std::uint64_t p = first; p < std::min<std::uint64_t>(first + size, page_count); ++p) {
      part.pages.push_back(static_cast<std::uint32_t>(p));
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

// Cuts the document at the pages the bookmarks lead to, each part running up to the next cut. In
// 10 pages, starts at 3 and 7 (counted from 0) give 0-2 untitled, then 3-6 and 7-9 with their
// bookmarks' titles.
MotorResult<std::vector<DocumentPart>> at_bookmarks(std::uint32_t page_count, const std::vector<BookmarkStart>& starts) {
  // The first bookmark that leads to a page names the part starting there.
  std::map<std::uint32_t, std::string> cuts;
  for (const BookmarkStart& s : starts) {
    // `emplace` leaves an existing entry alone, which keeps the first title, and the map's order
    // sorts bookmarks that are out of page order.
    if (s.page < page_count) cuts.emplace(s.page, s.title);
  }
  if (cuts.empty()) {
    return std::unexpected(
        motor_error(MotorErrorKind::Nada, "o PDF não tem marcadores no primeiro nível que levem a uma página"));
  }
  // Pages ahead of the first bookmark would otherwise belong to no part.
  if (!cuts.contains(0)) cuts.emplace(0, std::string());
  if (cuts.size() < 2) {
    return std::unexpected(motor_error(MotorErrorKind::Nada,
                                       "os marcadores do primeiro nível levam todos à primeira página: não há o que "
                                       "dividir"));
  }
  // Counted after page 0 is added, so the untitled front part counts towards the limit.
  if (cuts.size() > max_parts) {
    return std::unexpected(motor_error(
        MotorErrorKind::Nada,
        fmt::format("os marcadores do primeiro nível fariam {} documentos, e o máximo é {}", cuts.size(), max_parts)));
  }
  std::vector<DocumentPart> parts;
  for (auto it = cuts.begin(); it != cuts.end(); ++it) {
    const auto next = std::next(it);
    const std::uint32_t end = next == cuts.end() ? page_count : next->first;
    DocumentPart part;
    part.title = it->second;
    for (std::uint32_t p = it->first; p < end; ++p) part.pages.push_back(p);
    parts.push_back(std::move(part));
  }
  return parts;
}

// Only the outline's top entries are visited, without descending into their children. Entries
// without a page are skipped.
std::vector<BookmarkStart> first_level_bookmarks(const varnosta::engine::SessionDocument& document) {
  std::vector<BookmarkStart> out;
  for (const auto& entry : document.report.outline) {
    // The bound comes before the cast, which would otherwise wrap a large page number to a low
    // one: 0x100000000 would become page 0.
    if (entry.page && *entry.page <= 0xFFFFFFFFu) out.push_back({static_cast<std::uint32_t>(*entry.page), entry.title});
  }
  return out;
}

}  // namespace

// Works from the page count and bookmark list alone, with no open document. `bookmarks` matters
// only in the "marcadores" mode.
MotorResult<std::vector<DocumentPart>> dividir_plan(const Json& options, std::uint32_t page_count,
                                                    const std::vector<BookmarkStart>& bookmarks) {
  const std::string mode = string_option(options, "modo");
  if (mode == "intervalos") return by_ranges(options, page_count);
  if (mode == "a-cada") return every(options, page_count);
  if (mode == "marcadores") return at_bookmarks(page_count, bookmarks);
  return std::unexpected(option_error("modo: intervalos, a-cada ou marcadores"));
}

MotorResult<MotorOutput> op_dividir_pdf(const MotorRequest& request) {
  const Json& options = request.options;
  const std::string mode = string_option(options, "modo");
  // The same modes `dividir_plan` accepts, tested here first so that an unknown one is refused
  // before the document is opened. A new mode has to be added in both places.
  if (mode != "intervalos" && mode != "a-cada" && mode != "marcadores") {
    return std::unexpected(option_error("modo: intervalos, a-cada ou marcadores"));
  }
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto parts = dividir_plan(options, document_page_count(**doc), first_level_bookmarks(**doc));
  if (!parts) return std::unexpected(std::move(parts.error()));
  return answer_parts(*opened, *parts, Json{{"modo", mode}});
}

}  // namespace tolvanesk::motor
