#include "sign/layered_appearance.hpp"

#include "content/content_operation.hpp"
#include "pdf/filters.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::sign {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

std::optional<CosDictionary> xobject_resources(const pdf::CosDocument& document, const CosDictionary& dictionary) {
  const CosObject* resources = dictionary.get("Resources");
  if (resources == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *resources);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const CosObject* xobjects = dict->get("XObject");
  if (xobjects == nullptr) return std::nullopt;
  const SharedObject table = pdf::resolve_object(document, *xobjects);
  return pdf::clone_optional_dictionary(table->dictionary_or_stream_dict());
}

std::optional<std::set<std::string>> do_operand_names(const pdf::CosStream& stream) {
  auto decoded = pdf::decode_stream(stream, appearance_decode_limit);
  if (!decoded) return std::nullopt;
  const content::ParsedContent parsed = content::parse_content(*decoded, {});
  std::set<std::string> names;
  for (const content::ContentOperation& operation : parsed.operations) {
    if (operation.op != "Do" || operation.operands.empty()) continue;
    const pdf::CosName* name = operation.operands.back().as_name();
    if (name == nullptr) continue;
    names.insert(name->bytes);
    if (names.size() > appearance_name_limit) return std::nullopt;
  }
  return names;
}

bool is_form_xobject(const pdf::CosDocument& document, const CosDictionary& dictionary) {
  const CosObject* subtype = dictionary.get("Subtype");
  return subtype != nullptr && pdf::resolve_object(document, *subtype)->is_name("Form");
}

std::optional<AppearanceLayer> read_appearance_layer(const pdf::CosDocument& document, const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosStream* stream = resolved->as_stream();
  if (stream == nullptr || !is_form_xobject(document, stream->dict)) return std::nullopt;
  const CosObject* bbox = stream->dict.get("BBox");
  if (bbox == nullptr) return std::nullopt;
  const SharedObject box = pdf::resolve_object(document, *bbox);
  const pdf::CosArray* numbers = box->as_array();
  if (numbers == nullptr || numbers->size() != 4) return std::nullopt;
  double a[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const SharedObject element = pdf::resolve_object(document, (*numbers)[i]);
    if (const std::int64_t* integer = element->as_integer()) {
      a[i] = static_cast<double>(*integer);
    } else if (const double* real = element->as_real()) {
      a[i] = *real;
    } else {
      return std::nullopt;
    }
  }
  AppearanceLayer layer;
  layer.x0 = std::min(a[0], a[2]);
  layer.y0 = std::min(a[1], a[3]);
  layer.x1 = std::max(a[0], a[2]);
  layer.y1 = std::max(a[1], a[3]);
  for (const double v : {layer.x0, layer.y0, layer.x1, layer.y1}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double width = layer.x1 - layer.x0;
  const double height = layer.y1 - layer.y0;
  if (!(width > 0 && width <= 1e6 && height > 0 && height <= 1e6)) return std::nullopt;
  layer.dictionary = pdf::clone_dict_entries(stream->dict);
  layer.data = stream->data;
  return layer;
}

std::optional<LayeredAppearance> read_layered_appearance(const pdf::CosDocument& document, pdf::CosObjectId appearance,
                                                         FrameCheckCache& frames) {
  const SharedObject object = pdf::get_object(document, appearance.number, appearance.generation);
  const pdf::CosStream* stream = object->as_stream();
  if (stream == nullptr) return std::nullopt;
  std::optional<CosDictionary> xobjects = xobject_resources(document, stream->dict);
  if (!xobjects) return std::nullopt;
  const std::optional<std::set<std::string>> names = do_operand_names(*stream);
  if (!names) return std::nullopt;

  std::optional<std::string> frame_name;
  pdf::CosObjectId frame_id;
  SharedObject frame_object;
  std::optional<CosDictionary> frame_xobjects;
  for (const std::string& name : *names) {
    const CosObject* entry = xobjects->get(name);
    const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
    if (id == nullptr || id->number == appearance.number) continue;
    SharedObject candidate = pdf::get_object(document, id->number, id->generation);
    const pdf::CosStream* form = candidate->as_stream();
    if (form == nullptr || !is_form_xobject(document, form->dict)) continue;
    std::optional<CosDictionary> layers = xobject_resources(document, form->dict);
    if (!layers || layers->get("n1") == nullptr || layers->get("n3") == nullptr) continue;
    if (frame_name) return std::nullopt;  // two frames: ambiguous
    frame_name = name;
    frame_id = *id;
    frame_object = std::move(candidate);
    frame_xobjects = std::move(layers);
  }
  if (!frame_name) return std::nullopt;
  const pdf::CosStream& frame = *frame_object->as_stream();
  auto cached = frames.find(frame_id.number);
  if (cached == frames.end()) {
    const auto drawn = do_operand_names(frame);
    cached = frames.emplace(frame_id.number, drawn && drawn->contains("n1") && drawn->contains("n3")).first;
  }
  if (!cached->second) return std::nullopt;

  std::optional<AppearanceLayer> n1 = read_appearance_layer(document, frame_xobjects->get("n1"));
  std::optional<AppearanceLayer> n3 = read_appearance_layer(document, frame_xobjects->get("n3"));
  if (!n1 || !n3) return std::nullopt;
  std::optional<AppearanceLayer> n4;
  if (const CosObject* value = frame_xobjects->get("n4")) {
    n4 = read_appearance_layer(document, value);
    if (!n4) return std::nullopt;
  }
  LayeredAppearance result;
  result.appearance = pdf::CosStream{pdf::clone_dict_entries(stream->dict), stream->data};
  result.appearance_xobjects = std::move(*xobjects);
  result.frame_name = std::move(*frame_name);
  result.frame = pdf::CosStream{pdf::clone_dict_entries(frame.dict), frame.data};
  result.frame_xobjects = std::move(*frame_xobjects);
  result.n1 = std::move(*n1);
  result.n3 = std::move(*n3);
  result.n4 = std::move(n4);
  result.frame_id = frame_id;
  return result;
}

}  // namespace varnosta::sign
