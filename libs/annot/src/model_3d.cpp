/*
 * Places a 3D model on a PDF page as a 3D annotation, with the model data in a compressed stream
 * and a poster as its normal appearance. add_3d_model drives the work: it checks the input, builds
 * the poster from a supplied picture or from a drawn default, adds the objects, appends the
 * annotation to the page and returns its index there. It then raises the document's declared
 * version to suit the model format. The version functions share no state except the document,
 * whose catalog they read afresh and replace as a whole object.
 */
#include "annot/model_3d.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_text.hpp"
#include "annot/draw.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace varnosta::annot {
namespace {

// Exclusive bound on the absolute value of a coordinate, so 10000000 itself is refused.
constexpr double coordinate_limit = 10000000;
constexpr std::string_view caption = "3D model";

AnnotationError invalid(std::string text) { return AnnotationError::with_message(std::move(text)); }

// NaN and infinities fail here, which matters because std::min and std::max give order-dependent
// results on NaN.
bool coordinate_ok(double v) { return std::isfinite(v) && std::fabs(v) < coordinate_limit; }

// Turns two opposite corners, given in either order, into lower-left then upper-right: {50, 80,
// 10, 20} becomes {10, 20, 50, 80}. Later width and height subtractions rely on that order.
Rect normalised(const std::array<double, 4>& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

std::string n(double v) { return format_appearance_number(v); }

// Maps the setting to the activation names of the PDF 3D activation dictionary: 1 is page opened,
// 2 is page visible, and 0 or any other value falls back to explicit activation by the user.
std::string_view activation_name(std::uint8_t activation) {
  switch (activation) {
    case 1:
      return "PO";
    case 2:
      return "PV";
    default:
      break;
  }
  return "XA";
}

// Gives the catalog's id when the trailer's Root is an indirect reference. Callers get nullopt for
// a missing or direct Root, since they need an object number to replace.
std::optional<pdf::CosObjectId> catalog_id(const pdf::CosDocument& document) {
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::nullopt;
  return *root->as_reference();
}

// The catalog object with its dictionary changed by `change`.
std::expected<void, AnnotationError> rewrite_catalog(pdf::CosDocument& document, pdf::CosObjectId id,
                                                     const pdf::CosObject& catalog,
                                                     const std::function<void(pdf::CosDictionary&)>& change) {
  // The change is made on a copy, so the caller's catalog object stays as it was and the document
  // sees the edit only through replace_object.
  pdf::CosObject updated = catalog;
  pdf::CosDictionary* dict = updated.as_dictionary();
  if (dict == nullptr && updated.as_stream() != nullptr) dict = &updated.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  change(*dict);
  if (auto written = pdf::replace_object(document, id.number, id.generation, std::move(updated)); !written) {
    return std::unexpected(AnnotationError::from_pdf(std::move(written.error())));
  }
  return {};
}

// Compares the first three characters as text, which works for the "d.d" form: "1.7" is at least
// "1.6", and "2.0" is at least "1.7". A `have` shorter than three characters counts as too old.
bool version_at_least(std::string_view have, std::string_view want) {
  return have.size() >= 3 && have.substr(0, 3) >= want.substr(0, 3);
}

}  // namespace

// Decides by the leading bytes alone. U3D needs its three letters plus a zero byte, so at least
// four bytes; PRC needs just three. Empty or shorter input ends in the Not3dModel error.
std::expected<ModelFormat, AnnotationError> detect_3d_format(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 'U' && bytes[1] == '3' && bytes[2] == 'D' && bytes[3] == 0) {
    return ModelFormat::U3D;
  }
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == 'R' && bytes[2] == 'C') return ModelFormat::PRC;
  AnnotationError e;
  e.kind = AnnotationErrorKind::Not3dModel;
  return std::unexpected(std::move(e));
}

std::optional<std::string> placement_matrix(const Rect& xywh, bool stretch,
                                            std::optional<std::array<double, 2>> picture_size) {
  const auto [x, y, w, h] = xywh;
  double sx = w;
  double sy = h;
  if (!stretch) {
    // Written as !(v > 0) so that NaN is refused along with zero and negative sizes, before the
    // divisions below.
    if (!picture_size || !((*picture_size)[0] > 0) || !((*picture_size)[1] > 0)) return std::nullopt;
    sx = w / (*picture_size)[0];
    sy = h / (*picture_size)[1];
  }
  return n(sx) + " 0 0 " + n(sy) + " " + n(x) + " " + n(y) + " cm";
}

