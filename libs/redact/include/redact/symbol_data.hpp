#pragma once

// JBIG2 symbol data that removed images shared. The symbol dictionaries of
// a JBIG2 image can sit in a stream of their own (JBIG2Globals) that other
// images use too; they hold the glyph bitmaps of the scanned text, so once
// an image is removed its symbol data must leave the file as well. Every
// kept image that uses the same data (the same stream, or one of the same
// content) is stored again without it, and the pass proves that none of
// that data is still reachable.
//
// All reading goes through one SymbolDataReader per run, which follows
// references under one rule, remembers what it resolved and charges every
// read to one budget, so that a file built to loop or to be read without
// end is refused instead.
#include "pdf/document.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {

inline constexpr std::uint64_t symbol_data_read_limit = 4194304;
inline constexpr std::uint64_t symbol_data_decode_limit = 33554432;

// What a reference is resolved for; the result remembered differs.
enum class SymbolPurpose : std::uint8_t {
  Size = 0,
  FilterElement = 1,
  Filter = 2,
  DecodeParms = 3,
  ParmsElement = 4,
  ParmsEntry = 5,
  ExternalFile = 6,
  ColorSpace = 7,
  IccProfile = 8,
};

using ObjectNumberList = std::shared_ptr<const std::vector<std::uint32_t>>;

// One parameter value's symbol-data streams, with the key it is
// remembered under (none when no reference led to the value).
struct SymbolDataRefs {
  ObjectNumberList numbers;
  std::optional<std::pair<std::uint32_t, std::uint8_t>> key;
};

struct SymbolDataReader {
  std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint8_t, std::uint64_t>, pdf::SharedObject>
      resolved;
  std::map<std::pair<std::uint32_t, std::uint8_t>, ObjectNumberList> parameter_lists;
  std::map<std::uint32_t, ObjectNumberList> chains;
  std::map<std::uint32_t, std::uint64_t> decoded_sizes;
  std::uint64_t read_limit = symbol_data_read_limit;
  std::uint64_t used = 0;
};

using SymbolResult = std::expected<void, RedactionError>;

// Adds `units` (saturating); past the limit Jbig2SearchBudget.
SymbolResult charge_units(SymbolDataReader& reader, std::uint64_t units);
// The object of that number under the generation the table records,
// charging one unit; Null when missing.
std::expected<pdf::SharedObject, RedactionError> fetch_counted(SymbolDataReader& reader,
                                                               const pdf::CosDocument& document,
                                                               std::uint32_t number);
// The reference rule: `value` followed (at most 33 links) and turned into
// what `purpose` keeps; `filters` is the filter count for DecodeParms.
std::expected<pdf::SharedObject, RedactionError> resolve_for_purpose(SymbolDataReader& reader,
                                                                     const pdf::CosDocument& document,
                                                                     const pdf::CosObject& value,
                                                                     SymbolPurpose purpose,
                                                                     std::uint64_t filters = 0);

std::expected<SymbolDataRefs, RedactionError> symbol_data_of_param(SymbolDataReader& reader,
                                                                   const pdf::CosDocument& document,
                                                                   const pdf::CosObject& value, bool top_level);
// One entry per key of `keys` the dictionary holds, in that order.
std::expected<std::vector<SymbolDataRefs>, RedactionError> collect_symbol_data_refs(
    SymbolDataReader& reader, const pdf::CosDocument& document, const pdf::CosDictionary& dict,
    std::span<const std::string_view> keys);
// The same over DecodeParms, DP and FDecodeParms.
std::expected<std::vector<SymbolDataRefs>, RedactionError> stream_symbol_data_refs(
    SymbolDataReader& reader, const pdf::CosDocument& document, const pdf::CosDictionary& dict);

// A copy of the stream whose Width, Height, Filter and DecodeParms are
// resolved and made direct.
std::expected<pdf::CosStream, RedactionError> resolve_decoding_params(SymbolDataReader& reader,
                                                                      const pdf::CosDocument& document,
                                                                      const pdf::CosStream& image);
// A new parameter dictionary of the known decoding keys, or Null.
std::expected<pdf::CosObject, RedactionError> resolve_param_dictionary(SymbolDataReader& reader,
                                                                       const pdf::CosDocument& document,
                                                                       const pdf::CosObject& value);
// N (1, 3 or 4) of an ICC profile stream, else none.
std::expected<std::optional<std::int64_t>, RedactionError> icc_component_count(SymbolDataReader& reader,
                                                                                const pdf::CosDocument& document,
                                                                                const pdf::CosObject& profile);
// SipHash-1-3 (key 0) of the decoded data (or of the raw data when it
// can't be decoded); none for a missing or non-stream object.
std::expected<std::optional<std::uint64_t>, RedactionError> fingerprint_symbol_data(
    SymbolDataReader& reader, const pdf::CosDocument& document, std::uint32_t number,
    pdf::ImageDecodeBudget& content_budget);
std::uint64_t total_symbol_data_size(const SymbolDataReader& reader, const std::set<std::uint32_t>& numbers);

// The pass: the number of images stored again.
std::expected<std::uint64_t, RedactionError> detach_removed_jbig2_globals(
    pdf::CosDocument& document, const std::unordered_set<std::uint32_t>& reachable_before,
    pdf::ImageDecodeBudget& content_budget);

}  // namespace varnosta::redact
