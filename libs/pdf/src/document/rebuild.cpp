// Rebuilding a document's cross-reference data from the object headers in
// its file, when its own data cannot be read or leads nowhere.
#include "document/rebuild.hpp"

#include "base/checked.hpp"
#include "document/caches.hpp"
#include "document/document_shared.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace varnosta::pdf {
namespace {

constexpr std::array<std::string_view, 8> chain_only_keys = {
    "Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"};

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

bool all_digits(std::span<const std::uint8_t> token) {
  if (token.empty()) return false;
  return std::all_of(token.begin(), token.end(), is_digit);
}

// The decimal value of a digit run, when it fits in T.
template <typename T>
std::optional<T> decimal(std::span<const std::uint8_t> digits) {
  T value = 0;
  for (std::uint8_t d : digits) {
    auto next = base::checked_mul<T>(value, 10);
    if (next) next = base::checked_add<T>(*next, static_cast<T>(d - '0'));
    if (!next) return std::nullopt;
    value = *next;
  }
  return value;
}

struct Candidate {
  std::uint8_t grade = 0;
  std::uint64_t position = 0;
  CosDictionary trailer;
};

void consider(std::optional<Candidate>& best, Candidate candidate) {
  if (candidate.grade == 2) return;
  if (!best || std::pair(candidate.grade, candidate.position) >
                   std::pair(best->grade, best->position)) {
    best = std::move(candidate);
  }
}

}  // namespace

std::vector<ObjectHeader> scan_object_headers(std::span<const std::uint8_t> bytes) {
  std::vector<ObjectHeader> headers;
  std::uint64_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b = bytes[i];
    if (!is_digit(b) || (i > 0 && !is_pdf_whitespace(bytes[i - 1]) && bytes[i - 1] != '>')) {
      ++i;
      continue;
    }
    CosLexer lexer(bytes, i);
    auto first = lex_take_while(lexer);
    if (!all_digits(first)) {
      ++i;
      continue;
    }
    skip_whitespace_and_comments(lexer);
    auto second = lex_take_while(lexer);
    if (!all_digits(second) || !lex_keyword(lexer, "obj")) {
      ++i;
      continue;
    }
    auto number = decimal<std::uint32_t>(first);
    if (number) {
      headers.push_back(
          ObjectHeader{i, *number, decimal<std::uint16_t>(second).value_or(0), lexer.pos});
    }
    i = lexer.pos;
  }
  return headers;
}

