#include "sign/marks.hpp"

#include "content/content_operation.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace varnosta::sign {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

constexpr std::array<std::string_view, 3> icon_paths = {
    "22 12 m 22 17.523 17.523 22 12 22 c 6.477 22 2 17.523 2 12 c 2 6.477 6.477 2 12 2 c 17.523 2 22 6.477 22 12 "
    "c h S 16 9 m 10.5 14.5 l 8 12 l S",
    "21.73 18 m 13.73 4 l 13.375 3.373 12.71 2.986 11.99 2.986 c 11.27 2.986 10.605 3.373 10.25 4 c 2.25 18 l "
    "1.891 18.622 1.893 19.388 2.254 20.008 c 2.616 20.628 3.282 21.006 4 21 c 20 21 l 20.714 20.999 21.374 20.618 "
    "21.731 19.999 c 22.087 19.38 22.087 18.618 21.73 18 c h S 12 9 m 12 13 l S 12 17 m 12.01 17 l S",
    "22 12 m 22 17.523 17.523 22 12 22 c 6.477 22 2 17.523 2 12 c 2 6.477 6.477 2 12 2 c 17.523 2 22 6.477 22 12 "
    "c h S 15 9 m 9 15 l S 9 9 m 15 15 l S",
};

constexpr std::array<std::array<double, 3>, 3> icon_colours = {{
    {0.1765, 0.6157, 0.4706},
    {0.902, 0.5255, 0.098},
    {0.8431, 0.2157, 0.2471},
}};

std::uint32_t add_stream_object(pdf::CosDocument& document, CosDictionary dictionary, pdf::ByteBuffer data) {
  return pdf::add_new_object(document, CosObject::stream(pdf::new_stream(std::move(dictionary), std::move(data))))
      .number;
}

void set_xobject_resources(const pdf::CosDocument& document, CosDictionary& dictionary, CosDictionary xobjects) {
  CosDictionary resources;
  if (const CosObject* value = dictionary.get("Resources")) {
    const SharedObject resolved = pdf::resolve_object(document, *value);
    if (const CosDictionary* dict = resolved->dictionary_or_stream_dict()) resources = pdf::clone_dict_entries(*dict);
  }
  pdf::dict_set(resources, "XObject", CosObject::dictionary(std::move(xobjects)));
  pdf::dict_set(dictionary, "Resources", CosObject::dictionary(std::move(resources)));
}

}  // namespace

