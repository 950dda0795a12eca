/*
 * Judges how the colour of a PDF is described, from its output intents, ICC profiles and the
 * arrays of its CIE-based colour spaces. Two of the functions append findings, while the others
 * answer a question about one space, page or document and leave the reporting to the caller. The
 * question about a page's blending space ends in the same array check as the Default colour
 * spaces, which stand in for a device space named there. Profiles are decoded under one limit, and
 * a failed decode becomes a fault, an unclassified state or a fallback on N, depending on who
 * asked. No state is kept between calls.
 */
#include "preflight/device_colour.hpp"

#include "content/content_operation.hpp"
#include "content/content_walk.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "preflight/icc_profiles.hpp"
#include "walk_helpers.hpp"

#include <limits>
#include <set>

namespace varnosta::preflight {
namespace {

using detail::resolved;

// Folds every decoding failure into an empty result, so callers can't tell a damaged stream from
// one that passes the limit.
std::optional<pdf::ByteBuffer> decode_limited(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                              std::uint64_t limit) {
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, stream), limit);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Compares all four bytes, so a shorter name has to be padded as in the profile: "RGB " matches,
// while "RGB" never does.
bool signature_is(const std::array<std::uint8_t, 4>& s, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(s.data()), 4) == text;
}

// Walks from the page's Resources to ColorSpace to the given key, and gives the default result as
// soon as a step is missing. An entry that is only a name, such as DefaultRGB set to DeviceRGB,
// gives the default result too, since only an array can describe a CIE-based space.
ColourSpaceCheck check_default_entry(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                     std::string_view key) {
  pdf::SharedObject rh;
  const pdf::CosDictionary* resources = detail::resolved_dict(document, page, "Resources", rh);
  if (resources == nullptr) return {};
  pdf::SharedObject ch;
  const pdf::CosDictionary* spaces = detail::resolved_dict(document, *resources, "ColorSpace", ch);
  if (spaces == nullptr) return {};
  pdf::SharedObject eh;
  const pdf::CosObject* entry = detail::resolved_entry(document, *spaces, key, eh);
  if (entry == nullptr || entry->as_array() == nullptr) return {};
  return cie_colour_space_check(document, *entry->as_array());
}

// The component count has to fit the device space that is replaced: a DefaultRGB whose ICCBased
// profile has N 4 is refused, because DeviceRGB colours carry three values.
bool default_space_independent(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                               std::string_view name) {
  const auto key = default_colour_space_key(name);
  if (!key) return false;
  const ColourSpaceCheck check = check_default_entry(document, page, key->first);
  return check.valid && check.components == key->second;
}

}  // namespace

// Returns a copy, so the result stays usable after the loaded catalog object is released. Without
// a Root reference or a dictionary behind it the copy is empty, and lookups in it simply find
// nothing.
pdf::CosDictionary catalog_dictionary(const pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  if (const pdf::CosDictionary* d = catalog->dictionary_or_stream_dict()) return *d;
  return {};
}

// The first GTS_PDFA1 intent that has a DestOutputProfile decides the state, and later ones aren't
// looked at. Its N entry is taken before the profile's own header: with N 3 the answer is three
// components and nothing is decoded.
OutputIntentState output_intent_state(const pdf::CosDocument& document) {
  const pdf::CosDictionary catalog = catalog_dictionary(document);
  pdf::SharedObject holder;
  const pdf::CosObject* intents = detail::resolved_entry(document, catalog, "OutputIntents", holder);
  if (intents == nullptr || intents->as_array() == nullptr) return {};
  for (const pdf::CosObject& e : *intents->as_array()) {
    pdf::SharedObject h;
    const pdf::CosDictionary* intent = resolved(document, e, h).dictionary_or_stream_dict();
    if (intent == nullptr) continue;
    const auto s = detail::resolved_name(document, *intent, "S");
    // An intent without a profile is passed over, so a later one that has a profile can still
    // decide.
    if (!s || *s != "GTS_PDFA1" || intent->get("DestOutputProfile") == nullptr) continue;
    pdf::SharedObject ph;
    const pdf::CosStream* profile = resolved(document, *intent->get("DestOutputProfile"), ph).as_stream();
    // A profile that isn't a stream still settles the search: the intent exists, but its colour is
    // unknown, which callers treat differently from having no intent.
    if (profile == nullptr) return {OutputIntentState::Kind::Unclassified, 0};
    if (auto n = pdf::dict_get_integer(profile->dict, "N")) return {OutputIntentState::Kind::Components, *n};
    const auto bytes = decode_limited(document, *profile, profile_decode_limit);
    if (!bytes) return {OutputIntentState::Kind::Unclassified, 0};
    const auto signature = icc_header_colour_space(*bytes);
    if (!signature) return {OutputIntentState::Kind::Unclassified, 0};
    if (signature_is(*signature, "GRAY")) return {OutputIntentState::Kind::Components, 1};
    if (signature_is(*signature, "RGB ")) return {OutputIntentState::Kind::Components, 3};
    if (signature_is(*signature, "CMYK")) return {OutputIntentState::Kind::Components, 4};
    return {OutputIntentState::Kind::Unclassified, 0};
  }
  return {};
}