pdf::CosDictionary standard_font_resources(std::uint8_t selector) {
  (void)selector;  // only Helvetica is asked for
  return standard_font_resource(fonts::helvetica);
}

// Expects `r` to be normalised already. The picture must lie within it, apart from rounding noise,
// and is then clipped to it exactly.
std::expected<pdf::CosStream, AnnotationError> poster_from_picture(const Rect& r, const PosterPicture& picture) {
  // The tolerance grows with the largest coordinate and has a floor of 1e-9. For r = {0, 0, 200,
  // 100} it is 2e-7, so a right edge of 200.0000001 is accepted and then clipped back to 200.
  const double tol = 1e-9 * std::max({1.0, std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2]), std::fabs(r[3])});
  const auto& p = picture.place;
  const auto refused = [] { return std::unexpected(invalid("the poster must fit inside the 3D model's rectangle")); };
  if (!std::all_of(p.begin(), p.end(), coordinate_ok)) return refused();
  const Rect placed = normalised(p);
  if (!(placed[0] >= r[0] - tol && placed[1] >= r[1] - tol && placed[2] <= r[2] + tol && placed[3] <= r[3] + tol)) {
    return refused();
  }
  const Rect clipped{std::max(placed[0], r[0]), std::max(placed[1], r[1]), std::min(placed[2], r[2]),
                     std::min(placed[3], r[3])};
  // Clipping can leave nothing, and a place with zero width or height also ends here.
  if (!(clipped[2] > clipped[0]) || !(clipped[3] > clipped[1])) return refused();
  const Rect xywh{clipped[0], clipped[1], clipped[2] - clipped[0], clipped[3] - clipped[1]};
  const std::optional<std::string> matrix =
      placement_matrix(xywh, picture.kind == 1, std::array<double, 2>{picture.width, picture.height});
  if (!matrix) return std::unexpected(invalid("the poster picture has no size"));
  pdf::CosDictionary xobjects;
  pdf::dict_set(xobjects, "Pic", pdf::CosObject::reference(picture.picture.number, picture.picture.generation));
  pdf::CosDictionary resources;
  pdf::dict_set(resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
  // The q and Q pair confines the matrix to this one drawing. The name Pic must match the key put
  // in the XObject resources above.
  const std::string content = "q " + *matrix + " /Pic Do Q\n";
  return make_appearance_xobject(r, content, std::move(resources));
}

// Draws a light grey box with a darker frame and, when there is room, a centred caption. Expects a
// normalised rectangle.
pdf::CosStream default_poster(const Rect& r) {
  const double x = r[0];
  const double y = r[1];
  const double w = r[2] - r[0];
  const double h = r[3] - r[1];
  std::string content = "0.94 g " + n(x) + " " + n(y) + " " + n(w) + " " + n(h) + " re f\n";
  // A 1 pt line is painted half a point to each side of its path, so the path is inset by 0.5 and
  // shortened by 1 to keep the frame inside the rectangle.
  content += "0.45 G 1 w " + n(x + 0.5) + " " + n(y + 0.5) + " " + n(w - 1) + " " + n(h - 1) + " re S\n";
  pdf::CosDictionary resources;
  // Caption width at font size 1, so the width at any size is c * size.
  const double c = comment_text_width(caption, fonts::helvetica, 1);
  if (c > 0) {
    // The caption may take 80% of the width and 40% of the height, up to size 14. If c were 4, a
    // 200 by 100 box would allow 40 and 40, so 14 wins and the text starts (200 - 56) / 2 = 72
    // from the left.
    const double size = std::min({0.8 * w / c, 0.4 * h, 14.0});
    // Below size 2 the caption and its font resource are both left out: a box 4 pt high allows at
    // most 1.6.
    if (size >= 2) {
      const double tx = x + (w - c * size) * 0.5;
      const double ty = y + (h - 0.7 * size) * 0.5;
      // The caption goes into a PDF literal string unescaped, which holds as long as it has no
      // parentheses or backslashes.
      content += "BT 0.3 g /Helv " + n(size) + " Tf " + n(tx) + " " + n(ty) + " Td (" + std::string(caption) +
                 ") Tj ET\n";
      pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(standard_font_resources(0)));
    }
  }
  return make_appearance_xobject(r, content, std::move(resources));
}

