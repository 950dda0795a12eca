/*
 * Reads typed values such as text, names, numbers, rectangles and file names out of PDF
 * dictionaries for inspection. A lookup usually goes through resolved_entry, which follows a
 * reference, then a type check, then decoding and trimming. A missing entry or one of the wrong
 * type gives null, nullopt or a default rather than an error. The budgeted readers lower a byte
 * counter passed by reference, so calls sharing one counter limit each other and their order
 * affects which texts still fit. Name trees are walked by one function that hands key and value
 * pairs to a callback.
 */
#include "render/inspect/inspection_context.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace varnosta::render {

using brenvik::ModelArray;

InspectionContext new_inspection_context(DocumentView& view) {
  InspectionContext context;
  context.view = &view;
  context.page_ids = view.page_ids();
  for (std::size_t i = 0; i < context.page_ids.size(); ++i) {
    // try_emplace keeps the first index when an id occurs twice: ids {7, 9, 7} map 7 to page index
    // 0, not 2.
    context.page_numbers.try_emplace(context.page_ids[i], i);
  }
  return context;
}

// The pointer must not be null, because it is dereferenced at once. Moving a unique_ptr leaves the
// object where it is, so the borrowed pointer set by the other overload stays valid once the
// context owns the view.
InspectionContext new_inspection_context(std::unique_ptr<DocumentView> view) {
  DocumentView& borrowed = *view;
  InspectionContext context = new_inspection_context(borrowed);
  context.owned = std::move(view);
  return context;
}

std::string trim_nul(std::string_view text) {
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return std::string(text);
}

// NULs go first because they may hide white space at the ends: NUL, space, "a", space, NUL becomes
// " a " and then "a".
std::string trim_text(std::string_view text) {
  const std::string nul_free = trim_nul(text);
  return std::string(base::trim_white_space(nul_free));
}

namespace {

// Callers must check is_text first: anything that is not a name is dereferenced as a string. Names
// are read as UTF-8, strings through the PDF text decoder.
std::string raw_text(const ModelObject& object) {
  if (const brenvik::ModelName* name = object.as_name()) return base::utf8_lossy(name->bytes);
  return pdf::decode_text_string(object.as_string()->bytes);
}

std::size_t raw_length(const ModelObject& object) {
  if (const brenvik::ModelName* name = object.as_name()) return name->bytes.size();
  return object.as_string()->bytes.size();
}

bool is_text(const ModelObject* object) {
  return object != nullptr && (object->as_name() != nullptr || object->as_string() != nullptr);
}

bool has_name(const ModelObject* object, std::string_view name) {
  const brenvik::ModelName* n = object ? object->as_name() : nullptr;
  return n != nullptr && n->bytes == name;
}

// Charges a read of `raw` stored bytes that decoded to `text`.
std::optional<std::string> charge(std::string text, std::size_t raw, std::uint64_t& budget) {
  // A successful read costs the larger of the stored and decoded sizes: with a budget of 100, 40
  // stored bytes that decode to 60 leave 40. If they decode to 150 the text is refused, but the 40
  // stored bytes are still charged, leaving 60.
  if (text.size() > budget) {
    budget -= std::min<std::uint64_t>(budget, raw);
    return std::nullopt;
  }
  budget -= std::min<std::uint64_t>(budget, std::max<std::uint64_t>(raw, text.size()));
  return text;
}

}  // namespace

std::optional<std::string> model_text_value(const ModelObject& object) {
  if (!is_text(&object)) return std::nullopt;
  return trim_text(raw_text(object));
}

// Turns "D:20240131093000Z" into "2024-01-31 09:30", dropping seconds and zone. Only digits are
// checked, not ranges, so month 13 passes through. Text with fewer than twelve leading digits,
// such as "D:20240131", comes back unchanged, prefix included.
std::string parse_pdf_date(std::string_view text) {
  std::string_view rest = text;
  while (rest.starts_with("D:")) rest.remove_prefix(2);
  const bool twelve_digits =
      rest.size() >= 12 && std::all_of(rest.begin(), rest.begin() + 12, [](char c) { return c >= '0' && c <= '9'; });
  // Byte 12 must start a character (or end the text).
  const bool boundary =
      rest.size() == 12 || (rest.size() > 12 && (static_cast<unsigned char>(rest[12]) & 0xC0) != 0x80);
  if (!twelve_digits || !boundary) return std::string(text);
  std::string out;
  out.append(rest.substr(0, 4)).append("-").append(rest.substr(4, 2)).append("-").append(rest.substr(6, 2));
  out.append(" ").append(rest.substr(8, 2)).append(":").append(rest.substr(10, 2));
  return out;
}

