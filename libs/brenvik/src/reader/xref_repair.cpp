#include "brenvik/model_parser.hpp"
#include "brenvik/model_reader.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace brenvik {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// TAB, LF, CR and SPACE (form feed and NUL do not count).
bool is_header_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// TAB, LF, FF, CR and SPACE.
bool is_scan_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// A run of 1 to `most` digits as T; a longer run or a value that does not
// fit gives nothing.
template <class T>
std::optional<T> take_digits(std::string_view& bytes, std::size_t most) {
  std::size_t n = 0;
  while (n < bytes.size() && is_digit(bytes[n])) {
    if (++n > most) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < n; ++k) value = value * 10 + static_cast<std::uint64_t>(bytes[k] - '0');
  if (value > std::numeric_limits<T>::max()) return std::nullopt;
  bytes.remove_prefix(n);
  return static_cast<T>(value);
}

bool skip_header_space(std::string_view& bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && is_header_space(bytes[n])) ++n;
  bytes.remove_prefix(n);
  return n > 0;
}

// The positions of the last "obj" and the last "/Length" seen so far, kept
// by a cursor that only moves forward, so that every byte is looked at once
// however often the scan asks.
class TokenTracker {
 public:
  explicit TokenTracker(std::string_view buffer) : buffer_(buffer) {}

  void advance_to(std::size_t end) {
    for (; cursor_ < end; ++cursor_) {
      const char c = buffer_[cursor_];
      if (c == 'o' && buffer_.compare(cursor_, 3, "obj") == 0) {
        last_obj_ = cursor_;
      } else if (c == '/' && buffer_.compare(cursor_, 7, "/Length") == 0) {
        last_length_ = cursor_;
      }
    }
  }
  std::optional<std::size_t> last_obj() const { return last_obj_; }
  std::optional<std::size_t> last_length() const { return last_length_; }

 private:
  std::string_view buffer_;
  std::size_t cursor_ = 0;
  std::optional<std::size_t> last_obj_;
  std::optional<std::size_t> last_length_;
};

// The length written directly after the last /Length of the object whose
// "stream" keyword stands at `keyword`.
std::optional<std::uint64_t> direct_length(std::string_view buffer, std::size_t keyword,
                                           TokenTracker& tracker) {
  // Every "obj" or "/Length" that starts before the keyword also ends before
  // it, since "stream" shares no letter with their last bytes.
  tracker.advance_to(keyword);
  const auto obj = tracker.last_obj();
  if (!obj) return std::nullopt;
  const std::size_t obj_end = *obj + 3;
  if (keyword < obj_end || keyword - obj_end < 7) return std::nullopt;
  const auto length = tracker.last_length();
  if (!length || *length < obj_end) return std::nullopt;
  std::size_t p = *length + 7;
  while (p < keyword && !is_digit(buffer[p])) ++p;
  std::string_view digits = buffer.substr(p, keyword - p);
  const std::size_t before = digits.size();
  const auto value = take_digits<std::uint64_t>(digits, 10);
  if (!value) return std::nullopt;
  p += before - digits.size();
  while (p < keyword && is_scan_space(buffer[p])) ++p;
  if (p >= keyword || (buffer[p] != '/' && buffer[p] != '>')) return std::nullopt;
  return value;
}

// The start of the last occurrence of `needle` in `haystack`, by one pass
// backwards over the bytes.
std::size_t last_occurrence(std::string_view haystack, std::string_view needle) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  for (std::size_t p = haystack.size() - needle.size() + 1; p-- > 0;) {
    if (haystack[p] == needle[0] && haystack.compare(p, needle.size(), needle) == 0) return p;
  }
  return std::string_view::npos;
}

struct ScanEntry {
  std::uint32_t offset = 0;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
};