// Either source is enough: the document's own version, or the Version name in the catalog, which
// can declare a later one.
bool document_version_at_least(const pdf::CosDocument& document, std::string_view version) {
  if (version_at_least(document.version(), version)) return true;
  const std::optional<pdf::CosObjectId> id = catalog_id(document);
  if (!id) return false;
  const pdf::SharedObject catalog = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return false;
  const std::optional<std::string_view> named = pdf::dict_get_name(*dict, "Version");
  return named && version_at_least(*named, version);
}

// Never lowers a version. It sets the catalog's Version entry, and a document without a referenced
// catalog is left alone and reported as success.
std::expected<void, AnnotationError> raise_document_version(pdf::CosDocument& document, std::string_view version) {
  const std::optional<pdf::CosObjectId> id = catalog_id(document);
  if (!id || document_version_at_least(document, version)) return {};
  const pdf::SharedObject catalog = pdf::get_object(document, id->number, id->generation);
  return rewrite_catalog(document, *id, catalog ? *catalog : pdf::CosObject{}, [&](pdf::CosDictionary& dict) {
    pdf::dict_set(dict, "Version", pdf::new_name_object(version));
  });
}

// Records Adobe extension level 1 on base version 1.7, keeping entries from other developers and
// any positive level already present.
std::expected<void, AnnotationError> declare_adobe_extension_level(pdf::CosDocument& document) {
  const std::optional<pdf::CosObjectId> id = catalog_id(document);
  if (!id) return {};
  const pdf::SharedObject catalog = pdf::get_object(document, id->number, id->generation);
  const pdf::CosDictionary* dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary(*id)));
  pdf::CosDictionary extensions;
  if (const pdf::CosObject* e = dict->get("Extensions")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *e);
    // An Extensions or ADBE value of another type is left untouched, and the call still succeeds.
    if (!resolved || resolved->as_dictionary() == nullptr) return {};
    extensions = *resolved->as_dictionary();
  }
  pdf::CosDictionary adbe;
  if (const pdf::CosObject* a = extensions.get("ADBE")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *a);
    if (!resolved || resolved->as_dictionary() == nullptr) return {};
    adbe = *resolved->as_dictionary();
  }
  // A level of 3, say, stays as it is; a missing, zero or negative one is replaced together with
  // BaseVersion.
  if (const auto level = pdf::dict_get_integer(adbe, "ExtensionLevel"); level && *level > 0) return {};
  pdf::dict_set(adbe, "BaseVersion", pdf::new_name_object("1.7"));
  pdf::dict_set(adbe, "ExtensionLevel", pdf::CosObject::integer(1));
  pdf::dict_set(extensions, "ADBE", pdf::CosObject::dictionary(std::move(adbe)));
  // The lambda moves `extensions` out, so it must run no more than once, as rewrite_catalog does.
  // The merged dictionaries are stored directly in the catalog, even if they were references
  // before.
  return rewrite_catalog(document, *id, *catalog, [&](pdf::CosDictionary& d) {
    pdf::dict_set(d, "Extensions", pdf::CosObject::dictionary(std::move(extensions)));
  });
}