// Looks at all intents for agreement about the profile, then checks the contents of one profile
// only, that of the first GTS_PDFA1 intent that has one.
void check_output_intents(const pdf::CosDocument& document, std::vector<PdfaFinding>& findings) {
  const pdf::CosDictionary catalog = catalog_dictionary(document);
  pdf::SharedObject holder;
  const pdf::CosObject* intents = detail::resolved_entry(document, catalog, "OutputIntents", holder);
  if (intents == nullptr || intents->as_array() == nullptr) return;
  // Every intent that names a destination profile names the same object.
  std::set<pdf::CosObjectId> profiles;
  bool direct_profile = false;
  const pdf::CosObject* pdfa_profile = nullptr;
  pdf::SharedObject pdfa_holder;
  bool referenced_profile = false;
  for (const pdf::CosObject& e : *intents->as_array()) {
    pdf::SharedObject h;
    const pdf::CosDictionary* intent = resolved(document, e, h).dictionary_or_stream_dict();
    if (intent == nullptr) continue;
    // Noted before the test for DestOutputProfile, because an intent may have the outside
    // reference and no embedded profile.
    if (intent->get("DestOutputProfileRef") != nullptr) referenced_profile = true;
    const pdf::CosObject* profile = intent->get("DestOutputProfile");
    if (profile == nullptr) continue;
    if (const pdf::CosObjectId* id = profile->as_reference()) {
      profiles.insert(*id);
    } else {
      direct_profile = true;
    }
    const auto s = detail::resolved_name(document, *intent, "S");
    if (pdfa_profile == nullptr && s && *s == "GTS_PDFA1") {
      // The profile pointer may lead into the object that h keeps alive, and h ends with this pass
      // of the loop. The copy keeps that object until the profile is checked below.
      pdfa_holder = h;
      pdfa_profile = profile;
    }
  }
  // Intents that refer to one object count once, and a directly written profile counts as one
  // more. References to 12 0 and 12 0 give 1 and pass; 12 0 and 15 0 give 2, as does 12 0 beside a
  // direct profile.
  if (profiles.size() + (direct_profile ? 1 : 0) > 1) {
    add_finding(findings, "6.2.3", "The output intents name different destination profiles", std::nullopt,
                std::nullopt, false);
  }
  if (referenced_profile) {
    add_finding(findings, "6.2.3", "An output intent refers to a profile outside the file (DestOutputProfileRef)",
                std::nullopt, std::nullopt, true);
  }
  if (pdfa_profile == nullptr) return;
  pdf::SharedObject ph;
  const pdf::CosStream* stream = resolved(document, *pdfa_profile, ph).as_stream();
  // Starts with the fault for a value of the wrong type and is replaced as the check gets further.
  // This relies on a default IccProfileCheck counting as not valid, since it is what the test
  // below sees when no bytes were checked.
  std::string fault = "it isn't a stream";
  IccProfileCheck check;
  if (stream != nullptr) {
    const auto bytes = decode_limited(document, *stream, profile_decode_limit);
    if (bytes) {
      check = check_icc_profile(*bytes, pdf::dict_get_integer(stream->dict, "N"));
      fault = check.fault;
    } else {
      fault = "it can't be decoded";
    }
  }
  // One finding at most comes from this chain: the device class and colour space are only worth
  // reading once the profile itself has passed.
  if (!check.valid) {
    add_finding(findings, "6.2.3", "The PDF/A output intent's profile isn't a valid ICC profile: {}", fault,
                std::nullopt, false);
  } else if (!output_device_class(check.device_class)) {
    add_finding(findings, "6.2.3",
                "The PDF/A output intent's profile is of the device class {}, not a printer or display",
                signature_text(check.device_class), std::nullopt, false);
  } else if (check.components == 0) {
    add_finding(findings, "6.2.3", "The PDF/A output intent's profile describes {} colour, not gray, RGB or CMYK",
                signature_text(check.colour_space), std::nullopt, false);
  }
}

// The ids come in a set, so a profile shared by many colour spaces is decoded and reported once.
// An id that doesn't lead to a stream is skipped without a finding.
void check_icc_based_profiles(const pdf::CosDocument& document, const std::set<pdf::CosObjectId>& profiles,
                              std::vector<PdfaFinding>& findings) {
  for (const pdf::CosObjectId& id : profiles) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    std::string fault = "it can't be decoded";
    if (const auto bytes = decode_limited(document, *stream, profile_decode_limit)) {
      const IccProfileCheck check =
          check_icc_profile(*bytes, content::resolve_as_integer(stream->dict.get("N"), document));
      // On success the loop moves on here; falling out of the block means either the profile's own
      // fault or the decoding fault set above.
      if (check.valid) continue;
      fault = check.fault;
    }
    add_finding(findings, "6.2.4.2", "An ICCBased colour space's profile isn't valid: {}", fault, std::nullopt,
                false);
  }
}

