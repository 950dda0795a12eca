/*
 * Turns PDF colour space objects, given as names or arrays, into InterpColorSpace values, and
 * picks the space that a colour space operand stands for. Reading starts in read_color_space or
 * its lenient form, goes through read_array to a reader for each parameterised family, and comes
 * back to read_color_space for base and alternate spaces, with a depth that grows at each level. A
 * space is built by value, gets its params, and is then frozen behind a shared const handle.
 * Resource entries and ICC profiles go through the object cache, while InterpDefaultSpaces
 * remembers its own lookups for the three device kinds.
 */
#include "tovrin-interpret/color.hpp"

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/icc.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin::interpret {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxObject;

// A Pattern counts the components of its base, and has 0 without one. An ICC space takes the count
// from its profile, not from the dictionary's N.
std::size_t InterpColorSpace::component_count() const {
  switch (family) {
    case ColorFamily::DeviceGray:
    case ColorFamily::Indexed:
    case ColorFamily::CalGray:
    case ColorFamily::Separation: return 1;
    case ColorFamily::DeviceRGB:
    case ColorFamily::CalRgb:
    case ColorFamily::Lab: return 3;
    case ColorFamily::DeviceCMYK: return 4;
    case ColorFamily::Pattern: return base ? base->component_count() : 0;
    case ColorFamily::IccBased: {
      const IccParams* p = icc();
      return p && p->profile ? icc_profile_components(*p->profile) : 0;
    }
    case ColorFamily::DeviceN: {
      const DeviceNParams* p = device_n();
      return p ? p->components : 0;
    }
  }
  return 0;
}

// Gives exactly component_count() values for every family; the tint conversion relies on this when
// it puts the alternate's initial colour in place of a missing function result. Four-component
// spaces start as black through K alone, and tints start at full strength.
ColorComponents InterpColorSpace::initial_color() const {
  ColorComponents c;
  auto zeros = [&c](std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) c.push_back(0);
  };
  switch (family) {
    case ColorFamily::DeviceCMYK:
      zeros(3);
      c.push_back(1);
      break;
    case ColorFamily::DeviceGray:
    case ColorFamily::Indexed:
    case ColorFamily::CalGray: zeros(1); break;
    case ColorFamily::DeviceRGB:
    case ColorFamily::CalRgb:
    case ColorFamily::Lab: zeros(3); break;
    case ColorFamily::IccBased: {
      const std::size_t n = component_count();
      zeros(n == 4 ? 3 : n);
      if (n == 4) c.push_back(1);
      break;
    }
    case ColorFamily::Separation: c.push_back(1); break;
    case ColorFamily::DeviceN:
      for (std::size_t k = 0; k < component_count(); ++k) c.push_back(1);
      break;
    case ColorFamily::Pattern:
      if (base) return base->initial_color();
      break;
  }
  return c;
}

// Walks down through nested Patterns. A Pattern without a base is returned as it is, so callers
// still have to handle that family. The reference points into this space or its bases and lives no
// longer than they do.
const InterpColorSpace& InterpColorSpace::underlying() const {
  const InterpColorSpace* s = this;
  while (s->family == ColorFamily::Pattern && s->base) s = s->base.get();
  return *s;
}

std::string_view color_family_name(ColorFamily family) {
  switch (family) {
    case ColorFamily::DeviceGray: return "DeviceGray";
    case ColorFamily::DeviceRGB: return "DeviceRGB";
    case ColorFamily::DeviceCMYK: return "DeviceCMYK";
    case ColorFamily::Pattern: return "Pattern";
    case ColorFamily::Indexed: return "Indexed";
    case ColorFamily::IccBased: return "ICCBased";
    case ColorFamily::CalGray: return "CalGray";
    case ColorFamily::CalRgb: return "CalRGB";
    case ColorFamily::Lab: return "Lab";
    case ColorFamily::Separation: return "Separation";
    case ColorFamily::DeviceN: return "DeviceN";
  }
  return "";
}