namespace detail {

std::uint8_t verify_catalog(const CosDocument& document, const CosDictionary& trailer) {
  auto root = dict_get_reference(trailer, "Root");
  if (!root) return 2;
  auto object = get_object_by_id(document, root->number, root->generation);
  if (!object) return 2;
  const CosDictionary* dict = (*object)->as_dictionary();
  if (dict == nullptr) return 2;
  auto type = dict_get_name(*dict, "Type");
  if ((type && *type == "Catalog") || dict->get("Pages") != nullptr) return 1;
  return 0;
}

PdfResult<void> rebuild_from_object_headers(CosDocument& document,
                                            std::vector<std::string>& notices) {
  std::span<const std::uint8_t> bytes = document.bytes();
  // 1. The one scan of the file, shared with the search for misplaced
  // objects, and every "/XRef".
  const HeaderScan& scan = document_header_scan(document);
  std::vector<std::uint64_t> xref_positions;
  for (std::uint64_t from = 0;;) {
    auto p = find_bytes(bytes, "/XRef", from, bytes.size());
    if (!p) break;
    xref_positions.push_back(*p);
    from = *p + 1;
  }

  // 2. The map: the last header of each number wins.
  XrefMap rebuilt;
  std::vector<std::uint32_t> scanned;
  std::vector<std::uint64_t> stream_candidates;
  scanned.reserve(scan.headers.size());
  for (const ObjectHeader& h : scan.headers) {
    rebuilt[h.number] = XrefInUse{h.offset, h.generation};
    scanned.push_back(h.number);
    auto it = std::lower_bound(xref_positions.begin(), xref_positions.end(), h.end);
    if (it != xref_positions.end() && *it + 5 <= h.end + 1024 && *it + 5 <= bytes.size()) {
      stream_candidates.push_back(h.offset);
    }
  }
  // 3.
  if (rebuilt.empty()) return std::unexpected(PdfError::syntax("no objects found", 0));

  // 4. The map in force; nothing loaded through the old data stays.
  auto install = [&](const XrefMap& map) {
    document.xref = std::make_shared<const XrefData>(
        XrefMapData{std::make_shared<const XrefMap>(map),
                    std::make_shared<const std::vector<std::string>>()});
    document.object_cache->clear();
  };
  install(rebuilt);
  {
    std::lock_guard lock(document.shared->unreadable_mutex);
    document.shared->unreadable = UnreadableObjects{};
  }

  // 5. Object streams: their members where no header stands.
  for (std::uint32_t n : scanned) {
    auto loaded = load_object(document, n);
    if (!loaded) continue;
    const CosStream* stream = (*loaded)->as_stream();
    if (stream == nullptr) continue;
    auto type = dict_get_name(stream->dict, "Type");
    if (!type || *type != "ObjStm") continue;
    auto members = load_object_stream(document, n);
    if (!members) continue;
    const auto& entries = (*members)->index.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i]) continue;
      std::uint32_t member = entries[i]->first;
      if (rebuilt.contains(member)) continue;
      rebuilt.emplace(member,
                      XrefCompressed{n, base::clamp_to<std::uint32_t>(static_cast<std::uint64_t>(i))});
    }
  }
  // 6.
  install(rebuilt);

  // 7. Trailer candidates. Each parse stops at the next object header or the
  // next "trailer", so a file full of unfinished trailers costs one pass.
  std::optional<Candidate> best;
  for (std::uint64_t from = 0;;) {
    auto p = find_bytes(bytes, "trailer", from, bytes.size());
    if (!p) break;
    from = *p + 7;
    std::uint64_t stop = std::min<std::uint64_t>(parse_stop_for(document, *p + 7), bytes.size());
    if (auto next = find_bytes(bytes, "trailer", *p + 7, bytes.size())) stop = std::min(stop, *next);
    CosLexer lexer(bytes.first(stop), *p + 7);
    auto object = parse_object(lexer, 0);
    if (!object) continue;
    const CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    consider(best, Candidate{verify_catalog(document, *dict), *p, *dict});
  }

  // 8. Cross-reference streams as trailer candidates.
  for (std::uint64_t offset : stream_candidates) {
    if (best && best->grade == 1 && best->position > offset) continue;
    auto parsed = parse_indirect_object(bytes, &document.source, offset, LengthResolver{},
                                        &document_endstreams(document),
                                        parse_stop_for(document, offset));
    if (!parsed) continue;
    const CosStream* stream = parsed->object.as_stream();
    if (stream == nullptr) continue;
    auto type = dict_get_name(stream->dict, "Type");
    if (!type || *type != "XRef") continue;
    consider(best, Candidate{verify_catalog(document, stream->dict), offset, stream->dict});
  }

  // 9. / 10. The trailer.
  if (best) {
    CosDictionary trailer = std::move(best->trailer);
    for (std::string_view key : chain_only_keys) dict_remove(trailer, key);
    document.trailer = std::move(trailer);
  } else {
    std::optional<std::uint32_t> catalog;
    for (const auto& [n, entry] : rebuilt) {
      if (std::holds_alternative<XrefFree>(entry)) continue;
      auto loaded = load_object(document, n);
      if (!loaded) continue;
      const CosDictionary* dict = (*loaded)->as_dictionary();
      if (dict == nullptr) continue;
      auto type = dict_get_name(*dict, "Type");
      if (type && *type == "Catalog") {
        catalog = n;
        break;
      }
    }
    if (!catalog) return std::unexpected(PdfError::syntax("no document catalog found", 0));
    CosDictionary trailer;
    dict_set(trailer, "Root", CosObject::reference(*catalog, object_generation(document, *catalog)));
    document.trailer = std::move(trailer);
  }

  // 11.
  document.xref_links = std::make_shared<const std::vector<ChainLink>>();
  notices.push_back(fmt::format("rebuilt cross-reference index from {} object headers",
                                rebuilt.size()));
  return {};
}

}  // namespace detail
}  // namespace varnosta::pdf