// If resolving fails, the stored value itself is returned, so a non-null result does not prove
// that a reference was followed. Callers still have to test the type.
const ModelObject* resolved_entry(InspectionContext& context, const ModelDictionary& dict, std::string_view key) {
  const ModelObject* value = dict.get(key);
  if (value == nullptr) return nullptr;
  auto resolved = context.source().resolve(*value);
  return resolved ? *resolved : value;
}

const ModelDictionary* dictionary_entry(InspectionContext& context, const ModelDictionary& dict,
                                        std::string_view key) {
  return DocumentView::dictionary_of(resolved_entry(context, dict, key));
}

std::optional<float> number_value(const ModelObject* object) {
  if (object == nullptr) return std::nullopt;
  // Integers above 2^24 may lose precision as a float: 16777217 becomes 16777216.
  if (const std::int64_t* i = object->as_integer()) return static_cast<float>(*i);
  if (const float* f = object->as_real()) return *f;
  return std::nullopt;
}

std::optional<std::string> read_text_entry(InspectionContext& context, const ModelDictionary& dict,
                                           std::string_view key) {
  const ModelObject* value = resolved_entry(context, dict, key);
  if (!is_text(value)) return std::nullopt;
  // Typewriter annotations keep their leading and trailing spaces, since only NULs are trimmed
  // there. Both paths report text without visible content as nullopt. The key is compared first,
  // so other keys skip the two extra lookups.
  const bool typewriter = key == "Contents" && has_name(resolved_entry(context, dict, "Subtype"), "FreeText") &&
                          has_name(resolved_entry(context, dict, "IT"), "FreeTextTypeWriter");
  if (typewriter) {
    std::string text = trim_nul(raw_text(*value));
    if (base::is_blank(text)) return std::nullopt;
    return text;
  }
  std::string text = trim_text(raw_text(*value));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> read_budgeted_text(InspectionContext& context, const ModelDictionary& dict,
                                              std::string_view key) {
  BudgetedText read = budgeted_text_entry(context, dict, key, context.text_budget);
  // An absent entry and an exhausted budget look the same to this caller. Use budgeted_text_entry
  // where the difference matters.
  if (read.kind != BudgetedText::Kind::Text) return std::nullopt;
  return std::move(read.text);
}

BudgetedText budgeted_text_entry(InspectionContext& context, const ModelDictionary& dict, std::string_view key,
                                 std::uint64_t& budget) {
  const ModelObject* value = resolved_entry(context, dict, key);
  if (!is_text(value)) return {};
  const std::size_t raw = raw_length(*value);
  // Oversized input is refused before decoding and leaves the budget as it was. Past this point
  // the stored bytes are charged even when the text trims to nothing, so ten spaces cost 10 and
  // yield the default result.
  if (raw > budget) return {BudgetedText::Kind::Limit, {}};
  auto text = charge(trim_text(raw_text(*value)), raw, budget);
  if (!text) return {BudgetedText::Kind::Limit, {}};
  if (text->empty()) return {};
  return {BudgetedText::Kind::Text, std::move(*text)};
}

// Unlike budgeted_text_entry, nothing is trimmed and an empty string is a valid result; nullopt
// means only that the budget was too small.
std::optional<std::string> budgeted_string_text(std::string_view bytes, std::uint64_t& budget) {
  if (bytes.size() > budget) return std::nullopt;
  return charge(pdf::decode_text_string(bytes), bytes.size(), budget);
}

std::optional<std::string> budgeted_name_text(std::string_view bytes, std::uint64_t& budget) {
  if (bytes.size() > budget) return std::nullopt;
  return charge(base::utf8_lossy(bytes), bytes.size(), budget);
}

std::optional<std::string> bounded_text_string(std::string_view bytes) {
  constexpr std::size_t limit = 4096;
  if (bytes.size() > limit) return std::nullopt;
  std::string text = pdf::decode_text_string(bytes);
  // The size is tested again because decoding can lengthen text: a two-byte UTF-16 unit may need
  // three bytes in UTF-8. Exactly 4096 bytes is still accepted.
  if (text.size() > limit) return std::nullopt;
  return text;
}

std::optional<std::string> name_as_string(InspectionContext& context, const ModelDictionary& dict,
                                          std::string_view key) {
  const ModelObject* value = resolved_entry(context, dict, key);
  const brenvik::ModelName* name = value ? value->as_name() : nullptr;
  if (name == nullptr) return std::nullopt;
  return base::utf8_lossy(name->bytes);
}

namespace {

std::optional<std::string> bounded_text_value(InspectionContext& context, const ModelDictionary& dict,
                                              std::string_view key) {
  const ModelObject* value = resolved_entry(context, dict, key);
  const brenvik::ModelString* s = value ? value->as_string() : nullptr;
  if (s == nullptr) return std::nullopt;
  return bounded_text_string(s->bytes);
}

}  // namespace

// The F entry may be a string or a nested dictionary, and either level may mark itself as a URL,
// in which case there is no file name to report. In a dictionary UF is preferred; F is used when
// UF is missing, not a string or over the size limit.
std::optional<std::string> file_spec_name(InspectionContext& context, const ModelDictionary& dict) {
  if (has_name(resolved_entry(context, dict, "FS"), "URL")) return std::nullopt;
  const ModelObject* spec = resolved_entry(context, dict, "F");
  if (spec == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (const brenvik::ModelString* s = spec->as_string()) {
    name = bounded_text_string(s->bytes);
  } else if (const ModelDictionary* d = DocumentView::dictionary_of(spec)) {
    if (has_name(resolved_entry(context, *d, "FS"), "URL")) return std::nullopt;
    name = bounded_text_value(context, *d, "UF");
    if (!name) name = bounded_text_value(context, *d, "F");
  }
  if (name && name->empty()) return std::nullopt;
  return name;
}

// nullopt means the entry is absent or not a boolean, which callers can tell apart from an
// explicit false.
std::optional<bool> read_new_window(InspectionContext& context, const ModelDictionary& dict) {
  const ModelObject* value = resolved_entry(context, dict, "NewWindow");
  const bool* b = value ? value->as_boolean() : nullptr;
  if (b == nullptr) return std::nullopt;
  return *b;
}

std::array<float, 4> read_rect(const ModelObject& object) {
  const ModelArray* items = object.as_array();
  if (items == nullptr || items->size() != 4) return {0, 0, 0, 0};
  std::array<float, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) n[i] = number_value(&(*items)[i]).value_or(0);
  // Corners may be stored in either order, so they are sorted: 100, 200, 50, 20 becomes {50, 20,
  // 100, 200}. An item that is not a number has already become 0.
  return {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// The callback gets keys and values as stored, possibly still references, with a node's own names
// coming before those of its kids. Damaged or repeated parts are skipped and the walk goes on.
// Node pointers are held across later resolve calls, so they must stay valid meanwhile.
void walk_name_tree(InspectionContext& context, const ModelDictionary& root,
                    const std::function<void(const ModelObject& key, const ModelObject& value)>& pair) {
  constexpr std::uint32_t depth_limit = 32;
  std::set<const ModelDictionary*> visited;
  // /Names and /Kids array objects already read: nodes sharing one array
  // read it once.
  std::set<ObjectId> arrays_read;
  struct Frame {
    const ModelDictionary* node;
    std::uint32_t depth;
  };
  // Depth first, in order: a stack whose kids are pushed last-first.
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    // The root is depth 0, so nodes down to depth 32 are read. The visited set ends cycles and
    // stops a node with several parents from reporting its names twice.
    if (frame.depth > depth_limit || !visited.insert(frame.node).second) continue;
    const auto shared_once = [&](std::string_view key) -> const ModelArray* {
      const ModelObject* value = frame.node->get(key);
      if (value == nullptr) return nullptr;
      if (const ObjectId* id = value->as_reference()) {
        if (!arrays_read.insert(*id).second) return nullptr;
      }
      auto resolved = context.source().resolve(*value);
      return resolved ? (*resolved)->as_array() : nullptr;
    };
    if (const ModelArray* names = shared_once("Names")) {
      // The bound drops a last key that has no value: five items give two pairs.
      for (std::size_t i = 0; i + 1 < names->size(); i += 2) pair((*names)[i], (*names)[i + 1]);
    }
    if (const ModelArray* kids = shared_once("Kids")) {
      for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
        auto kid = context.source().resolve(*it);
        if (!kid) continue;
        if (const ModelDictionary* d = DocumentView::dictionary_of(*kid)) stack.push_back({d, frame.depth + 1});
      }
    }
  }
}

std::vector<std::pair<std::string, ModelObject>> name_tree_entries(InspectionContext& context,
                                                                   const ModelDictionary& root,
                                                                   std::uint64_t& budget) {
  std::vector<std::pair<std::string, ModelObject>> out;
  walk_name_tree(context, root, [&](const ModelObject& key_object, const ModelObject& value) {
    auto key = context.source().resolve(key_object);
    const brenvik::ModelString* s = key ? (*key)->as_string() : nullptr;
    std::string key_text;
    // A key that is not a string yields an entry with empty text and costs nothing. A key that
    // exceeds the budget drops just that entry, so a shorter key later in the tree may still fit.
    if (s != nullptr) {
      auto text = budgeted_string_text(s->bytes, budget);
      if (!text) return;
      key_text = std::move(*text);
    }
    out.emplace_back(std::move(key_text), value);
  });
  return out;
}

}  // namespace varnosta::render