namespace {

ColorSpaceHandle make(ColorFamily family, ColorSpaceHandle base = nullptr) {
  auto space = std::make_shared<InterpColorSpace>();
  space->family = family;
  space->base = std::move(base);
  return space;
}

// Returned by value, unlike make, so that a reader can still set params before share makes the
// space const.
InterpColorSpace plain(ColorFamily family, ColorSpaceHandle base = nullptr) {
  InterpColorSpace space;
  space.family = family;
  space.base = std::move(base);
  return space;
}

// The name borrows the bytes of text, so text must outlive it.
syntax::SyntaxName name_of(std::string_view text) {
  return syntax::SyntaxName{syntax::SyntaxBytes::borrowed(
      syntax::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))};
}

// The first few elements of an array, references resolved; an element
// that does not resolve reads as null. `ids` receives the identity of the
// elements written as references.
struct Elements {
  // objects and ids grow together: index i in both is the same array element.
  std::vector<SyntaxObject> objects;
  std::vector<std::optional<syntax::ObjectId>> ids;
  // Null here means that the array is too short. An element that is there but did not resolve
  // gives a pointer to a null object instead.
  const SyntaxObject* at(std::size_t i) const { return i < objects.size() ? &objects[i] : nullptr; }
};

// Stops after count elements or at the end of the array, whichever comes first, so a short array
// gives a short result and not an error.
Elements leading_elements(const SyntaxArray& array, std::size_t count) {
  Elements out;
  syntax::SyntaxArrayIter iter(array);
  while (out.objects.size() < count) {
    auto element = syntax::syntax_array_next_unresolved(iter);
    if (!element) break;
    if (element->reference) {
      syntax::TypedTarget<SyntaxObject> target;
      if (syntax::syntax_resolve_in_context(array.context, *element->reference, target) && target.value) {
        out.objects.push_back(std::move(*target.value));
      } else {
        // The null object holds the place of the broken reference, so that later elements keep
        // their positions.
        out.objects.emplace_back();
      }
    } else {
      out.objects.push_back(element->object ? std::move(*element->object) : SyntaxObject{});
    }
    out.ids.push_back(element->reference);
  }
  return out;
}

const SyntaxDict* dict_of(const SyntaxObject* object) {
  if (object == nullptr) return nullptr;
  if (const SyntaxDict* d = object->as_dict()) return d;
  return nullptr;
}

// Leaves into untouched when the dictionary yields no N numbers for the key, which keeps the
// default of the params struct.
template <std::size_t N>
void take_numbers(const SyntaxDict& dict, std::string_view key, std::array<float, N>& into) {
  if (auto v = syntax::syntax_dict_get_numbers<N>(dict, key)) into = *v;
}

bool is_indexed_name(const SyntaxObject& object) {
  const auto* name = object.as_name();
  return name != nullptr && (*name == "I" || *name == "Indexed");
}

// ICCBased: the profile through the object cache by identity, then by
// content; its Alternate and N when it cannot be used.
std::optional<InterpColorSpace> read_icc_based(const Elements& elements, InterpObjectCache* cache,
                                               std::uint32_t depth) {
  const SyntaxObject* element = elements.at(1);
  const syntax::SyntaxStream* stream = element ? element->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  // N is required even when an Alternate is present, since the profile lookup below takes it as an
  // argument.
  const auto n = syntax::syntax_dict_get_typed<std::uint64_t>(stream->dict, "N");
  if (!n) return std::nullopt;
  // ids[1] exists here because element 1 was found and both vectors have the same length.
  std::optional<syntax::ObjectId> id = elements.ids[1];
  // A stream not written as a reference has no identity in the array, so the object its dictionary
  // was read from is used; with neither, the profile is looked up by content.
  if (!id) id = stream->dict.context().current_object();
  const IccOutcome outcome = id ? icc_space_by_object_id(*id, *stream, cache, *n) : icc_space_by_content(*stream, cache, *n);
  switch (outcome.kind) {
    case IccOutcome::Kind::NotDecodable: return std::nullopt;
    case IccOutcome::Kind::DeviceRgb: return plain(ColorFamily::DeviceRGB);
    case IccOutcome::Kind::IccBased: {
      InterpColorSpace space = plain(ColorFamily::IccBased);
      space.params = IccParams{outcome.profile};
      return space;
    }
    // Only an unusable profile goes on to Alternate and N. A stream that cannot be decoded has
    // already failed the whole space above.
    case IccOutcome::Kind::Unusable: break;
  }
  if (auto reader = syntax::syntax_dict_get_typed<SyntaxObject>(stream->dict, "Alternate")) {
    // The higher depth ends the recursion when an Alternate leads back to this same space.
    if (auto alternate = read_color_space(*reader, cache, depth + 1)) return alternate;
  }
  const auto n8 = syntax::syntax_dict_get_typed<std::uint8_t>(stream->dict, "N");
  if (!n8) return std::nullopt;
  // The last resort goes by the count alone: 1, 3 or 4 components become the device space of that
  // size, and another count fails.
  switch (*n8) {
    case 1: return plain(ColorFamily::DeviceGray);
    case 3: return plain(ColorFamily::DeviceRGB);
    case 4: return plain(ColorFamily::DeviceCMYK);
    default: return std::nullopt;
  }
}

