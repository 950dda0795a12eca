#pragma once

// Patterns after redaction. A pattern named by a page's resources paints
// wherever the content uses it, so it could still show text or images that
// the marks removed. The page pass drops the patterns that only removed
// content painted; the checks then make sure that no pattern the redacted
// pages (or the page tree above them) can reach carries text or images, and
// that each can be read completely within fixed budgets.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/annotations.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {

// Why an inspection stops.
enum class PatternRefusal : std::uint8_t {
  CarriesContent = 0,
  Unreadable = 1,
  OverBudget = 2,
  // A font of the resources is missing, null or no dictionary: nothing
  // tells where the text written with it stands, so no mark can be proved
  // to cover it.
  UnreadableFont = 3,
};

std::string_view pattern_refusal_text(PatternRefusal refusal);

inline constexpr std::uint64_t pattern_work_steps = 16384;
inline constexpr std::uint64_t pattern_decoded_bytes = 8388608;
inline constexpr std::uint64_t pattern_stream_bytes = 1048576;
inline constexpr std::uint32_t pattern_max_depth = 512;

struct PatternKey {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  bool inside = false;
  friend bool operator==(const PatternKey&, const PatternKey&) = default;
};

struct PatternKeyHash {
  std::size_t operator()(const PatternKey& key) const noexcept;
  pdf::CosObjectIdHash ids;
};

// The state of one inspection (a page with its annotations, one page-tree
// Resources value, or the removed patterns).
struct PatternInspection {
  std::unordered_set<PatternKey, PatternKeyHash> done;
  std::unordered_set<PatternKey, PatternKeyHash> in_progress;
  std::uint64_t work = pattern_work_steps;
  std::uint64_t decoded = pattern_decoded_bytes;
};

// Continue (nothing) or the refusal that ends the inspection.
using PatternStep = std::optional<PatternRefusal>;

PatternInspection new_pattern_inspection();

// The value with references followed by object number (a copy); absent
// gives Null. A load error is Unreadable; the 512th dereference OverBudget.
std::expected<pdf::CosObject, PatternRefusal> resolve_for_inspection(const pdf::CosDocument& document,
                                                                     const pdf::CosObject* value);
// A form's Subtype must be Form, without Subtype2 or Ref.
PatternStep check_form_xobject(const pdf::CosDocument& document, const pdf::CosDictionary& form);
// A property list holding ActualText, Alt or E carries text.
PatternStep check_property_list(const pdf::CosDocument& document, const pdf::CosDictionary& properties);
// The content of one pattern or form stream met inside a pattern: decoded
// under the limits, then every operator judged by an allow-list.
PatternStep inspect_pattern_content(PatternInspection& inspection, const pdf::CosDocument& document,
                                    const pdf::CosStream& stream);

PatternStep inspect_pattern_value(PatternInspection& inspection, const pdf::CosDocument& document,
                                  const pdf::CosObject& value, bool inside, std::uint32_t depth);
PatternStep inspect_pattern_dictionary(PatternInspection& inspection, const pdf::CosDocument& document,
                                       const pdf::CosDictionary& dictionary, bool inside, bool is_stream,
                                       std::uint32_t depth);
PatternStep inspect_pattern_resources(PatternInspection& inspection, const pdf::CosDocument& document,
                                      const pdf::CosObject* resources, bool inside, std::uint32_t depth);

// The patterns reachable from the listed pages (index from 0, in the order
// given) and, with `check_tree`, from the page-tree nodes that are not
// pages. UnsafePattern or UnreadableContent on refusal.
std::expected<void, RedactionError> check_page_patterns(const pdf::CosDocument& document,
                                                        const std::vector<std::uint64_t>& pages,
                                                        bool check_tree);

// The candidates that are not in use and that the resources' Pattern entry
// holds, each once: what prune_page_patterns drops.
std::vector<std::string> unused_page_patterns(const pdf::CosDocument& document,
                                              const pdf::CosDictionary& resources,
                                              const std::vector<std::string>& candidates,
                                              const std::vector<std::string>& in_use);

// The content without its `scn` and `SCN` operators (with their operands)
// that select one of the named patterns, or nothing when it has none or
// cannot be read whole. Such a selection is dead once nothing painted
// uses the pattern: nothing paints with the colour it sets, so neither
// does anything paint with the colour that stands in its place.
std::optional<pdf::ByteBuffer> without_pattern_selections(std::span<const std::uint8_t> content,
                                                          const std::vector<std::string>& names);

// Drops from the resources' Pattern entry the candidates that are not in
// use; the ids of removed referenced patterns (following at most 50 links
// per name) join `removed_ids`. The number of names removed.
std::uint64_t prune_page_patterns(const pdf::CosDocument& document, pdf::CosDictionary& resources,
                                  const std::vector<std::string>& candidates,
                                  const std::vector<std::string>& in_use,
                                  std::vector<pdf::CosObjectId>& removed_ids);

// Whether an annotation of a page outside `marked` has appearances that
// can't be followed or that share an object with `appearance_ids`.
bool unmarked_pages_share_appearances(const pdf::CosDocument& document,
                                      const std::vector<std::uint64_t>& marked,
                                      const AnnotationIdSet& appearance_ids);

// The removed patterns still reachable from the trailer, inspected inside
// a pattern with one shared inspection.
std::expected<void, RedactionError> check_removed_patterns(const pdf::CosDocument& document,
                                                           const std::vector<pdf::CosObjectId>& removed,
                                                           std::uint64_t page_number);

}  // namespace varnosta::redact
