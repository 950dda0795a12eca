#pragma once

// Small readers over the object layer that every pass of this library uses.
#include "base/siphash.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/object_helpers.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/stream_decode.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace varnosta::redact::detail {

// An Integer or a Real as a 64-bit float.
inline std::optional<double> number_of(const pdf::CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

inline std::optional<double> last_operand_number(std::span<const pdf::CosObject> operands) {
  if (operands.empty()) return std::nullopt;
  return number_of(operands.back());
}

inline std::optional<std::pair<double, double>> read_trailing_number_pair(
    std::span<const pdf::CosObject> operands) {
  if (operands.size() < 2) return std::nullopt;
  auto a = number_of(operands[operands.size() - 2]);
  auto b = number_of(operands.back());
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// A number converted to an integer: NaN gives 0, values beyond the range
// saturate.
inline std::int64_t saturating_integer(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return INT64_MAX;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// A copy of the dictionary the value resolves to (a stream's dictionary
// for a stream), or none.
inline std::optional<pdf::CosDictionary> resolve_resources_dict(const pdf::CosDocument& document,
                                                                const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  if (dict == nullptr) return std::nullopt;
  return *dict;
}

// The key's value as a dictionary copy (followed through references); empty
// when absent or not a dictionary.
inline pdf::CosDictionary read_resolved_dict_entry(const pdf::CosDocument& document,
                                                   const pdf::CosDictionary& dict,
                                                   std::string_view key) {
  return pdf::read_resolved_dict_entry(document, dict, key);
}

// Stores the dictionary as the object's direct Resources (also when empty).
inline pdf::PdfResult<void> set_object_resources(pdf::CosDocument& document, pdf::CosObjectId id,
                                                 pdf::CosDictionary resources) {
  pdf::SharedObject current = pdf::get_object(document, id.number, id.generation);
  pdf::CosObject copy = current ? *current : pdf::CosObject{};
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (auto* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  pdf::dict_set(*dict, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  return pdf::replace_object(document, id.number, id.generation, std::move(copy));
}

// A keyed hash of names and other byte keys taken from files.
struct BytesHash {
  BytesHash();
  std::size_t operator()(std::string_view bytes) const noexcept {
    return static_cast<std::size_t>(base::siphash13(
        key, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  using is_transparent = void;
  base::SipKey key;
};

struct BytesEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace varnosta::redact::detail