// An empty result does not fail the space. Conversion then paints the alternate's initial colour
// and sets the color_flag of the limits.
std::optional<InterpFunction> tint_transform(const SyntaxObject* element) {
  if (element == nullptr || element->is_null()) return std::nullopt;
  return build_function_fresh(*element);
}

// Builds the whole lookup table up front as floats, hival + 1 colours long, so that conversion can
// index it without checking for a short table. With tolerant set, a missing table gives a table of
// zeros instead of a failure.
std::optional<InterpColorSpace> read_indexed_elements(const Elements& e, InterpObjectCache* cache,
                                                      std::uint32_t depth, bool tolerant) {
  const SyntaxObject* base_object = e.at(1);
  if (base_object == nullptr) return std::nullopt;
  ColorSpaceHandle base = new_color_space_shared(*base_object, cache, depth + 1);
  if (!base) return std::nullopt;
  const SyntaxObject* hival_object = e.at(2);
  const syntax::SyntaxNumber* number = hival_object ? hival_object->as_number() : nullptr;
  if (number == nullptr) return std::nullopt;
  const double x = number->as_double();
  const double t = std::trunc(x);
  // The test is on the truncated value: -0.5 truncates to zero and passes as 0, while -1, infinity
  // and NaN are refused.
  if (t != 0 && (t < 0 || !std::isfinite(t))) return std::nullopt;
  if (std::isnan(x)) return std::nullopt;

  std::vector<std::uint8_t> lookup;
  bool missing = true;
  if (const SyntaxObject* l = e.at(3)) {
    if (const auto* s = l->as_string()) {
      const auto bytes = s->bytes.bytes();
      lookup.assign(bytes.begin(), bytes.end());
      missing = false;
    } else if (const auto* stream = l->as_stream()) {
      auto decoded = syntax::syntax_stream_decoded_bytes(*stream);
      const bool has_filters = !syntax::read_filter_chain(stream->dict).filters.empty();
      // No bytes out of a filtered stream count as a failed decode, so the table is missing. An
      // empty stream without filters is a table that is there but has no entries.
      if (decoded && !(decoded->size() == 0 && has_filters)) {
        lookup.assign(decoded->begin(), decoded->end());
        missing = false;
      }
    }
  }
  if (missing && !tolerant) return std::nullopt;

  IndexedParams params;
  params.lookup_missing = missing;
  // A hival of 300 becomes 255, the largest index the byte can hold.
  const double capped = std::min(t, 255.0);
  params.hival = static_cast<std::uint8_t>(std::clamp(capped, 0.0, 255.0));
  const std::size_t n = base->component_count();
  const std::size_t colours = std::size_t{params.hival} + 1;
  // Only whole entries count. With 10 bytes, a base of 3 components and hival 3, colours is 4 and
  // entries is min(3, 4) = 3; the tenth byte is dropped. The test on n avoids a division by zero.
  params.entries = n == 0 ? 0 : std::min<std::uint64_t>(lookup.size() / n, colours);
  // The table is filled to its full size with zeros first, 12 floats in that example, so each
  // index from 0 to hival has n values to read.
  params.lookup.assign(colours * n, 0.0F);
  for (std::size_t i = 0; i < params.entries * n; ++i) params.lookup[i] = static_cast<float>(lookup[i]) / 255.0F;
  // Also set when hival itself was changed: 3.7 is used as 3 and 300 as 255, and both differ from
  // x.
  params.incomplete = params.entries <= params.hival || capped != x;
  InterpColorSpace space = plain(ColorFamily::Indexed, std::move(base));
  space.params = std::move(params);
  return space;
}