std::optional<pdf::ByteBuffer> validity_icon_content(std::uint8_t status, const AppearanceLayer& layer) {
  const double w = layer.x1 - layer.x0;
  const double h = layer.y1 - layer.y0;
  const double d = std::isunordered(w, h) ? w : std::min(w, h);
  const double s = d / 24;
  const double ox = layer.x0 + (w - d) / 2;
  const double oy = layer.y0 + (h + d) / 2;
  if (!(s > 0) || !std::isfinite(s) || !std::isfinite(ox) || !std::isfinite(oy)) return std::nullopt;
  const auto& colour = icon_colours[std::min<std::size_t>(status, 2)];
  std::vector<content::ContentOperation> operations;
  operations.push_back(content::new_content_operation("q", {}));
  operations.push_back(content::new_content_operation(
      "RG", {label_number(colour[0]), label_number(colour[1]), label_number(colour[2])}));
  operations.push_back(content::new_content_operation("w", {CosObject::integer(2)}));
  operations.push_back(content::new_content_operation("J", {CosObject::integer(1)}));
  operations.push_back(content::new_content_operation("j", {CosObject::integer(1)}));
  operations.push_back(content::new_content_operation(
      "cm", {label_number(s), CosObject::integer(0), CosObject::integer(0), label_number(-s), label_number(ox),
             label_number(oy)}));
  pdf::ByteBuffer out = content::write_content(operations);
  const std::string_view path = icon_paths[std::min<std::size_t>(status, 2)];
  out.insert(out.end(), path.begin(), path.end());
  const std::string_view end = "\nQ\n";
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

CosDictionary layer_form_dictionary(const pdf::CosDocument& document, const CosDictionary& old_layer,
                                    CosDictionary resources) {
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Form"));
  for (const std::string_view key : {"BBox", "Matrix"}) {
    if (const CosObject* value = old_layer.get(key)) {
      pdf::dict_set(dict, std::string(key), pdf::clone_object(*pdf::resolve_object(document, *value)));
    }
  }
  if (const CosObject* oc = old_layer.get("OC")) pdf::dict_set(dict, "OC", pdf::clone_object(*oc));
  pdf::dict_set(dict, "Resources", CosObject::dictionary(std::move(resources)));
  return dict;
}

bool draw_signature_mark(pdf::CosDocument& document, std::uint32_t widget_number, const CosDictionary& widget,
                         std::uint8_t status, MarkContext& context) {
  status = std::min<std::uint8_t>(status, 2);
  const std::optional<pdf::CosObjectId> reference = normal_appearance_ref(document, widget);
  if (!reference) return false;
  auto& recorded = context.appearances[reference->number][status];
  std::uint32_t new_appearance = 0;
  if (recorded) {
    if (!*recorded) return false;
    new_appearance = **recorded;
  } else {
    std::optional<LayeredAppearance> layered = read_layered_appearance(document, *reference, context.frame_checks);
    if (!layered) {
      recorded = std::optional<std::uint32_t>();
      return false;
    }
    auto& frame_recorded = context.frames[layered->frame_id.number][status];
    if (!frame_recorded) {
      const bool icon_in_n1 = status != mark_invalid;
      const std::optional<pdf::ByteBuffer> icon = validity_icon_content(status, icon_in_n1 ? layered->n1 : layered->n3);
      if (!icon) {
        recorded = std::optional<std::uint32_t>();
        return false;
      }
      CosDictionary xobjects = pdf::clone_dict_entries(layered->frame_xobjects);
      const std::uint32_t n1 = add_stream_object(
          document, layer_form_dictionary(document, layered->n1.dictionary, CosDictionary{}),
          icon_in_n1 ? *icon : pdf::ByteBuffer{});
      pdf::dict_set(xobjects, "n1", CosObject::reference(n1, 0));
      const std::uint32_t n3 = add_stream_object(
          document, layer_form_dictionary(document, layered->n3.dictionary, CosDictionary{}),
          icon_in_n1 ? pdf::ByteBuffer{} : *icon);
      pdf::dict_set(xobjects, "n3", CosObject::reference(n3, 0));
      if (layered->n4) {
        const LabelBox box{layered->n4->x0, layered->n4->y0, layered->n4->x1, layered->n4->y1};
        const std::string& label = context.labels[status];
        LabelLayer text;
        if (context.label_font == LabelFontKind::Face) {
          text = face_label_content(context.face, context.face_is_arabic, label, status, box);
        } else if (context.label_font == LabelFontKind::Inter) {
          if (!context.inter_labels[status]) context.inter_labels[status] = shape_inter_label(document, label);
          text = inter_label_content(*context.inter_labels[status], label, status, box);
        } else {
          text = standard_label_content(label, box);
        }
        const std::uint32_t n4 = add_stream_object(
            document, layer_form_dictionary(document, layered->n4->dictionary, std::move(text.resources)),
            std::move(text.content));
        pdf::dict_set(xobjects, "n4", CosObject::reference(n4, 0));
      }
      CosDictionary frame_dict = pdf::clone_dict_entries(layered->frame.dict);
      set_xobject_resources(document, frame_dict, std::move(xobjects));
      const pdf::CosStream frame{std::move(frame_dict), layered->frame.data};
      frame_recorded = pdf::add_new_object(document, CosObject::stream(frame)).number;
    }
    CosDictionary appearance_xobjects = pdf::clone_dict_entries(layered->appearance_xobjects);
    pdf::dict_set(appearance_xobjects, layered->frame_name, CosObject::reference(*frame_recorded, 0));
    CosDictionary appearance_dict = pdf::clone_dict_entries(layered->appearance.dict);
    set_xobject_resources(document, appearance_dict, std::move(appearance_xobjects));
    const pdf::CosStream appearance{std::move(appearance_dict), layered->appearance.data};
    new_appearance = pdf::add_new_object(document, CosObject::stream(appearance)).number;
    // The map may have grown since `recorded` was taken.
    context.appearances[reference->number][status] = std::optional<std::uint32_t>(new_appearance);
  }

  const CosObject* ap = widget.get("AP");
  if (ap == nullptr) return false;
  const SharedObject resolved = pdf::resolve_object(document, *ap);
  const CosDictionary* ap_dict = resolved->dictionary_or_stream_dict();
  if (ap_dict == nullptr) return false;
  CosDictionary new_ap = pdf::clone_dict_entries(*ap_dict);
  pdf::dict_set(new_ap, "N", CosObject::reference(new_appearance, 0));
  CosDictionary new_widget = pdf::clone_dict_entries(widget);
  pdf::dict_set(new_widget, "AP", CosObject::dictionary(std::move(new_ap)));
  pdf::set_object(document, widget_number, pdf::object_generation(document, widget_number),
                  CosObject::dictionary(std::move(new_widget)));
  return true;
}

}  // namespace varnosta::sign