// Pairs a device space with the resource key that can replace it and the number of components the
// replacement needs. The empty result also serves callers as the test that a name isn't a device
// space.
std::optional<std::pair<std::string_view, std::uint64_t>> default_colour_space_key(std::string_view name) {
  if (name == "DeviceGray") return std::pair<std::string_view, std::uint64_t>{"DefaultGray", 1};
  if (name == "DeviceRGB") return std::pair<std::string_view, std::uint64_t>{"DefaultRGB", 3};
  if (name == "DeviceCMYK") return std::pair<std::string_view, std::uint64_t>{"DefaultCMYK", 4};
  return std::nullopt;
}

// Expects the parameter dictionary as the second element. X and Z must be positive and Y exactly
// 1, so [0.9505 1 1.089] passes and [0.9505 0.99 1.089] fails. Integers count as numbers; any
// other element fails the whole array.
bool white_point_valid(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements) {
  if (elements.size() < 2) return false;
  pdf::SharedObject holder;
  const pdf::CosDictionary* d = resolved(document, elements[1], holder).dictionary_or_stream_dict();
  if (d == nullptr) return false;
  pdf::SharedObject wh;
  const pdf::CosObject* wp = detail::resolved_entry(document, *d, "WhitePoint", wh);
  if (wp == nullptr || wp->as_array() == nullptr) return false;
  std::vector<double> numbers;
  for (const pdf::CosObject& e : *wp->as_array()) {
    pdf::SharedObject h;
    const pdf::CosObject& v = resolved(document, e, h);
    if (const auto* i = v.as_integer()) {
      numbers.push_back(static_cast<double>(*i));
    } else if (const auto* r = v.as_real()) {
      numbers.push_back(*r);
    } else {
      return false;
    }
  }
  return numbers.size() == 3 && numbers[0] > 0 && numbers[1] == 1.0 && numbers[2] > 0;
}

// Takes the colour space array with its family name first. CalGray and CalRGB depend on their
// white point, ICCBased on its N and profile header, and other families get the default result.
ColourSpaceCheck cie_colour_space_check(const pdf::CosDocument& document,
                                        std::span<const pdf::CosObject> elements) {
  if (elements.empty()) return {};
  pdf::SharedObject holder;
  const pdf::CosName* name = resolved(document, elements[0], holder).as_name();
  if (name == nullptr) return {};
  if (name->bytes == "CalGray") return {white_point_valid(document, elements), 1};
  if (name->bytes == "CalRGB") return {white_point_valid(document, elements), 3};
  if (name->bytes != "ICCBased" || elements.size() < 2) return {};
  pdf::SharedObject sh;
  const pdf::CosStream* stream = resolved(document, elements[1], sh).as_stream();
  if (stream == nullptr) return {};
  const auto n = content::resolve_as_integer(stream->dict.get("N"), document);
  // A negative N has to be stopped before the cast to an unsigned type, which would turn it into a
  // huge count.
  if (!n || *n < 0) return {};
  ColourSpaceCheck check;
  check.components = static_cast<std::uint64_t>(*n);
  const auto bytes = decode_limited(document, *stream, profile_decode_limit);
  const auto signature = bytes ? icc_header_colour_space(*bytes) : std::nullopt;
  // With no header to read, because decoding failed or the data is too short, N alone decides.
  // Otherwise N has to fit the header: N 3 with "CMYK" is refused. A signature that none of the
  // branches names leaves valid at its default.
  if (!signature) {
    check.valid = *n == 1 || *n == 3 || *n == 4;
  } else if (signature_is(*signature, "GRAY")) {
    check.valid = *n == 1;
  } else if (signature_is(*signature, "RGB ")) {
    check.valid = *n == 3;
  } else if (signature_is(*signature, "CMYK")) {
    check.valid = *n == 4;
  }
  return check;
}

// An ICC header keeps its data colour space in bytes 16 to 19, hence the minimum of 20 bytes.
// Nothing else in the header is examined.
std::optional<std::array<std::uint8_t, 4>> icc_header_colour_space(std::span<const std::uint8_t> profile) {
  if (profile.size() < 20) return std::nullopt;
  return std::array<std::uint8_t, 4>{profile[16], profile[17], profile[18], profile[19]};
}

// Answers false when the page has no group or the group has no CS, so the caller then needs an
// output intent instead.
bool blending_space_is_independent(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  pdf::SharedObject gh;
  const pdf::CosDictionary* group = detail::resolved_dict(document, page, "Group", gh);
  if (group == nullptr || group->get("CS") == nullptr) return false;
  pdf::SharedObject ch;
  const pdf::CosObject& cs = resolved(document, *group->get("CS"), ch);
  if (const pdf::CosName* n = cs.as_name()) return default_space_independent(document, page, n->bytes);
  const pdf::CosArray* array = cs.as_array();
  if (array == nullptr) return false;
  // A device space may also be written as an array of one name: [/DeviceRGB] is looked up through
  // DefaultRGB just like the bare name. Other single names fall through to the general check.
  if (array->size() == 1) {
    pdf::SharedObject h;
    if (const pdf::CosName* n = resolved(document, array->front(), h).as_name()) {
      if (default_colour_space_key(n->bytes)) return default_space_independent(document, page, n->bytes);
    }
  }
  return cie_colour_space_check(document, *array).valid;
}

}  // namespace varnosta::preflight