// The alternate must be readable even for the names None and All. Conversion later gives None an
// alpha of 0, and paints All straight from the tint without using the alternate.
std::optional<InterpColorSpace> read_separation_elements(const Elements& e, InterpObjectCache* cache,
                                                         std::uint32_t depth) {
  const SyntaxObject* colourant = e.at(1);
  const auto* name = colourant ? colourant->as_name() : nullptr;
  if (name == nullptr) return std::nullopt;
  const SyntaxObject* alternate_object = e.at(2);
  if (alternate_object == nullptr) return std::nullopt;
  ColorSpaceHandle alternate = new_color_space_shared(*alternate_object, cache, depth + 1);
  if (!alternate) return std::nullopt;
  SeparationParams params;
  params.tint = tint_transform(e.at(3));
  params.is_none = *name == "None";
  params.is_all = *name == "All";
  InterpColorSpace space = plain(ColorFamily::Separation, std::move(alternate));
  space.params = std::move(params);
  return space;
}

std::optional<InterpColorSpace> read_device_n_elements(const Elements& e, InterpObjectCache* cache,
                                                       std::uint32_t depth) {
  const SyntaxObject* names_object = e.at(1);
  const SyntaxArray* names = names_object ? names_object->as_array() : nullptr;
  if (names == nullptr) return std::nullopt;
  std::size_t count = 0;
  bool all_none = true;
  syntax::SyntaxArrayIter iter(*names);
  while (!iter.at_end()) {
    auto name = syntax::syntax_array_next_typed<syntax::SyntaxName>(iter);
    // Counting ends at the first element that does not read as a name, so names after it do not
    // add components.
    if (!name) break;
    // components is stored in one byte, so a 256th name would not fit.
    if (++count > 255) return std::nullopt;
    if (!(*name == "None")) all_none = false;
  }
  const SyntaxObject* alternate_object = e.at(2);
  if (alternate_object == nullptr) return std::nullopt;
  ColorSpaceHandle alternate = new_color_space_shared(*alternate_object, cache, depth + 1);
  if (!alternate) return std::nullopt;
  DeviceNParams params;
  params.tint = tint_transform(e.at(3));
  // Without a name there would be no components to divide the input by during conversion.
  if (count == 0) return std::nullopt;
  params.components = static_cast<std::uint8_t>(count);
  params.all_none = all_none;
  InterpColorSpace space = plain(ColorFamily::DeviceN, std::move(alternate));
  space.params = std::move(params);
  return space;
}

}  // namespace

ColorSpaceHandle new_device_gray() { return make(ColorFamily::DeviceGray); }
ColorSpaceHandle new_device_rgb() { return make(ColorFamily::DeviceRGB); }
ColorSpaceHandle new_device_cmyk() { return make(ColorFamily::DeviceCMYK); }
// The gray base gives this Pattern one component, where the plain name Pattern below gets an RGB
// base and so three.
ColorSpaceHandle new_pattern_space_over_gray() { return make(ColorFamily::Pattern, new_device_gray()); }

// Takes the abbreviated names as well as the full ones. An empty result means that the name is not
// built in, and resolve_color_space_operand then looks in the resources.
std::optional<InterpColorSpace> color_space_from_name(std::string_view name) {
  if (name == "G" || name == "DeviceGray") return plain(ColorFamily::DeviceGray);
  if (name == "RGB" || name == "DeviceRGB") return plain(ColorFamily::DeviceRGB);
  if (name == "CMYK" || name == "DeviceCMYK" || name == "CalCMYK") return plain(ColorFamily::DeviceCMYK);
  if (name == "Pattern") return plain(ColorFamily::Pattern, new_device_rgb());
  return std::nullopt;
}

