/*
 * Declares walks that gather facts about a PDF's objects into structs the caller owns. Each scan
 * takes its struct by reference, so one struct can collect over several objects before it is read.
 * The structs that hold a document hold it by reference, so they must not outlive it. The depth
 * arguments count the nesting of direct values and start at 0 for a whole object, as the repair of
 * implementation limits calls them.
 */
#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Whole-document scans of the PDF/A check: implementation limits, content
// streams, Separation and DeviceN colour spaces, graphics states.
namespace varnosta::preflight {

// One flag per kind of limit. They start false, and one set of flags can cover a whole object, so
// a flag tells that a limit was broken but not where.
struct ContentLimitFlags {
  bool integer_out_of_range = false;
  bool real_out_of_range = false;
  bool string_too_long = false;
  bool name_too_long = false;
  // True when the four limits have all been seen broken, after which more scanning can't change
  // the flags.
  bool all() const { return integer_out_of_range && real_out_of_range && string_too_long && name_too_long; }
};

// Also bounds walks outside the limit scan, such as the search for embedded file specifications
// and the PDF/A-1 test in conversion_repairs.cpp: values nested deeper than 128 are left unread
// there.
inline constexpr std::uint64_t limit_scan_depth = 128;

void scan_object_limits(ContentLimitFlags& flags, const pdf::CosObject& object, std::uint64_t depth);
void scan_dictionary_limits(ContentLimitFlags& flags, const pdf::CosDictionary& dictionary,
                            std::uint64_t depth);
void scan_content_limits(ContentLimitFlags& flags, std::span<const std::uint8_t> content);

bool is_form_like_stream(const pdf::CosDictionary& dictionary);

using ObjectList = std::vector<std::pair<pdf::CosObjectId, pdf::SharedObject>>;
// The page contents and the Type 3 glyph procedures of the listed objects.
std::set<pdf::CosObjectId> collect_content_stream_ids(const pdf::CosDocument& document,
                                                      const ObjectList& objects);

struct EquivalenceContext {
  const pdf::CosDocument& document;
  std::set<std::pair<pdf::CosObjectId, pdf::CosObjectId>> proven_pairs;
  pdf::DecodeBudget budget;
  std::uint32_t comparisons_left = 0;
};

bool objects_equivalent(EquivalenceContext& context, const pdf::CosObject& a, const pdf::CosObject& b,
                        std::uint64_t depth);

struct SeparationDefinition {
  pdf::CosObject alternate;
  pdf::CosObject tint_transform;
};

// The reference member has no default, so the struct must be made with a document and can't be
// assigned to afterwards.
struct ColourSpaceScan {
  const pdf::CosDocument& document;
  EquivalenceContext equivalence;
  std::map<std::string, SeparationDefinition> separation_definitions;
  std::set<std::string> inconsistent_separations;
  std::set<std::string> missing_colorants;
};

void scan_colour_spaces(ColourSpaceScan& scan, const pdf::CosObject& object, std::uint64_t depth);

struct GraphicsStateScan {
  explicit GraphicsStateScan(const pdf::CosDocument& scanned) : document(scanned) {}

  const pdf::CosDocument& document;
  std::deque<pdf::CosObjectId> queue;
  std::set<std::int64_t> halftone_types;
  std::set<std::string> colorants_without_transfer;
  std::set<std::string> rendering_intents;
  bool has_tr = false;
  bool has_tr2 = false;
  bool has_htp = false;
  bool halftone_type_missing = false;
  bool has_halftone_name = false;
  bool misplaced_transfer_function = false;
  bool rendering_intent_not_name = false;
  std::set<std::uint32_t> seen_resources;
  std::set<std::uint32_t> visited_numbers;
};

void scan_graphics_states(GraphicsStateScan& scan, const pdf::CosObject& object, std::uint64_t depth);

}  // namespace varnosta::preflight