std::vector<ScanEntry> scan_headers(std::string_view buffer) {
  const std::size_t length = buffer.size();
  std::vector<ScanEntry> entries;
  TokenTracker tracker(buffer);
  // Searches for "endstream" from a position at or after this one find
  // nothing: the file holds none past it.
  std::size_t no_endstream_from = std::string_view::npos;
  bool line_start = true;
  std::size_t i = 0;
  while (i < length) {
    const char c = buffer[i];
    if (c == 's' && buffer.compare(i, 6, "stream") == 0 &&
        (i < 3 || buffer.compare(i - 3, 3, "end") != 0) && i + 6 < length &&
        (buffer[i + 6] == '\r' || buffer[i + 6] == '\n')) {
      const std::size_t after = i + 6;
      if (length - after >= 9 && after < no_endstream_from) {
        const std::size_t end = buffer.find("endstream", after);
        if (end != std::string_view::npos) {
          i = end + 9;
          line_start = false;
          continue;
        }
        no_endstream_from = after;
      }
      if (const auto n = direct_length(buffer, i, tracker)) {
        const std::size_t data =
            after + ((buffer[after] == '\r' && after + 1 < length && buffer[after + 1] == '\n') ? 2 : 1);
        if (*n <= length - std::min(data, length) && data <= length) {
          i = data + static_cast<std::size_t>(*n);
          line_start = false;
          continue;
        }
      }
    }
    if (line_start && is_digit(c)) {
      if (const auto header = model_parse_object_header(buffer.substr(i))) {
        if (header->number <= model_rebuild_max_number) {
          if (entries.size() >= model_rebuild_max_entries) break;
          entries.push_back({static_cast<std::uint32_t>(i), header->number, header->generation});
        }
      }
    }
    if (c == '\n' || c == '\r') {
      line_start = true;
    } else if (c != '\t' && c != ' ') {
      line_start = false;
    }
    ++i;
  }
  return entries;
}

// How well a candidate's /Root holds: a Reference to an object the scan did
// not find (one stored in an object stream), a Reference into the rebuilt
// table, or one that names a catalog there.
enum class RootRank : std::uint8_t { Elsewhere, InTable, Catalog };

// A trailer candidate and the rank of its /Root. At most one is kept.
struct Candidate {
  ModelDictionary dictionary;
  std::size_t position = 0;
  RootRank rank = RootRank::Elsewhere;
};

// Catalog checks by /Root identity: each identity is read once.
class CatalogChecks {
 public:
  CatalogChecks(const ModelXref& table, const ModelLoader& loader) : table_(table), loader_(loader) {}

  // Nothing when /Root is no Reference.
  std::optional<RootRank> rank(const ModelDictionary& candidate) {
    const ModelObject* root = candidate.get("Root");
    const ObjectId* id = root ? root->as_reference() : nullptr;
    if (!id) return std::nullopt;
    const auto entry = table_.entries.find(id->number);
    if (entry == table_.entries.end()) return RootRank::Elsewhere;
    const auto* in_use = std::get_if<ModelXrefInUse>(&entry->second);
    if (!in_use || in_use->generation != id->generation) return RootRank::Elsewhere;
    const auto known = results_.find(*id);
    const bool catalog = known != results_.end() ? known->second : model_catalog_check(table_, loader_, candidate);
    results_.emplace(*id, catalog);
    return catalog ? RootRank::Catalog : RootRank::InTable;
  }

 private:
  const ModelXref& table_;
  const ModelLoader& loader_;
  std::map<ObjectId, bool> results_;
};

}  // namespace

std::optional<ObjectId> model_parse_object_header(std::string_view bytes) {
  const auto number = take_digits<std::uint32_t>(bytes, 10);
  if (!number || !skip_header_space(bytes)) return std::nullopt;
  const auto generation = take_digits<std::uint16_t>(bytes, 5);
  if (!generation || !skip_header_space(bytes)) return std::nullopt;
  if (!bytes.starts_with("obj")) return std::nullopt;
  if (bytes.size() > 3 && (is_digit(bytes[3]) || is_letter(bytes[3]))) return std::nullopt;
  return ObjectId{*number, *generation};
}

bool model_catalog_check(const ModelXref& table, const ModelLoader& loader,
                         const ModelDictionary& candidate) {
  const ModelObject* root = candidate.get("Root");
  const ObjectId* id = root ? root->as_reference() : nullptr;
  if (!id) return false;
  const auto entry = table.entries.find(id->number);
  if (entry == table.entries.end()) return false;
  const auto* in_use = std::get_if<ModelXrefInUse>(&entry->second);
  if (!in_use || in_use->generation != id->generation) return false;
  ObjectIdSet loading;
  auto read = model_parse_indirect_object(loader.buffer, in_use->offset, std::nullopt, loader,
                                          loading, std::nullopt);
  if (!read) return false;
  const ModelDictionary* catalog = read->second.as_dictionary();
  if (!catalog) return false;
  return model_dict_has_type(*catalog, "Catalog") || catalog->get("Pages") != nullptr;
}