ColorSpaceHandle new_color_space_from_name(std::string_view name) {
  auto space = color_space_from_name(name);
  if (!space) return nullptr;
  return std::make_shared<const InterpColorSpace>(std::move(*space));
}

// Cannot fail: a key that is missing or does not read as expected leaves the default in p. The
// same holds for read_cal_rgb and read_lab.
InterpColorSpace read_cal_gray(const SyntaxDict& dict) {
  CalGrayParams p;
  take_numbers(dict, "WhitePoint", p.white);
  take_numbers(dict, "BlackPoint", p.black);
  if (auto g = syntax::syntax_dict_get_numeric(dict, "Gamma")) p.gamma = static_cast<float>(g->as_double());
  InterpColorSpace space = plain(ColorFamily::CalGray);
  space.params = p;
  return space;
}

InterpColorSpace read_cal_rgb(const SyntaxDict& dict) {
  CalRgbParams p;
  take_numbers(dict, "WhitePoint", p.white);
  take_numbers(dict, "BlackPoint", p.black);
  take_numbers(dict, "Matrix", p.matrix);
  take_numbers(dict, "Gamma", p.gamma);
  InterpColorSpace space = plain(ColorFamily::CalRgb);
  space.params = p;
  return space;
}

// The four numbers of Range are used in the order a min, a max, b min, b max when Lab colours are
// clamped.
InterpColorSpace read_lab(const SyntaxDict& dict) {
  LabParams p;
  take_numbers(dict, "WhitePoint", p.white);
  take_numbers(dict, "Range", p.range);
  InterpColorSpace space = plain(ColorFamily::Lab);
  space.params = p;
  return space;
}

std::optional<InterpColorSpace> read_indexed_space(const SyntaxArray& array, InterpObjectCache* cache,
                                                   std::uint32_t depth, bool tolerant) {
  // This entry point does not pass through read_color_space, so it has to check the depth itself;
  // the next two readers do the same.
  if (depth > color_space_max_depth) return std::nullopt;
  return read_indexed_elements(leading_elements(array, 4), cache, depth, tolerant);
}

std::optional<InterpColorSpace> read_separation(const SyntaxArray& array, InterpObjectCache* cache,
                                                std::uint32_t depth) {
  if (depth > color_space_max_depth) return std::nullopt;
  return read_separation_elements(leading_elements(array, 4), cache, depth);
}

std::optional<InterpColorSpace> read_device_n(const SyntaxArray& array, InterpObjectCache* cache,
                                              std::uint32_t depth) {
  if (depth > color_space_max_depth) return std::nullopt;
  return read_device_n_elements(leading_elements(array, 4), cache, depth);
}

namespace {

// The first element names the family and decides what the other three mean. The tolerant flag
// reaches only the Indexed reader.
std::optional<InterpColorSpace> read_array(const SyntaxArray& array, InterpObjectCache* cache, std::uint32_t depth,
                                           bool tolerant) {
  const Elements e = leading_elements(array, 4);
  const SyntaxObject* first = e.at(0);
  const auto* family = first ? first->as_name() : nullptr;
  if (family == nullptr) return std::nullopt;
  const std::string_view f = family->text();
  // The longest names compared below, such as DeviceGray and Separation, have 10 letters, so a
  // longer one cannot match.
  if (f.empty() || f.size() > 10) return std::nullopt;
  if (f == "G" || f == "DeviceGray") return plain(ColorFamily::DeviceGray);
  if (f == "RGB" || f == "DeviceRGB") return plain(ColorFamily::DeviceRGB);
  if (f == "CMYK" || f == "DeviceCMYK" || f == "CalCMYK") return plain(ColorFamily::DeviceCMYK);
  if (f == "I" || f == "Indexed") return read_indexed_elements(e, cache, depth, tolerant);
  if (f == "Pattern") {
    // A missing or unreadable base is no error: the Pattern then gets RGB, as it does when written
    // as a bare name.
    ColorSpaceHandle base = e.at(1) ? new_color_space_shared(*e.at(1), cache, depth + 1) : nullptr;
    return plain(ColorFamily::Pattern, base ? std::move(base) : new_device_rgb());
  }
  if (f == "ICCBased") return read_icc_based(e, cache, depth);
  if (f == "CalGray" || f == "CalRGB" || f == "Lab") {
    // These three families are refused when the second element is not a dictionary, though each
    // key inside it may be absent.
    const SyntaxDict* dict = dict_of(e.at(1));
    if (dict == nullptr) return std::nullopt;
    if (f == "CalGray") return read_cal_gray(*dict);
    if (f == "CalRGB") return read_cal_rgb(*dict);
    return read_lab(*dict);
  }
  if (f == "Separation") return read_separation_elements(e, cache, depth);
  if (f == "DeviceN") return read_device_n_elements(e, cache, depth);
  return std::nullopt;
}

ColorSpaceHandle share(std::optional<InterpColorSpace> space) {
  if (!space) return nullptr;
  return std::make_shared<const InterpColorSpace>(std::move(*space));
}

}  // namespace

