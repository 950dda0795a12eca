/*
 * Frees kept images from JBIG2 symbol data that removed streams used, so that this data can leave
 * the file. The lookups go through a SymbolDataReader, which charges work to a limit and remembers
 * what references led to, so loops and widely shared objects stay bounded. The last function
 * drives it all: it collects the symbol data of streams no longer reachable, finds kept streams
 * that use the same data by number or fingerprint, and stores those again without it. It then
 * walks the document once more and fails if any of that data is still reachable.
 */
#include "redact/symbol_data.hpp"

#include "redact/interp.hpp"

#include "base/siphash.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/image_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

// Bounds each walk along references, so objects that refer to each other in a circle end it after
// 33 steps.
constexpr std::uint32_t max_links = 33;
constexpr std::size_t max_filter_name = 16;
constexpr std::size_t max_filter_array = 9;
constexpr std::uint64_t max_user_pixels = 67108864;
constexpr std::uint64_t max_user_rows_bytes = 6148914691236515839ULL;
constexpr std::uint64_t undecodable_units = 8193;
// Places searched for JBIG2Globals references. When decoding is prepared, resolve_decoding_params
// resolves just DecodeParms.
constexpr std::array<std::string_view, 3> parameter_keys = {"DecodeParms", "DP", "FDecodeParms"};

RedactionError search_budget() { return RedactionError::with_kind(RedactionErrorKind::Jbig2SearchBudget); }

// Stands for missing objects and rejected values alike, so callers can dereference a result
// without testing the pointer.
const SharedObject& null_object() {
  static const SharedObject null = pdf::share_object(CosObject{});
  return null;
}

// Stops at the largest value, because a wrapped sum would drop below the limit and let the work go
// on.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Units for n decoded bytes.
std::uint64_t units_for_bytes(std::uint64_t n) { return n / 4096 + 1; }

