#include "preflight/device_colour.hpp"

#include "content/content_operation.hpp"
#include "content/content_walk.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "preflight/resource_scans.hpp"
#include "walk_helpers.hpp"

#include <limits>

namespace varnosta::preflight {
namespace {

using detail::resolved;

constexpr std::uint32_t colour_space_depth_limit = 9;
constexpr int first_element_loads = 8;

std::optional<pdf::ByteBuffer> decode_limited(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                              std::uint64_t limit) {
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, stream), limit);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

bool signature_is(const std::array<std::uint8_t, 4>& s, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(s.data()), 4) == text;
}

void classify_colour_space_dict(const pdf::CosDocument& document, const pdf::CosObject* value,
                                DeviceColourSurvey& survey) {
  if (value == nullptr) return;
  pdf::SharedObject holder;
  const pdf::CosDictionary* d = resolved(document, *value, holder).dictionary_or_stream_dict();
  if (d == nullptr) return;
  if (d->get("DefaultRGB") != nullptr) survey.has_default_rgb = true;
  if (d->get("DefaultCMYK") != nullptr) survey.has_default_cmyk = true;
  if (d->get("DefaultGray") != nullptr) survey.has_default_gray = true;
  for (const pdf::DictEntry& e : d->entries()) {
    if (e.key == "DefaultRGB" || e.key == "DefaultGray" || e.key == "DefaultCMYK") continue;
    classify_colour_space(document, e.value, survey, 0);
  }
}

bool all_families(const DeviceColourSurvey& s) { return s.gray_used && s.rgb_used && s.cmyk_used; }

void survey_content(const pdf::ByteBuffer& data, DeviceColourSurvey& survey) {
  content::ContentLexer lexer = content::new_content_lexer(data, {});
  while (!all_families(survey)) {
    auto op = content::read_content_operation(lexer);
    if (!op) return;
    const std::string& o = op->op;
    if (o == "G" || o == "g") {
      survey.gray_used = true;
    } else if (o == "K" || o == "k") {
      survey.cmyk_used = true;
    } else if (o == "RG" || o == "rg") {
      survey.rgb_used = true;
    } else if (o == "CS" || o == "cs") {
      if (!op->operands.empty()) {
        if (const pdf::CosName* n = op->operands.front().as_name()) classify_colour_space_name(survey, n->bytes, false);
      }
    } else if (o == "BI" && op->inline_image) {
      const pdf::CosDictionary& entries = op->inline_image->entries;
      const pdf::CosObject* cs = entries.get("CS");
      if (cs == nullptr) cs = entries.get("ColorSpace");
      if (cs == nullptr) continue;
      if (const pdf::CosName* n = cs->as_name()) {
        classify_colour_space_name(survey, n->bytes, true);
      } else if (const pdf::CosArray* a = cs->as_array()) {
        if (a->size() > 1 && a->front().as_name() != nullptr &&
            (a->front().as_name()->bytes == "I" || a->front().as_name()->bytes == "Indexed")) {
          if (const pdf::CosName* base = (*a)[1].as_name()) classify_colour_space_name(survey, base->bytes, true);
        }
      }
    }
  }
}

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

bool default_space_independent(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                               std::string_view name) {
  const auto key = default_colour_space_key(name);
  if (!key) return false;
  const ColourSpaceCheck check = check_default_entry(document, page, key->first);
  return check.valid && check.components == key->second;
}

}  // namespace

pdf::CosDictionary catalog_dictionary(const pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  if (const pdf::CosDictionary* d = catalog->dictionary_or_stream_dict()) return *d;
  return {};
}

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
    if (!s || *s != "GTS_PDFA1" || intent->get("DestOutputProfile") == nullptr) continue;
    pdf::SharedObject ph;
    const pdf::CosStream* profile = resolved(document, *intent->get("DestOutputProfile"), ph).as_stream();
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

DeviceColourSurvey survey_device_colour(const pdf::CosDocument& document, const ObjectList& objects) {
  DeviceColourSurvey survey;
  const std::set<pdf::CosObjectId> content_ids = collect_content_stream_ids(document, objects);
  pdf::DecodeBudget budget = pdf::new_decode_budget(device_colour_budget, std::numeric_limits<std::uint64_t>::max());
  for (const auto& [id, object] : objects) {
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    classify_colour_space_dict(document, dict->get("ColorSpace"), survey);
    pdf::SharedObject rh;
    if (const pdf::CosDictionary* resources = detail::resolved_dict(document, *dict, "Resources", rh)) {
      classify_colour_space_dict(document, resources->get("ColorSpace"), survey);
    }
    if (const pdf::CosObject* cs = dict->get("ColorSpace")) classify_colour_space(document, *cs, survey, 0);
    if (all_families(survey)) continue;
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    if (!content_ids.contains(id) && !is_form_like_stream(*dict)) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
    if (!decoded) {
      survey.content_unreadable = true;
      continue;
    }
    survey_content(decoded->data, survey);
  }
  return survey;
}