// Every nested space comes back through here with depth + 1, so the check stops spaces that
// contain themselves. Objects other than names and arrays give no space.
std::optional<InterpColorSpace> read_color_space(const SyntaxObject& object, InterpObjectCache* cache,
                                                 std::uint32_t depth) {
  if (depth > color_space_max_depth) return std::nullopt;
  if (const auto* name = object.as_name()) return color_space_from_name(name->text());
  if (const auto* array = object.as_array()) return read_array(*array, cache, depth, false);
  return std::nullopt;
}

ColorSpaceHandle new_color_space_shared(const SyntaxObject& object, InterpObjectCache* cache, std::uint32_t depth) {
  return share(read_color_space(object, cache, depth));
}

// The tolerance covers the outermost array only. A base space inside it is read by
// new_color_space_shared, where an Indexed space without a table still fails.
ColorSpaceHandle new_color_space_lenient(const SyntaxObject& object, InterpObjectCache* cache) {
  if (const auto* array = object.as_array()) return share(read_array(*array, cache, 0, true));
  return new_color_space_shared(object, cache, 0);
}

// CalCMYK is Other here although color_space_from_name reads it as DeviceCMYK, so DefaultCMYK does
// not replace it.
DeviceKind device_kind_of_name(std::string_view name) {
  if (name == "G" || name == "DeviceGray") return DeviceKind::Gray;
  if (name == "RGB" || name == "DeviceRGB") return DeviceKind::Rgb;
  if (name == "CMYK" || name == "DeviceCMYK") return DeviceKind::Cmyk;
  return DeviceKind::Other;
}

// An array is judged by its first element alone, so [/DeviceRGB] counts as Rgb, while an ICCBased
// array is Other.
DeviceKind device_kind_of_object(const SyntaxObject& object) {
  if (const auto* name = object.as_name()) return device_kind_of_name(name->text());
  if (const auto* array = object.as_array()) {
    syntax::SyntaxArrayIter iter(*array);
    if (auto first = syntax::syntax_array_next_typed<SyntaxObject>(iter)) {
      if (const auto* name = first->as_name()) return device_kind_of_name(name->text());
    }
  }
  return DeviceKind::Other;
}

// Applies the same hival rules as read_indexed_elements, and the two must stay in step. The result
// is false for whatever is not an Indexed array, and true when hival is missing or not a number.
bool indexed_hival_unusable(const SyntaxObject& object) {
  const SyntaxArray* array = object.as_array();
  if (array == nullptr) return false;
  const Elements e = leading_elements(*array, 3);
  if (e.at(0) == nullptr || !is_indexed_name(*e.at(0))) return false;
  const SyntaxObject* hival = e.at(2);
  const syntax::SyntaxNumber* number = hival ? hival->as_number() : nullptr;
  if (number == nullptr) return true;
  const double x = number->as_double();
  if (std::isnan(x)) return true;
  const double t = std::trunc(x);
  return t != 0 && (t < 0 || !std::isfinite(t));
}

std::optional<SyntaxObject> find_color_space_resource(const syntax::SyntaxResources& resources,
                                                      std::string_view name) {
  const syntax::SyntaxName key = name_of(name);
  // Searches from the innermost level outwards, so an entry hides one of the same name in a
  // parent.
  for (const syntax::SyntaxResourceLevel* level = resources.level(); level != nullptr; level = level->parent.get()) {
    if (auto found = syntax::resources_level_lookup(level->color_spaces, key)) return found;
  }
  return std::nullopt;
}