std::optional<ModelXrefSection> model_rebuild_xref(const ModelLoader& loader) {
  const std::string_view buffer = model_chars(loader.buffer);
  const std::size_t length = buffer.size();
  const std::vector<ScanEntry> found = scan_headers(buffer);
  if (found.empty()) return std::nullopt;

  ModelXrefSection result;
  result.xref.kind = ModelXrefKind::Table;
  std::uint32_t largest = 0;
  for (const ScanEntry& e : found) {
    result.xref.entries[e.number] = ModelXrefInUse{e.offset, e.generation};
    largest = std::max(largest, e.number);
  }
  result.xref.size = largest + 1;

  CatalogChecks checks(result.xref, loader);
  std::optional<Candidate> candidate;

  // The newest trailers, at most 16 keywords.
  std::size_t end = length;
  for (int k = 0; k < 16; ++k) {
    const std::size_t p = last_occurrence(buffer.substr(0, end), "trailer");
    if (p == std::string_view::npos) break;
    end = p;
    std::size_t q = p + 7;
    while (q < length && is_scan_space(buffer[q])) ++q;
    if (q >= length) continue;
    ModelParseContext context;
    auto dictionary = model_parse_dictionary(buffer.substr(q), context);
    if (!dictionary) continue;
    const auto rank = checks.rank(dictionary->value);
    if (!rank) continue;
    if (!candidate || *rank > candidate->rank) candidate = Candidate{std::move(dictionary->value), p, *rank};
    if (*rank == RootRank::Catalog) break;
  }

  // Cross-reference stream dictionaries at the table's offsets. A parse is
  // bounded by the next header found, so that an unterminated dictionary
  // costs no more than the bytes up to the next object.
  std::vector<std::size_t> xref_names;
  for (std::size_t p = buffer.find("/XRef"); p != std::string_view::npos; p = buffer.find("/XRef", p + 1)) {
    xref_names.push_back(p);
  }
  std::vector<std::size_t> header_offsets;
  header_offsets.reserve(found.size());
  for (const ScanEntry& e : found) header_offsets.push_back(e.offset);
  for (const auto& [number, entry] : result.xref.entries) {
    const std::size_t o = std::get<ModelXrefInUse>(entry).offset;
    if (candidate && candidate->rank == RootRank::Catalog && candidate->position >= o) continue;
    if (o > length || length - o < 2) continue;
    const std::size_t open = buffer.substr(o, std::min<std::size_t>(32, length - o)).find("<<");
    if (open == std::string_view::npos || open >= 31) continue;
    const std::size_t start = o + open;
    // "/XRef" within the 4096 bytes from "<<", looked up among the
    // occurrences found in one pass.
    const auto name = std::lower_bound(xref_names.begin(), xref_names.end(), start);
    if (name == xref_names.end() || *name + 5 > std::min(start + 4096, length)) continue;
    const auto next = std::upper_bound(header_offsets.begin(), header_offsets.end(), start);
    const std::size_t stop = next == header_offsets.end() ? length : *next;
    const std::string_view bounded = buffer.substr(start, stop - start);
    // A dictionary that parses ends in ">>" within its bound.
    if (bounded.find(">>", 2) == std::string_view::npos) continue;
    ModelParseContext context;
    auto dictionary = model_parse_dictionary(bounded, context);
    if (!dictionary || !model_dict_has_type(dictionary->value, "XRef")) continue;
    const auto rank = checks.rank(dictionary->value);
    if (!rank) continue;
    const bool take = !candidate || *rank > candidate->rank ||
                      (*rank == candidate->rank && o > candidate->position);
    if (take) candidate = Candidate{std::move(dictionary->value), o, *rank};
  }

  // Without a candidate the trailer stays empty: the loader takes the
  // catalog from the objects it reads, object streams' members included.
  if (candidate) result.trailer = std::move(candidate->dictionary);
  return result;
}

}  // namespace brenvik