// Returns the zero-based position of the new annotation among the page's annotations. The model,
// page, rectangle and poster are all checked before the first object is added.
std::expected<std::uint64_t, AnnotationError> add_3d_model(pdf::CosDocument& document, const Model3dSpec& spec,
                                                           const NewAnnotationMeta& meta) {
  // A null model becomes an empty span, which passes the size check and is then refused by
  // detect_3d_format.
  const std::span<const std::uint8_t> model =
      spec.model ? std::span<const std::uint8_t>(spec.model->data(), spec.model->size())
                 : std::span<const std::uint8_t>();
  if (model.size() > model_3d_size_limit) {
    return std::unexpected(AnnotationError::model_too_large(model.size(), model_3d_size_limit));
  }
  const auto format = detect_3d_format(model);
  if (!format) return std::unexpected(std::move(format.error()));
  const auto page = page_id_by_index(document, spec.page);
  if (!page) return std::unexpected(std::move(page.error()));
  const Rect rect = normalised(spec.rect);
  // The raw coordinates are tested as well as the sides, since the normalised rectangle means
  // little if one of them is NaN.
  if (!std::all_of(spec.rect.begin(), spec.rect.end(), coordinate_ok) || !(rect[2] - rect[0] >= 1) ||
      !(rect[3] - rect[1] >= 1)) {
    return std::unexpected(invalid("invalid rectangle for the 3D model (each side at least 1 pt)"));
  }
  pdf::CosStream poster;
  // Kind 2 asks for the drawn default; every other kind uses the supplied picture, with kind 1
  // stretching it.
  if (spec.poster.kind == 2) {
    poster = default_poster(rect);
  } else {
    auto drawn = poster_from_picture(rect, spec.poster);
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    poster = std::move(*drawn);
  }

  pdf::CosDictionary stream_dict;
  pdf::dict_set(stream_dict, "Type", pdf::new_name_object("3D"));
  pdf::dict_set(stream_dict, "Subtype", pdf::new_name_object(*format == ModelFormat::U3D ? "U3D" : "PRC"));
  const pdf::CosObjectId stream =
      pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(stream_dict), model)));
  const pdf::CosObjectId poster_id = pdf::add_new_object(document, pdf::CosObject::stream(std::move(poster)));

  pdf::CosDictionary annotation;
  pdf::dict_set(annotation, "Type", pdf::new_name_object("Annot"));
  pdf::dict_set(annotation, "Subtype", pdf::new_name_object("3D"));
  pdf::CosArray rect_items;
  for (double v : rect) rect_items.push_back(pdf::CosObject::real(v));
  pdf::dict_set(annotation, "Rect", pdf::CosObject::array(std::move(rect_items)));
  pdf::dict_set(annotation, "P", pdf::CosObject::reference(page->number, page->generation));
  // The value 4 is the Print flag alone, so the poster appears on paper too.
  pdf::dict_set(annotation, "F", pdf::CosObject::integer(4));
  if (!spec.contents.empty()) pdf::dict_set_string(annotation, "Contents", pdf::encode_text_string(spec.contents));
  if (!meta.name.empty()) pdf::dict_set_string(annotation, "NM", pdf::encode_text_string(meta.name));
  if (meta.date) pdf::dict_set(annotation, "M", pdf::CosObject::string(*meta.date));
  pdf::dict_set(annotation, "3DD", pdf::CosObject::reference(stream.number, stream.generation));
  pdf::CosDictionary activation;
  pdf::dict_set(activation, "A", pdf::new_name_object(activation_name(spec.activation)));
  pdf::dict_set(annotation, "3DA", pdf::CosObject::dictionary(std::move(activation)));
  pdf::CosDictionary appearance;
  pdf::dict_set(appearance, "N", pdf::CosObject::reference(poster_id.number, poster_id.generation));
  pdf::dict_set(annotation, "AP", pdf::CosObject::dictionary(std::move(appearance)));
  const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(annotation)));

  std::vector<pdf::CosObject> entries = page_annotation_refs(document, *page);
  // Taken before the append, so it equals the new entry's index: with three annotations present,
  // the new one is at 3.
  const std::uint64_t position = entries.size();
  entries.push_back(pdf::CosObject::reference(id.number, id.generation));
  if (auto written = write_page_annots(document, *page, std::move(entries)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // 3D annotations with U3D data came with PDF 1.6. PRC needs 1.7 plus the Adobe extension, or
  // 2.0, where it is part of the standard.
  if (auto raised = raise_document_version(document, *format == ModelFormat::PRC ? "1.7" : "1.6"); !raised) {
    return std::unexpected(std::move(raised.error()));
  }
  // Runs after the raise, so with a catalog present the document already declares at least 1.7,
  // matching the BaseVersion written by the extension entry.
  if (*format == ModelFormat::PRC && !document_version_at_least(document, "2.0")) {
    if (auto declared = declare_adobe_extension_level(document); !declared) {
      return std::unexpected(std::move(declared.error()));
    }
  }
  return position;
}

}  // namespace varnosta::annot