// 4.0 gives 4 and 4.5 gives nothing. The bound of 9.0e18 lies under the largest signed 64-bit
// value, about 9.22e18, so the cast can't overflow. Negative numbers pass, and callers check the
// sign themselves.
std::optional<std::int64_t> integral(const CosObject& value) {
  if (const auto* i = value.as_integer()) return *i;
  if (const auto* r = value.as_real()) {
    if (std::isfinite(*r) && std::floor(*r) == *r && std::fabs(*r) < 9.0e18) return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

// The length is tested first, so a very long name is turned away without being parsed.
bool recognised_filter_name(const CosObject& value) {
  const auto* name = value.as_name();
  return name != nullptr && name->bytes.size() <= max_filter_name &&
         pdf::parse_filter_kind(name->bytes).tag != pdf::FilterKind::Other;
}

// One for a name and the length for an array. This decides how many entries of a parameter array
// are read.
std::uint64_t filter_count(const CosObject* filter) {
  if (filter == nullptr) return 0;
  if (filter->as_name() != nullptr) return 1;
  if (const auto* array = filter->as_array()) return array->size();
  return 0;
}

// What a purpose keeps of the value a reference chain reached.
std::expected<SharedObject, RedactionError> convert(SymbolDataReader& reader, const pdf::CosDocument& document,
                                                    const CosObject& value, SymbolPurpose purpose,
                                                    std::uint64_t filters) {
  // Only what the purpose needs is kept. A remembered result is thus small and holds direct
  // values, apart from the JBIG2Globals reference, which stays a reference.
  switch (purpose) {
    case SymbolPurpose::Size:
      if (value.as_integer() != nullptr || value.as_real() != nullptr) return pdf::share_object(value);
      return null_object();
    case SymbolPurpose::FilterElement:
      return recognised_filter_name(value) ? pdf::share_object(value) : null_object();
    case SymbolPurpose::Filter: {
      if (value.as_name() != nullptr) return recognised_filter_name(value) ? pdf::share_object(value) : null_object();
      const auto* array = value.as_array();
      // An array that is too long is rejected whole, as a shortened filter chain would decode to
      // different bytes.
      if (array == nullptr || array->size() > max_filter_array) return null_object();
      pdf::CosArray out;
      for (const CosObject& element : *array) {
        auto r = resolve_for_purpose(reader, document, element, SymbolPurpose::FilterElement);
        if (!r) return std::unexpected(r.error());
        // An unknown filter is added as null instead of being left out, so the filters after it
        // keep their positions and still line up with their parameters.
        out.push_back(**r);
      }
      return pdf::share_object(CosObject::array(std::move(out)));
    }
    case SymbolPurpose::DecodeParms: {
      if (const auto* array = value.as_array()) {
        pdf::CosArray out;
        // Parameters without a filter are not read: with one filter and three entries just the
        // first is resolved, and with no filter the result is an empty array.
        for (std::size_t k = 0; k < array->size() && k < filters; ++k) {
          auto element = resolve_for_purpose(reader, document, (*array)[k], SymbolPurpose::ParmsElement);
          if (!element) return std::unexpected(element.error());
          // The element has already been cut down by its own purpose, so this pass merely copies
          // its direct entries or leaves it null.
          auto dict = resolve_param_dictionary(reader, document, **element);
          if (!dict) return std::unexpected(dict.error());
          out.push_back(std::move(*dict));
        }
        return pdf::share_object(CosObject::array(std::move(out)));
      }
      auto dict = resolve_param_dictionary(reader, document, value);
      if (!dict) return std::unexpected(dict.error());
      return pdf::share_object(std::move(*dict));
    }
    case SymbolPurpose::ParmsElement: {
      auto dict = resolve_param_dictionary(reader, document, value);
      if (!dict) return std::unexpected(dict.error());
      return pdf::share_object(std::move(*dict));
    }
    case SymbolPurpose::ParmsEntry:
      if (value.as_boolean() != nullptr || value.as_integer() != nullptr || value.as_real() != nullptr) {
        return pdf::share_object(value);
      }
      return null_object();
    case SymbolPurpose::ExternalFile:
      // Records just that something other than null is there; the file specification itself is not
      // kept.
      return pdf::share_object(CosObject::boolean(!value.is_null()));
    case SymbolPurpose::ColorSpace: {
      static constexpr std::array<std::string_view, 6> several = {"Lab",       "RGB",       "CMYK",
                                                                  "CalRGB",    "DeviceRGB", "DeviceCMYK"};
      const auto* array = value.as_array();
      // The name that decides is the value itself or the first entry of an array. An empty array
      // names nothing and counts as one component.
      const CosObject* first = array != nullptr ? (array->empty() ? nullptr : &array->front()) : &value;
      bool multi = false;
      if (first != nullptr && first->as_name() != nullptr) {
        multi = std::find(several.begin(), several.end(), first->as_name()->bytes) != several.end();
      }
      // An ICC profile is judged by its component count: N of 3 gives true, while N of 1 or no
      // usable N gives false.
      if (!multi && array != nullptr && array->size() >= 2 && array->front().is_name("ICCBased")) {
        auto n = icc_component_count(reader, document, (*array)[1]);
        if (!n) return std::unexpected(n.error());
        multi = n->has_value() && **n >= 2;
      }
      return pdf::share_object(CosObject::boolean(multi));
    }
    case SymbolPurpose::IccProfile: {
      const auto* stream = value.as_stream();
      const CosObject* n = stream != nullptr ? stream->dict.get("N") : nullptr;
      const auto components = n != nullptr ? integral(*n) : std::nullopt;
      // Other counts become null, so a profile with N of 2 is treated as having no count.
      if (components && (*components == 1 || *components == 3 || *components == 4)) {
        return pdf::share_object(CosObject::integer(*components));
      }
      return null_object();
    }
  }
  return null_object();
}

// The chain of symbol-data streams one JBIG2Globals reference starts.
std::expected<ObjectNumberList, RedactionError> symbol_data_chain(SymbolDataReader& reader,
                                                                  const pdf::CosDocument& document,
                                                                  std::uint32_t start) {
  // The list holds the start and each number passed on the way, since every object in the chain
  // belongs to the symbol data in use.
  if (auto it = reader.chains.find(start); it != reader.chains.end()) return it->second;
  std::vector<std::uint32_t> numbers{start};
  std::uint32_t current = start;
  for (std::uint32_t fetches = 0; fetches < max_links; ++fetches) {
    auto object = fetch_counted(reader, document, current);
    if (!object) return std::unexpected(object.error());
    const auto* ref = (*object)->as_reference();
    if (ref == nullptr) break;
    // Joins a tail that is already known without fetching it again. If object 5 refers to 7 and
    // the list of 7 is 7, 9, the result is 5, 7, 9.
    if (auto it = reader.chains.find(ref->number); it != reader.chains.end()) {
      numbers.insert(numbers.end(), it->second->begin(), it->second->end());
      break;
    }
    numbers.push_back(ref->number);
    current = ref->number;
  }
  // The start plus 33 links could make 34 numbers, and a joined tail can add more, so the list is
  // cut to the limit. The charge follows the length because copying a known tail is work that no
  // fetch has paid for.
  if (numbers.size() > max_links) numbers.resize(max_links);
  if (auto charged = charge_units(reader, numbers.size()); !charged) return std::unexpected(charged.error());
  auto list = std::make_shared<const std::vector<std::uint32_t>>(std::move(numbers));
  reader.chains.emplace(start, list);
  return list;
}

}  // namespace

// The units are added before the test and are not taken back. Once the limit is passed, each later
// charge on this reader fails as well, which ends the search as a whole.
SymbolResult charge_units(SymbolDataReader& reader, std::uint64_t units) {
  reader.used = saturating_add(reader.used, units);
  if (reader.used > reader.read_limit) return std::unexpected(search_budget());
  return {};
}

std::expected<SharedObject, RedactionError> fetch_counted(SymbolDataReader& reader,
                                                          const pdf::CosDocument& document, std::uint32_t number) {
  // Charged before loading, so a fetch beyond the limit never takes place.
  if (auto charged = charge_units(reader, 1); !charged) return std::unexpected(charged.error());
  SharedObject object = pdf::get_object(document, number, pdf::object_generation(document, number));
  return object ? object : null_object();
}

// Follows the references from value, reduces what they reach to what the purpose needs, and
// remembers the result for each reference passed on the way. The purpose is part of the key
// because one object can be asked about in several ways.
std::expected<SharedObject, RedactionError> resolve_for_purpose(SymbolDataReader& reader,
                                                                const pdf::CosDocument& document,
                                                                const CosObject& value, SymbolPurpose purpose,
                                                                std::uint64_t filters) {
  using Key = std::tuple<std::uint32_t, std::uint16_t, std::uint8_t, std::uint64_t>;
  // The filter count changes the result for DecodeParms alone, where it cuts the array. Leaving it
  // out of the other keys lets their results be shared.
  const std::uint64_t keyed_filters = purpose == SymbolPurpose::DecodeParms ? filters : 0;
  std::vector<Key> pending;
  SharedObject holder;
  const CosObject* current = &value;
  // In a loop, or a chain of more than 33 links, a reference is still in hand at the end. Size and
  // Filter turn it into null, while ExternalFile takes it for a file that is present.
  for (std::uint32_t links = 0; links < max_links && current->as_reference() != nullptr; ++links) {
    // Copied, because assigning holder below can free the object that current points into.
    const pdf::CosObjectId id = *current->as_reference();
    const Key key{id.number, id.generation, static_cast<std::uint8_t>(purpose), keyed_filters};
    if (auto it = reader.resolved.find(key); it != reader.resolved.end()) {
      const SharedObject remembered = it->second;
      // The references passed before this one lead to the same result, so they are remembered too
      // and the next lookup from any of them needs one step.
      for (const Key& k : pending) reader.resolved[k] = remembered;
      return remembered;
    }
    pending.push_back(key);
    if (auto charged = charge_units(reader, 1); !charged) return std::unexpected(charged.error());
    holder = pdf::get_object(document, id.number, id.generation);
    if (!holder) holder = null_object();
    current = holder.get();
  }
  auto result = convert(reader, document, *current, purpose, filters);
  // Errors are returned without being remembered.
  if (!result) return result;
  for (const Key& k : pending) reader.resolved[k] = *result;
  return result;
}

// Finds the numbers of the symbol data that one parameter value leads to. The key in the result
// names the reference at which the search ended, so callers can tell when two streams share the
// same parameters.
std::expected<SymbolDataRefs, RedactionError> symbol_data_of_param(SymbolDataReader& reader,
                                                                   const pdf::CosDocument& document,
                                                                   const CosObject& value, bool top_level) {
  using Key = std::pair<std::uint32_t, std::uint8_t>;
  // The scope is part of the key because an array is opened at the top level only, so the same
  // object can give different lists at the two levels. It also keeps the recursion one level deep.
  const std::uint8_t scope = top_level ? 1 : 0;
  std::vector<Key> pending;
  SharedObject holder;
  const CosObject* current = &value;
  std::optional<std::uint32_t> last;
  for (std::uint32_t links = 0; links < max_links && current->as_reference() != nullptr; ++links) {
    const std::uint32_t number = current->as_reference()->number;
    const Key key{number, scope};
    if (auto it = reader.parameter_lists.find(key); it != reader.parameter_lists.end()) {
      for (const Key& k : pending) reader.parameter_lists[k] = it->second;
      return SymbolDataRefs{it->second, key};
    }
    pending.push_back(key);
    auto object = fetch_counted(reader, document, number);
    if (!object) return std::unexpected(object.error());
    holder = *object;
    current = holder.get();
    last = number;
  }
  std::vector<std::uint32_t> numbers;
  ObjectNumberList list;
  if (top_level && current->as_array() != nullptr) {
    // The set removes duplicates and sorts: entries with 9, 4 and 4, 7 give 4, 7, 9.
    std::set<std::uint32_t> all;
    for (const CosObject& element : *current->as_array()) {
      auto inner = symbol_data_of_param(reader, document, element, false);
      if (!inner) return std::unexpected(inner.error());
      all.insert(inner->numbers->begin(), inner->numbers->end());
    }
    list = std::make_shared<const std::vector<std::uint32_t>>(all.begin(), all.end());
  } else if (const CosDictionary* dict = current->dictionary_or_stream_dict()) {
    // Symbol data counts only when it is named by reference, since the later steps work with
    // object numbers.
    if (auto globals = pdf::dict_get_reference(*dict, "JBIG2Globals")) {
      auto chain = symbol_data_chain(reader, document, globals->number);
      if (!chain) return std::unexpected(chain.error());
      list = *chain;
    }
  }
  if (!list) list = std::make_shared<const std::vector<std::uint32_t>>();
  // A value written directly in the stream has no object to be known by, so it gets no key and its
  // list is worked out anew for each stream.
  if (!last) return SymbolDataRefs{list, std::nullopt};
  const Key key{*last, scope};
  // A chain cut off at the link limit is not remembered, because its end was never reached. The
  // list is still returned.
  if (current->as_reference() == nullptr) {
    if (auto charged = charge_units(reader, list->size()); !charged) return std::unexpected(charged.error());
    for (const Key& k : pending) reader.parameter_lists[k] = list;
  }
  return SymbolDataRefs{list, key};
}

// Keys that are absent add no entry, so the result can be shorter than the list of keys.
std::expected<std::vector<SymbolDataRefs>, RedactionError> collect_symbol_data_refs(
    SymbolDataReader& reader, const pdf::CosDocument& document, const CosDictionary& dict,
    std::span<const std::string_view> keys) {
  std::vector<SymbolDataRefs> entries;
  for (const std::string_view key : keys) {
    const CosObject* value = dict.get(key);
    if (value == nullptr) continue;
    auto refs = symbol_data_of_param(reader, document, *value, true);
    if (!refs) return std::unexpected(refs.error());
    entries.push_back(std::move(*refs));
  }
  return entries;
}

std::expected<std::vector<SymbolDataRefs>, RedactionError> stream_symbol_data_refs(SymbolDataReader& reader,
                                                                                   const pdf::CosDocument& document,
                                                                                   const CosDictionary& dict) {
  return collect_symbol_data_refs(reader, document, dict, parameter_keys);
}

// Returns a copy of the stream whose size, filters and DecodeParms are resolved within the
// reader's limits, so that decoding starts from checked direct values. The image passed in is left
// as it was.
std::expected<pdf::CosStream, RedactionError> resolve_decoding_params(SymbolDataReader& reader,
                                                                      const pdf::CosDocument& document,
                                                                      const pdf::CosStream& image) {
  pdf::CosStream copy{image.dict, image.data};
  for (const char* key : {"Width", "Height"}) {
    const CosObject* value = image.dict.get(key);
    if (value == nullptr) continue;
    auto r = resolve_for_purpose(reader, document, *value, SymbolPurpose::Size);
    if (!r) return std::unexpected(r.error());
    pdf::dict_set(copy.dict, key, **r);
  }
  if (const CosObject* filter = image.dict.get("Filter")) {
    auto r = resolve_for_purpose(reader, document, *filter, SymbolPurpose::Filter);
    if (!r) return std::unexpected(r.error());
    pdf::dict_set(copy.dict, "Filter", **r);
  }
  if (const CosObject* parms = image.dict.get("DecodeParms")) {
    // Counted from the copy, where Filter has already been resolved; the original may hold a mere
    // reference, which would count as 0 and drop an array's parameters. Filter must therefore be
    // handled before DecodeParms.
    const std::uint64_t filters = filter_count(copy.dict.get("Filter"));
    auto r = resolve_for_purpose(reader, document, *parms, SymbolPurpose::DecodeParms, filters);
    if (!r) return std::unexpected(r.error());
    pdf::dict_set(copy.dict, "DecodeParms", **r);
  }
  return copy;
}

std::expected<CosObject, RedactionError> resolve_param_dictionary(SymbolDataReader& reader,
                                                                  const pdf::CosDocument& document,
                                                                  const CosObject& value) {
  const CosDictionary* dict = value.as_dictionary();
  // Anything but a plain dictionary, a stream included, becomes null.
  if (dict == nullptr) return CosObject{};
  CosDictionary out;
  // Builds a new dictionary from known entries instead of editing the old one, so whatever is not
  // named here does not reach the decoder. A known entry that is no boolean or number is set to
  // null.
  for (const char* key : {"Predictor", "Colors", "BitsPerComponent", "Columns", "EarlyChange", "K", "Rows",
                          "EndOfLine", "EncodedByteAlign", "EndOfBlock", "BlackIs1", "DamagedRowsBeforeError",
                          "ColorTransform"}) {
    const CosObject* entry = dict->get(key);
    if (entry == nullptr) continue;
    auto r = resolve_for_purpose(reader, document, *entry, SymbolPurpose::ParmsEntry);
    if (!r) return std::unexpected(r.error());
    pdf::dict_set(out, key, **r);
  }
  // Stays a reference, for the decoder needs the stream it leads to. A JBIG2Globals written any
  // other way is dropped.
  if (const CosObject* globals = dict->get("JBIG2Globals"); globals != nullptr && globals->as_reference() != nullptr) {
    pdf::dict_set(out, "JBIG2Globals", *globals);
  }
  return CosObject::dictionary(std::move(out));
}

std::expected<std::optional<std::int64_t>, RedactionError> icc_component_count(SymbolDataReader& reader,
                                                                                const pdf::CosDocument& document,
                                                                                const CosObject& profile) {
  auto r = resolve_for_purpose(reader, document, profile, SymbolPurpose::IccProfile);
  if (!r) return std::unexpected(r.error());
  if (const auto* n = (*r)->as_integer()) return std::optional<std::int64_t>(*n);
  return std::optional<std::int64_t>{};
}

// Hashes the decoded symbol data, so that equal data stored under two numbers, or packed by
// different filters, gets the same fingerprint. The result is empty when the number is no stream,
// and such a number matches nothing by fingerprint.
std::expected<std::optional<std::uint64_t>, RedactionError> fingerprint_symbol_data(
    SymbolDataReader& reader, const pdf::CosDocument& document, std::uint32_t number,
    pdf::ImageDecodeBudget& content_budget) {
  auto loaded = pdf::get_object_by_id(document, number, pdf::object_generation(document, number));
  if (!loaded || !*loaded || (*loaded)->as_stream() == nullptr) return std::optional<std::uint64_t>{};
  const SharedObject object = *loaded;
  auto resolved = resolve_decoding_params(reader, document, *object->as_stream());
  if (!resolved) return std::unexpected(resolved.error());
  // The counter is compared after decoding to tell a refusal by the budget, which ends the search,
  // from damaged data, which is handled below.
  const std::uint64_t refused_before = content_budget.refused;
  // Strict: damaged data is not taken for content (it would match any other
  // damaged stream).
  const pdf::FilterChain chain = pdf::stream_filters_and_params(resolved->dict);
  auto decoded = pdf::decode_with_image_budget(chain, resolved->data.bytes(), symbol_data_decode_limit,
                                               content_budget, true, std::nullopt);
  std::span<const std::uint8_t> bytes;
  if (decoded) {
    if (auto charged = charge_units(reader, units_for_bytes(decoded->size())); !charged) {
      return std::unexpected(charged.error());
    }
    reader.decoded_sizes[number] = decoded->size();
    bytes = *decoded;
  } else {
    if (content_budget.refused > refused_before) {
      return std::unexpected(RedactionError::with_kind(RedactionErrorKind::ImageBudget));
    }
    if (auto charged = charge_units(reader, undecodable_units); !charged) return std::unexpected(charged.error());
    // The real size is unknown, so the decode limit is recorded, and later charges for images
    // using this data assume that much. The bytes as stored are hashed in place of decoded ones.
    reader.decoded_sizes[number] = symbol_data_decode_limit;
    const pdf::SharedBytes& raw = object->as_stream()->data;
    if (raw.valid_range()) bytes = raw.bytes();
  }
  std::vector<std::uint8_t> message(8);
  const std::uint64_t count = bytes.size();
  // The length goes first, lowest byte first: 300 bytes start the message with 44 and 1, then six
  // zeros.
  for (int k = 0; k < 8; ++k) message[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(count >> (8 * k));
  message.insert(message.end(), bytes.begin(), bytes.end());
  return std::optional<std::uint64_t>(base::siphash13(base::SipKey{0, 0}, message));
}

std::uint64_t total_symbol_data_size(const SymbolDataReader& reader, const std::set<std::uint32_t>& numbers) {
  std::uint64_t total = 0;
  for (const std::uint32_t n : numbers) {
    // Sizes are recorded by fingerprint_symbol_data, so a number it has not handled adds nothing.
    if (auto it = reader.decoded_sizes.find(n); it != reader.decoded_sizes.end()) {
      total = saturating_add(total, it->second);
    }
  }
  return total;
}

// Returns how many kept streams were stored again. The set reachable_before must have been taken
// before the removal, since what is missing from the present set is read as removed. On an error
// some streams may already have been replaced in the document.
std::expected<std::uint64_t, RedactionError> detach_removed_jbig2_globals(
    pdf::CosDocument& document, const std::unordered_set<std::uint32_t>& reachable_before,
    pdf::ImageDecodeBudget& content_budget) {
  // 1.
  auto after = pdf::reachable_object_set(document);
  if (!after) return std::unexpected(RedactionError::from_pdf(std::move(after.error())));
  SymbolDataReader reader;
  std::set<std::uint32_t> removed;
  std::set<std::pair<std::uint32_t, std::uint8_t>> seen;
  // Adds a list to removed once for each key, which spares merging parameters shared by many
  // streams over and over. Lists without a key are merged each time.
  const auto fold = [&](const SymbolDataRefs& refs, const std::vector<std::uint32_t>& numbers) {
    if (!refs.key || seen.insert(*refs.key).second) removed.insert(numbers.begin(), numbers.end());
  };
  // 2: what the streams that left the file used.
  std::vector<std::uint32_t> gone;
  for (const std::uint32_t n : reachable_before) {
    if (!after->contains(n)) gone.push_back(n);
  }
  // The hash set has no fixed order. Sorting makes the units get spent in the same order on each
  // run, so a limit is reached at the same stream.
  std::sort(gone.begin(), gone.end());
  for (const std::uint32_t n : gone) {
    // An object nothing refers to any more can still be loaded by its number, which is how its
    // parameters are read here.
    auto loaded = pdf::get_object_by_id(document, n, pdf::object_generation(document, n));
    if (!loaded || !*loaded || (*loaded)->as_stream() == nullptr) continue;
    auto entries = stream_symbol_data_refs(reader, document, (*loaded)->as_stream()->dict);
    if (!entries) return std::unexpected(entries.error());
    for (const SymbolDataRefs& refs : *entries) fold(refs, *refs.numbers);
  }
  // 3.
  if (removed.empty()) return 0;
  // 4.
  std::unordered_set<std::uint64_t> removed_fingerprints;
  for (const std::uint32_t n : removed) {
    auto fingerprint = fingerprint_symbol_data(reader, document, n, content_budget);
    if (!fingerprint) return std::unexpected(fingerprint.error());
    if (*fingerprint) removed_fingerprints.insert(**fingerprint);
  }
  // 5: the kept streams that use the same data.
  const std::set<std::uint32_t> lookup = removed;
  // This pass folds just the matching numbers, not whole lists, so keys seen in the earlier pass
  // must not hold it back.
  seen.clear();
  std::map<std::uint32_t, std::optional<std::uint64_t>> fingerprints;
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<std::uint32_t>> matches;
  std::vector<pdf::CosObjectId> users;
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const auto number = objects.next()) {
    if (!after->contains(*number)) continue;
    const std::uint16_t generation = pdf::object_generation(document, *number);
    const SharedObject object = pdf::get_object(objects.fork(), *number, generation);
    if (!object || object->as_stream() == nullptr) continue;
    auto entries = stream_symbol_data_refs(reader, document, object->as_stream()->dict);
    if (!entries) return std::unexpected(entries.error());
    bool user = false;
    for (const SymbolDataRefs& refs : *entries) {
      std::vector<std::uint32_t> match;
      // Streams sharing a parameter object share its answer too: for a hundred images with one
      // such object the numbers are compared once.
      if (refs.key && matches.contains(*refs.key)) {
        match = matches[*refs.key];
      } else {
        for (const std::uint32_t n : *refs.numbers) {
          // A number the removed streams used matches at once. Any other is fingerprinted, once
          // per number, and matches if its data equals removed data.
          if (lookup.contains(n)) {
            match.push_back(n);
            continue;
          }
          auto it = fingerprints.find(n);
          if (it == fingerprints.end()) {
            auto fingerprint = fingerprint_symbol_data(reader, document, n, content_budget);
            if (!fingerprint) return std::unexpected(fingerprint.error());
            it = fingerprints.emplace(n, *fingerprint).first;
          }
          if (it->second && removed_fingerprints.contains(*it->second)) match.push_back(n);
        }
        if (refs.key) {
          // Charged by length, as the list is kept and copied again for later streams with the
          // same key.
          if (auto charged = charge_units(reader, match.size()); !charged) return std::unexpected(charged.error());
          matches[*refs.key] = match;
        }
      }
      if (match.empty()) continue;
      user = true;
      // A copy of the data under another number joins removed here, so the final proof also
      // demands that this copy is gone.
      fold(refs, match);
    }
    // Only noted for now; the streams are replaced after the iteration over the document's objects
    // has ended.
    if (user) users.push_back({*number, generation});
  }
  // 6: each user stored again without symbol data.
  std::uint64_t stored = 0;
  std::uint64_t not_stored = 0;
  for (const pdf::CosObjectId& id : users) {
    // This handle keeps the stream alive, and with it the reference taken below, while
    // replace_object puts another object in its place.
    const SharedObject object = pdf::get_object(document, id.number, id.generation);
    if (!object || object->as_stream() == nullptr) continue;
    const pdf::CosStream& stream = *object->as_stream();
    // A stream that can't be converted is left alone and counted for the error of step 7. One that
    // is itself in removed is not counted, as it is symbol data that should go.
    const auto skip = [&] {
      if (!removed.contains(id.number)) ++not_stored;
    };
    // With an external file the samples lie outside this document. An F entry that resolves to
    // null gives false, and the stream goes on to the next test.
    if (const CosObject* file = stream.dict.get("F")) {
      auto external = resolve_for_purpose(reader, document, *file, SymbolPurpose::ExternalFile);
      if (!external) return std::unexpected(external.error());
      if (!(*external)->is_null() && !((*external)->as_boolean() != nullptr && !*(*external)->as_boolean())) {
        skip();
        continue;
      }
    }
    auto resolved = resolve_decoding_params(reader, document, stream);
    if (!resolved) return std::unexpected(resolved.error());
    const CosObject* filter = resolved->dict.get("Filter");
    bool jbig2 = filter != nullptr && filter->is_name("JBIG2Decode");
    if (filter != nullptr && filter->as_array() != nullptr) {
      // JBIG2 may stand anywhere in the chain, for example behind a filter that turns text into
      // bytes.
      for (const CosObject& f : *filter->as_array()) jbig2 = jbig2 || f.is_name("JBIG2Decode");
    }
    if (!jbig2) {
      skip();
      continue;
    }
    // The replacement is written with one component of one bit, so an image with several
    // components would not survive it.
    if (const CosObject* space = stream.dict.get("ColorSpace")) {
      auto several = resolve_for_purpose(reader, document, *space, SymbolPurpose::ColorSpace);
      if (!several) return std::unexpected(several.error());
      if ((*several)->as_boolean() != nullptr && *(*several)->as_boolean()) {
        skip();
        continue;
      }
    }
    const CosObject* width_value = resolved->dict.get("Width");
    const CosObject* height_value = resolved->dict.get("Height");
    const auto width = width_value != nullptr ? integral(*width_value) : std::nullopt;
    const auto height = height_value != nullptr ? integral(*height_value) : std::nullopt;
    if (!width || !height || *width < 0 || *height < 0) {
      skip();
      continue;
    }
    const auto w = static_cast<std::uint64_t>(*width);
    const auto h = static_cast<std::uint64_t>(*height);
    // Packed bits rounded up to whole bytes, plus one byte per row. A width of 10 gives 17 / 8 + 1
    // = 3.
    const std::uint64_t row = (w + 7) / 8 + 1;
    // The divisions come first, so w * h is multiplied only when it is known to fit. The last test
    // caps rows_bytes at the largest value for which 3 * rows_bytes + 4096 still fits in 64 bits.
    if ((w != 0 && h > max_user_pixels / w) || w * h > max_user_pixels || (row != 0 && h > max_user_rows_bytes / row)) {
      skip();
      continue;
    }
    const std::uint64_t rows_bytes = h * row;
    // With 3 bytes a row and 100 rows the decoder may produce at most 3 * 300 + 4096 = 4996 bytes.
    const std::uint64_t limit = 3 * rows_bytes + 4096;
    // The symbol data is charged for each image and before decoding, since decoding an image also
    // needs its symbols. The set counts data named by two parameter entries once.
    std::set<std::uint32_t> symbol_numbers;
    auto entries = stream_symbol_data_refs(reader, document, stream.dict);
    if (!entries) return std::unexpected(entries.error());
    for (const SymbolDataRefs& refs : *entries) symbol_numbers.insert(refs.numbers->begin(), refs.numbers->end());
    if (const std::uint64_t total = total_symbol_data_size(reader, symbol_numbers); total > 0) {
      if (auto charged = charge_units(reader, units_for_bytes(total)); !charged) {
        return std::unexpected(charged.error());
      }
    }
    const std::uint64_t refused_before = content_budget.refused;
    auto samples = pdf::decode_image_xobject_data(content_budget, document, *resolved, limit);
    if (!samples) {
      // A refusal by the budget ends the run, while an image that merely fails to decode is
      // skipped.
      if (content_budget.refused > refused_before) {
        return std::unexpected(RedactionError::with_kind(RedactionErrorKind::ImageBudget));
      }
      // A failed decode yields no size to charge for, so the whole limit is charged.
      if (auto charged = charge_units(reader, units_for_bytes(limit)); !charged) return std::unexpected(charged.error());
      skip();
      continue;
    }
    if (auto charged = charge_units(reader, units_for_bytes(samples->size())); !charged) {
      return std::unexpected(charged.error());
    }
    CosDictionary dict = resolved->dict;
    // Dropping the parameters removes the reference to the symbol data, which is the purpose of
    // storing the image again. They also describe the old encoding, as Length does.
    for (const char* key : {"Length", "DecodeParms", "DP", "FFilter", "FDecodeParms"}) pdf::dict_remove(dict, key);
    pdf::dict_set(dict, "BitsPerComponent", CosObject::integer(1));
    pdf::CosStream replacement = reencode_cleared_image(std::move(dict), *samples, w, h, true, true);
    // Keeps the number and generation, so whatever refers to the image finds the new stream.
    if (auto r = pdf::replace_object(document, id.number, id.generation, CosObject::stream(std::move(replacement)));
        !r) {
      return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
    }
    ++stored;
  }
  // 7: the proof.
  auto final_set = pdf::reachable_object_set(document);
  if (!final_set) return std::unexpected(RedactionError::from_pdf(std::move(final_set.error())));
  for (const std::uint32_t n : removed) {
    if (final_set->contains(n)) {
      // One such number is enough to fail. The error carries how many users could not be stored
      // again, which may be 0 if something else holds the data.
      return std::unexpected(RedactionError::with_kind(RedactionErrorKind::SharedJbig2Symbols, not_stored));
    }
  }
  return stored;
}

}  // namespace varnosta::redact
