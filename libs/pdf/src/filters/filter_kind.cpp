/*
 * Reads a stream's /Filter and /DecodeParms into a chain of filter specs and tells whether that
 * chain can be decoded. stream_filter_names rejects a malformed /Filter and then relies on
 * stream_filters_and_params, which skips what it cannot use and reports no error. An unknown
 * filter name still becomes a spec; it is check_filter_chain, run before decoding, that turns it
 * down.
 */
#include "pdf/filters.hpp"

#include "base/utf8.hpp"

#include <array>
#include <string>
#include <utility>

namespace varnosta::pdf {

namespace {

using codecs::StreamCodecError;

struct KnownFilter {
  FilterKind::Tag tag;
  std::string_view name;
  std::string_view abbreviation;  // empty: none accepted
};

// Being listed here only makes a name known. Whether the filter can be decoded is asked
// separately, through decoded_here.
constexpr std::array<KnownFilter, 10> known_filters{{
    {FilterKind::FlateDecode, "FlateDecode", "Fl"},
    {FilterKind::LZWDecode, "LZWDecode", "LZW"},
    {FilterKind::ASCIIHexDecode, "ASCIIHexDecode", "AHx"},
    {FilterKind::ASCII85Decode, "ASCII85Decode", "A85"},
    {FilterKind::RunLengthDecode, "RunLengthDecode", "RL"},
    {FilterKind::DCTDecode, "DCTDecode", "DCT"},
    {FilterKind::JPXDecode, "JPXDecode", ""},
    {FilterKind::JBIG2Decode, "JBIG2Decode", ""},
    {FilterKind::CCITTFaxDecode, "CCITTFaxDecode", "CCF"},
    {FilterKind::Crypt, "Crypt", ""},
}};

// Entries that are missing or not integers leave the spec's own values in place. Ranges are not
// checked at this point.
void read_parameters(const CosDictionary& parms, FilterSpec& spec) {
  if (auto v = dict_get_integer(parms, "Predictor")) spec.predictor = *v;
  if (auto v = dict_get_integer(parms, "Colors")) spec.colors = *v;
  if (auto v = dict_get_integer(parms, "BitsPerComponent")) spec.bits_per_component = *v;
  if (auto v = dict_get_integer(parms, "Columns")) spec.columns = *v;
  if (auto v = dict_get_integer(parms, "EarlyChange")) spec.early_change = *v;
}

const CosDictionary* parameter_slot(const CosObject& element) {
  if (const auto* d = element.as_dictionary()) return d;
  if (const auto* s = element.as_stream()) return &s->dict;
  // A null slot still takes its place in the list, so the parameters after it stay with their
  // filters.
  return nullptr;
}

}  // namespace

// One leading slash is dropped, so "/Fl" and "FlateDecode" give the same kind. Matching is exact,
// including case; other names are kept as text for error messages.
FilterKind parse_filter_kind(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  for (const auto& known : known_filters) {
    if (name == known.name || (!known.abbreviation.empty() && name == known.abbreviation)) {
      return FilterKind(known.tag);
    }
  }
  return FilterKind::other(base::utf8_lossy(name));
}

// For Other the result is a view of kind.name, so kind has to outlive it.
std::string_view filter_kind_name(const FilterKind& kind) {
  if (kind.tag == FilterKind::Other) return kind.name;
  for (const auto& known : known_filters) {
    if (known.tag == kind.tag) return known.name;
  }
  return kind.name;
}

std::expected<FilterChain, StreamCodecError> stream_filter_names(const CosStream& stream) {
  // A missing or null /Filter means no filters, which is valid and gives an empty chain.
  if (const CosObject* filter = stream.dict.get("Filter");
      filter != nullptr && !filter->is_null()) {
    bool valid = filter->as_name() != nullptr;
    if (const auto* array = filter->as_array()) {
      valid = true;
      // One element that is not a name spoils the whole array. Without this check
      // stream_filters_and_params would drop it and decode with the filters that remain.
      for (const auto& element : *array) valid = valid && element.as_name() != nullptr;
    }
    if (!valid) {
      return std::unexpected(
          StreamCodecError::unsupported("/Filter is not a name or an array of names"));
    }
  }
  return stream_filters_and_params(stream.dict);
}

FilterChain stream_filters_and_params(const CosDictionary& dict) {
  std::vector<std::string_view> names;
  if (const CosObject* filter = dict.get("Filter")) {
    if (const auto* name = filter->as_name()) {
      names.push_back(name->bytes);
    } else if (const auto* array = filter->as_array()) {
      for (const auto& element : *array) {
        if (const auto* n = element.as_name()) names.push_back(n->bytes);
      }
    }
  }

  std::vector<const CosDictionary*> slots;
  if (const CosObject* parms = dict.get("DecodeParms")) {
    if (const auto* array = parms->as_array()) {
      slots.reserve(array->size() < names.size() ? array->size() : names.size());
      for (const auto& element : *array) {
        if (slots.size() == names.size()) break;  // slots past the last name are never read
        slots.push_back(parameter_slot(element));
      }
    } else if (const auto* d = parms->as_dictionary()) {
      // A lone dictionary belongs to the first name; further filters get no parameters.
      slots.push_back(d);
    }
  }

  FilterChain chain;
  chain.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Crypt is left out only here, after names and slots were lined up by index. For [Crypt
    // FlateDecode] with [null, P], FlateDecode is at index 1 and still finds P.
    if (names[i] == "Crypt") continue;
    FilterSpec spec;
    spec.kind = parse_filter_kind(names[i]);
    if (i < slots.size() && slots[i] != nullptr) read_parameters(*slots[i], spec);
    chain.push_back(std::move(spec));
  }
  return chain;
}

std::expected<void, StreamCodecError> check_filter_chain(std::span<const FilterSpec> chain) {
  if (chain.size() > max_filter_chain) {
    return std::unexpected(
        StreamCodecError::unsupported("a chain of " + std::to_string(chain.size()) + " filters"));
  }
  for (const auto& spec : chain) {
    if (!spec.kind.decoded_here()) {
      return std::unexpected(
          StreamCodecError::unsupported(std::string(filter_kind_name(spec.kind))));
    }
  }
  return {};
}

}  // namespace varnosta::pdf