void classify_colour_space(const pdf::CosDocument& document, const pdf::CosObject& value,
                           DeviceColourSurvey& survey, std::uint32_t depth) {
  if (depth >= colour_space_depth_limit) return;
  if (const pdf::CosName* n = value.as_name()) {
    classify_colour_space_name(survey, n->bytes, false);
    return;
  }
  if (const pdf::CosObjectId* id = value.as_reference()) {
    const pdf::SharedObject loaded = pdf::get_object(document, id->number, id->generation);
    classify_colour_space(document, *loaded, survey, depth + 1);
    return;
  }
  const pdf::CosArray* array = value.as_array();
  if (array == nullptr || array->empty()) return;
  pdf::SharedObject holder;
  const pdf::CosObject* first = &array->front();
  for (int loads = 0; loads < first_element_loads; ++loads) {
    const pdf::CosObjectId* id = first->as_reference();
    if (id == nullptr) break;
    holder = pdf::get_object(document, id->number, id->generation);
    first = holder.get();
  }
  const pdf::CosName* name = first->as_name();
  if (name == nullptr) return;
  const std::string& n = name->bytes;
  if (array->size() == 1) {
    classify_colour_space_name(survey, n, false);
  } else if ((n == "Separation" || n == "DeviceN") && array->size() >= 3) {
    classify_colour_space(document, (*array)[2], survey, depth + 1);
  } else if (n == "Indexed" || n == "I" || n == "Pattern") {
    classify_colour_space(document, (*array)[1], survey, depth + 1);
  }
}

void classify_colour_space_name(DeviceColourSurvey& survey, std::string_view name, bool inline_image) {
  if (name == "DeviceGray" || (inline_image && name == "G")) survey.gray_used = true;
  if (name == "DeviceRGB" || (inline_image && name == "RGB")) survey.rgb_used = true;
  if (name == "DeviceCMYK" || (inline_image && name == "CMYK")) survey.cmyk_used = true;
}

std::optional<std::pair<std::string_view, std::uint64_t>> default_colour_space_key(std::string_view name) {
  if (name == "DeviceGray") return std::pair<std::string_view, std::uint64_t>{"DefaultGray", 1};
  if (name == "DeviceRGB") return std::pair<std::string_view, std::uint64_t>{"DefaultRGB", 3};
  if (name == "DeviceCMYK") return std::pair<std::string_view, std::uint64_t>{"DefaultCMYK", 4};
  return std::nullopt;
}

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
  if (!n || *n < 0) return {};
  ColourSpaceCheck check;
  check.components = static_cast<std::uint64_t>(*n);
  const auto bytes = decode_limited(document, *stream, profile_decode_limit);
  const auto signature = bytes ? icc_header_colour_space(*bytes) : std::nullopt;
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

std::optional<std::array<std::uint8_t, 4>> icc_header_colour_space(std::span<const std::uint8_t> profile) {
  if (profile.size() < 20) return std::nullopt;
  return std::array<std::uint8_t, 4>{profile[16], profile[17], profile[18], profile[19]};
}

bool blending_space_is_independent(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  pdf::SharedObject gh;
  const pdf::CosDictionary* group = detail::resolved_dict(document, page, "Group", gh);
  if (group == nullptr || group->get("CS") == nullptr) return false;
  pdf::SharedObject ch;
  const pdf::CosObject& cs = resolved(document, *group->get("CS"), ch);
  if (const pdf::CosName* n = cs.as_name()) return default_space_independent(document, page, n->bytes);
  const pdf::CosArray* array = cs.as_array();
  if (array == nullptr) return false;
  if (array->size() == 1) {
    pdf::SharedObject h;
    if (const pdf::CosName* n = resolved(document, array->front(), h).as_name()) {
      if (default_colour_space_key(n->bytes)) return default_space_independent(document, page, n->bytes);
    }
  }
  return cie_colour_space_check(document, *array).valid;
}

bool uncovered_gray(const DeviceColourSurvey& survey) { return survey.gray_used && !survey.has_default_gray; }
bool uncovered_rgb(const DeviceColourSurvey& survey) { return survey.rgb_used && !survey.has_default_rgb; }
bool uncovered_cmyk(const DeviceColourSurvey& survey) { return survey.cmyk_used && !survey.has_default_cmyk; }

}  // namespace varnosta::preflight