namespace {

// A resource entry through the object cache (the same entry bytes share
// one space); without a cache it is built each time.
template <typename Build>
ColorSpaceHandle cached_space(InterpObjectCache* cache, const CacheKey& key, Build&& build) {
  // A null handle becomes an empty optional, so a failed build is not passed on as a space. The
  // build may use this same cache again, for an ICC profile, while the outer call is still
  // running.
  auto compute = [&]() -> std::optional<ColorSpaceHandle> {
    ColorSpaceHandle built = build();
    if (!built) return std::nullopt;
    return built;
  };
  if (cache == nullptr) return compute().value_or(nullptr);
  return cache_get_or_insert<ColorSpaceHandle>(*cache, key, compute).value_or(nullptr);
}

}  // namespace

std::optional<InterpDefaultSpaces::Entry> InterpDefaultSpaces::get(DeviceKind kind) {
  if (kind == DeviceKind::Other) return std::nullopt;
  // The kind is used as an index, so the first three DeviceKind values must keep the order of
  // names and counts below. Other has no slot and must be turned away first.
  Slot& slot = slots_[static_cast<std::size_t>(kind)];
  if (slot.looked) return slot.entry;
  // Set before the search, so that each failure below is remembered as well: later calls return
  // the empty entry without searching again.
  slot.looked = true;
  static constexpr std::string_view names[3] = {"DefaultGray", "DefaultRGB", "DefaultCMYK"};
  static constexpr std::size_t counts[3] = {1, 3, 4};
  auto found = find_color_space_resource(*resources_, names[static_cast<std::size_t>(kind)]);
  if (!found) return std::nullopt;
  const CacheKey key = object_cache_key(*found);
  ColorSpaceHandle space =
      cached_space(cache_, key, [&] { return new_color_space_shared(*found, cache_, 0); });
  if (!space) return std::nullopt;
  // Device spaces, Lab, Indexed and Pattern are not accepted as defaults.
  switch (space->family) {
    case ColorFamily::IccBased:
    case ColorFamily::CalGray:
    case ColorFamily::CalRgb:
    case ColorFamily::Separation:
    case ColorFamily::DeviceN: break;
    default: return std::nullopt;
  }
  // The colour operands were written for the device space, so the replacement must take as many: a
  // DefaultRGB with a four-component profile is ignored.
  if (space->component_count() != counts[static_cast<std::size_t>(kind)]) return std::nullopt;
  slot.entry = Entry{std::move(space), key};
  return slot.entry;
}

// The result is not null for any kind: a usable default comes first, then the plain device space,
// and Other gives gray.
ColorSpaceHandle device_color_space_for_kind(InterpDefaultSpaces& spaces, DeviceKind kind) {
  if (auto entry = spaces.get(kind)) return entry->space;
  switch (kind) {
    case DeviceKind::Gray: return new_device_gray();
    case DeviceKind::Rgb: return new_device_rgb();
    case DeviceKind::Cmyk: return new_device_cmyk();
    case DeviceKind::Other: break;
  }
  return new_device_gray();
}

// Built-in names win over resource entries of the same name. A device space, whether named
// directly or found in the resources, gives way to the matching default space if there is one. The
// result is null when the name is unknown or its entry cannot be read.
ColorSpaceHandle resolve_color_space_operand(std::string_view name, const syntax::SyntaxResources& resources,
                                             InterpDefaultSpaces& defaults, InterpObjectCache* cache) {
  if (ColorSpaceHandle space = new_color_space_from_name(name)) {
    if (auto entry = defaults.get(device_kind_of_name(name))) return entry->space;
    return space;
  }
  auto found = find_color_space_resource(resources, name);
  if (!found) return nullptr;
  if (auto entry = defaults.get(device_kind_of_object(*found))) return entry->space;
  // The resource entry is read leniently, so an Indexed space whose table is missing still yields
  // a space here.
  return cached_space(cache, object_cache_key(*found), [&] { return new_color_space_lenient(*found, cache); });
}

}  // namespace tovrin::interpret
