/*
 * Turns a NewAnnotation request into an annotation dictionary, stores it as a new object and adds
 * it to the comments of a page. create_on_page drives the work: it fills in the missing style,
 * checks the values, computes Rect, writes the common entries and those of the kind, draws the
 * appearance, and last adds the pop-up and writes the page's list. The order matters, because
 * write_kind_entries relies on the colour and width from with_default_style and on the point
 * counts that annotation_rect has checked. Refused input comes back as an AnnotationError.
 */
#include "annot/create.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/appearance_objects.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_geometry.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/comment_styles.hpp"
#include "annot/comment_text.hpp"
#include "annot/draw.hpp"
#include "annot/drawn_text.hpp"
#include "annot/free_text_style.hpp"
#include "annot/page_comments.hpp"
#include "annot/redraw.hpp"
#include "annot/rich_text_entries.hpp"
#include "annot/standard_stamps.hpp"
#include "annot/text_box_frame.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace varnosta::annot {
namespace {

// The bound itself is outside the range and holds for both signs: 9999999 and -9999999 pass
// valid(), 10000000 does not. NaN and the infinities fail there too.
constexpr double coordinate_bound = 10000000;
// Counts the page itself, so at most the page and 63 ancestors are looked at before the rotation
// is taken as 0.
constexpr std::size_t rotate_walk_limit = 64;

AnnotationError refusal(std::string text) { return AnnotationError::with_message(std::move(text)); }

bool valid(double v) { return std::isfinite(v) && std::fabs(v) < coordinate_bound; }
bool valid_point(const Point& p) { return valid(p.first) && valid(p.second); }
bool valid_rect(const Rect& r) { return std::all_of(r.begin(), r.end(), valid); }

// Puts the corners in order, so {30, 40, 10, 20} becomes {10, 20, 30, 40}. std::min and std::max
// can drop a NaN from a pair, which is why the callers that validate run valid_rect on the
// rectangle as given and not on this result.
Rect normalised(const Rect& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

Rect widened(const Bounds& b, double margin) {
  return {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
}

Bounds point_bounds(std::span<const Point> points) {
  Bounds b;
  for (const Point& p : points) b.take(p);
  return b;
}

// An ending past the ten known ones is drawn as None.
bool ending_drawn(LineEnding ending) { return ending != 0 && ending < line_ending_names.size(); }

std::string_view ending_name(LineEnding ending) {
  return ending < line_ending_names.size() ? line_ending_names[ending] : line_ending_names[0];
}

// Room for line endings, added on every side of the points. With a width of 2 and one ending drawn
// it is 3 * 2 + 6 = 12; with neither drawn it is 0.
double ending_margin(const std::array<LineEnding, 2>& endings, double w) {
  return ending_drawn(endings[0]) || ending_drawn(endings[1]) ? 3 * w + 6 : 0;
}

pdf::CosObject name(std::string_view text) { return pdf::CosObject::name(std::string(text)); }
pdf::CosObject reals(std::span<const double> values) {
  return pdf::CosObject::array(reals_array(values));
}
pdf::CosObject reference(pdf::CosObjectId id) {
  return pdf::CosObject::reference(id.number, id.generation);
}
void set_text(pdf::CosDictionary& dict, std::string key, std::string_view text) {
  pdf::dict_set_string(dict, std::move(key), pdf::encode_text_string(text));
}

std::string_view trimmed(std::string_view text) { return base::trim_white_space(text); }

// The page's Rotate, from the page or the nearest ancestor that has it, as
// 0, 90, 180 or 270.
int page_rotation_of(const pdf::CosDocument& document, pdf::CosObjectId page) {
  // Starting with the page in the set ends the walk with 0 as soon as a Parent chain leads back to
  // a node already seen, the page included.
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> visited{page};
  pdf::SharedObject node = pdf::get_object(document, page.number, page.generation);
  for (std::size_t step = 0; step < rotate_walk_limit; ++step) {
    const pdf::CosDictionary* dict = node->dictionary_or_stream_dict();
    if (dict == nullptr) return 0;
    // The first Rotate found on the way up wins. It is copied alone into a small dictionary
    // because content::page_rotation takes the dictionary to read from, so an inherited value is
    // handled just like one on the page.
    if (const pdf::CosObject* rotate = dict->get("Rotate")) {
      pdf::CosDictionary only;
      pdf::dict_set(only, "Rotate", pdf::clone_object(*rotate));
      return content::page_rotation(only, document);
    }
    const auto parent = pdf::dict_get_reference(*dict, "Parent");
    if (!parent || !visited.insert(*parent).second) return 0;
    node = pdf::get_object(document, parent->number, parent->generation);
  }
  return 0;
}

// Zero is not a quarter turn, so the entries guarded by this are left out on an upright page.
bool quarter_turn(int rotation) { return rotation == 90 || rotation == 180 || rotation == 270; }

double clamped_font_size(double size) {
  return size > 0 && std::isfinite(size) ? std::clamp(size, 1.0, 400.0) : 12;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// DA, Q, C (the fill), BS, then DS and RC of text boxes, typewriter text
// and callouts.
void write_text_entries(pdf::CosDictionary& dict, const NewAnnotation& request, double size,
                        double width) {
  const Colour& c = *request.colour;
  std::string border;
  // The text ends in a space because the slash of the font name follows it directly in DA. Without
  // a border colour the string stays empty and DA simply has "rg /" at that place.
  if (request.border_colour) {
    const Colour& b = *request.border_colour;
    border = fmt::format("{} {} {} RG ", format_appearance_number(clamp01(b[0])),
                         format_appearance_number(clamp01(b[1])),
                         format_appearance_number(clamp01(b[2])));
  }
  // One of the twelve standard faces, named in DA as the style readers
  // name them and written again into DS and RC.
  const std::uint8_t font = request.font < 12 ? request.font : 0;
  set_text(dict, "DA",
           fmt::format("{} {} {} rg {}/{} {} Tf", format_appearance_number(clamp01(c[0])),
                       format_appearance_number(clamp01(c[1])),
                       format_appearance_number(clamp01(c[2])), border,
                       standard_font_resource_name(font), format_appearance_number(size)));
  pdf::dict_set(dict, "Q", pdf::CosObject::integer(0));
  if (request.fill) pdf::dict_set(dict, "C", pdf::CosObject::array(colour_array(*request.fill)));
  set_border_style(dict, width);
  // DA must be written before this point: size and colour for the rich text are read back from it,
  // so they follow what DA holds after clamping and number formatting and not the raw request.
  const DaTextStyle style = read_da_text_style(dict);
  set_rich_text(dict, TextStyle{style.size, style.colour, font});
}

// True as soon as one character of the Thai Unicode block, U+0E00 to U+0E7F, is met. The decoder
// moves pos past each character, which is what ends the loop.
bool holds_thai(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x0E00 && c <= 0x0E7F) return true;
  }
  return false;
}

// The box of a text box grown, on the side where its text ends, until it
// holds Thai text with its marks.
Rect thai_grown_box(const pdf::CosDictionary& dict, const Rect& box, std::string_view contents,
                    double size, int rotation) {
  if (!holds_thai(contents)) return box;
  // The border width is taken from the dictionary, so write_text_entries, which sets BS, has to
  // run before this function.
  const double inset = border_width(dict) + 2;
  // On a page turned by 90 or 270 the lines run along the height of the box. Height then limits
  // the wrapping, and width is the measure that has to grow.
  const bool turned = rotation == 90 || rotation == 270;
  double available = turned ? (box[3] - box[1]) - 2 * inset : (box[2] - box[0]) - 2 * inset;
  const double current = turned ? box[2] - box[0] : box[3] - box[1];
  available = std::max(available, 1.0);
  const std::vector<std::string> lines = wrap_comment_text(contents, size, available);
  const double n = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
  const auto [a, d] = line_block_extent(lines);
  // A line takes 1.2 sizes, 0.9 up and 0.3 down, and a and d add only what the marks need beyond
  // that. With size 10, an inset of 3, two lines, a = 1.2 and d = 0.4, the need is 6 + 4 + 24 + 2
  // = 36; a box that measures 30 grows by 6.
  const double growth = 2 * inset + (a - 0.9 + d - 0.3) * size + n * size * 1.2 + 2 - current;
  // Growth of zero or less means the text already fits, so the box is never shrunk. The negated
  // test catches NaN as well.
  if (!(growth > 0) || !std::isfinite(growth)) return box;
  Rect out = box;
  switch (rotation) {
    case 90: out[2] += growth; break;
    case 180: out[3] += growth; break;
    case 270: out[0] -= growth; break;
    default: out[1] -= growth; break;
  }
  return out;
}

std::string_view attachment_icon_name(std::uint8_t icon) {
  static constexpr std::array<std::string_view, 4> names = {"PushPin", "Paperclip", "Graph", "Tag"};
  return icon < names.size() ? names[icon] : names[0];
}

std::string_view mark_name(FillSignMark mark) {
  switch (mark) {
    case FillSignMark::Cross: return "VNCross";
    case FillSignMark::Dot: return "VNDot";
    case FillSignMark::Line: return "VNLine";
    case FillSignMark::Check: break;
  }
  // Check and any value outside the listed marks end here, so Name is written in every case.
  return "VNCheck";
}

// The embedded file of an attachment and its file specification; FS.
void write_attachment_file(pdf::CosDocument& document, pdf::CosDictionary& dict,
                           const NewAnnotation& request, std::string_view file_name,
                           const NewAnnotationMeta& meta) {
  // A request without contents gives an empty span, and the file is still embedded, with a Size of
  // 0.
  const std::span<const std::uint8_t> data =
      request.file_contents ? std::span<const std::uint8_t>(*request.file_contents)
                            : std::span<const std::uint8_t>();
  pdf::CosDictionary params;
  // Size is the length of the data as given, not of the stream that new_flate_stream makes from
  // it.
  pdf::dict_set(params, "Size", pdf::CosObject::integer(static_cast<std::int64_t>(data.size())));
  if (meta.date) pdf::dict_set(params, "ModDate", pdf::CosObject::string(*meta.date));
  pdf::CosDictionary stream_dict;
  pdf::dict_set(stream_dict, "Type", name("EmbeddedFile"));
  pdf::dict_set(stream_dict, "Params", pdf::CosObject::dictionary(std::move(params)));
  // The stream has to be an object of the document first, because EF below needs its id. F and UF
  // both point to this one stream.
  const pdf::CosObjectId file = pdf::add_new_object(
      document, pdf::CosObject::stream(pdf::new_flate_stream(std::move(stream_dict), data)));
  pdf::CosDictionary ef;
  pdf::dict_set(ef, "F", reference(file));
  pdf::dict_set(ef, "UF", reference(file));
  pdf::CosDictionary spec;
  pdf::dict_set(spec, "Type", name("Filespec"));
  set_text(spec, "F", file_name);
  set_text(spec, "UF", file_name);
  pdf::dict_set(spec, "EF", pdf::CosObject::dictionary(std::move(ef)));
  const pdf::CosObjectId spec_id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(spec)));
  pdf::dict_set(dict, "FS", reference(spec_id));
}

bool is_signature_label(std::string_view label) { return label == "Signature" || label == "Initials"; }

// The entries of the request's kind, in their order; a sticky note's
// pop-up request.
std::expected<std::optional<PopupRequest>, AnnotationError> write_kind_entries(
    pdf::CosDocument& document, pdf::CosDictionary& dict, const NewAnnotation& request,
    const Rect& rect, const NewAnnotationMeta& meta, int rotation) {
  // Width and colour must hold values on entry; with_default_style supplies them when the request
  // has none.
  const double width = *request.width;
  const auto colour = [&] { pdf::dict_set(dict, "C", pdf::CosObject::array(colour_array(*request.colour))); };
  const auto fill = [&] {
    if (request.fill) pdf::dict_set(dict, "IC", pdf::CosObject::array(colour_array(*request.fill)));
  };
  const auto vertices = [&] { pdf::dict_set(dict, "Vertices", reals(flatten_points(request.points))); };
  const auto fill_sign = [&] { pdf::dict_set(dict, "VNFillSign", pdf::CosObject::boolean(true)); };
  const auto stamp_rotate = [&] {
    if (quarter_turn(rotation)) pdf::dict_set(dict, "VNStampRotate", pdf::CosObject::integer(rotation));
  };
  switch (request.kind) {
    case CommentKind::Note: {
      colour();
      const std::string_view icon = icon_name(request.note_icon);
      pdf::dict_set(dict, "Name", name(icon.empty() ? "Note" : icon));
      // In PDF terms 28 is 4 + 8 + 16: Print, NoZoom and NoRotate. It takes the place of the 4
      // that new_annotation_dict wrote.
      pdf::dict_set(dict, "F", pdf::CosObject::integer(28));
      pdf::dict_set(dict, "Open", pdf::CosObject::boolean(false));
      // The pop-up starts 10 units right of the icon, level with its top, 200 wide and 120 high. A
      // note placed at (100, 700) has the Rect {100, 680, 120, 700} and gets the pop-up {130, 580,
      // 330, 700}. This is the only kind that returns one.
      return PopupRequest{{rect[2] + 10, rect[3] - 120, rect[2] + 210, rect[3]}};
    }
    case CommentKind::TextMarkup:
      colour();
      pdf::dict_set(dict, "QuadPoints", reals(flatten_quads(request.quads)));
      break;
    case CommentKind::Rectangle:
    case CommentKind::Oval:
      colour();
      fill();
      set_border_style(dict, width);
      break;
    case CommentKind::Line: {
      colour();
      // Both points exist, since annotation_rect has refused a line with fewer than two.
      const Point& a = request.points[0];
      const Point& b = request.points[1];
      const std::array<double, 4> l = {a.first, a.second, b.first, b.second};
      pdf::dict_set(dict, "L", reals(l));
      // LE is written only when at least one end is drawn, but then it names both ends, the
      // undrawn one as well.
      if (ending_drawn(request.line_endings[0]) || ending_drawn(request.line_endings[1])) {
        pdf::dict_set(dict, "LE", pdf::CosObject::array(line_ending_array(request.line_endings[0],
                                                                          request.line_endings[1])));
      }
      set_border_style(dict, width);
      break;
    }
    case CommentKind::FreehandHighlight:
    case CommentKind::Pencil:
    case CommentKind::InkSignature:
      colour();
      pdf::dict_set(dict, "InkList", pdf::CosObject::array(ink_list_arrays(request.strokes)));
      if (request.kind == CommentKind::FreehandHighlight) pdf::dict_set(dict, "IT", name("FreehandHighlight"));
      set_border_style(dict, width);
      if (request.kind == CommentKind::InkSignature) fill_sign();
      break;
    case CommentKind::TextBox:
    case CommentKind::Typewriter: {
      if (request.kind == CommentKind::Typewriter) pdf::dict_set(dict, "IT", name("FreeTextTypeWriter"));
      const double size = clamped_font_size(request.font_size);
      write_text_entries(dict, request, size, width);
      if (quarter_turn(rotation)) pdf::dict_set(dict, "VNTextRotate", pdf::CosObject::integer(rotation));
      // This must follow write_text_entries, whose border entry it measures with. The frame is set
      // from the grown box and not from rect, so Thai text can end up with a larger box than the
      // request asked for.
      const Rect box = thai_grown_box(dict, rect, request.contents, size, rotation);
      set_text_box_frame(dict, box, request.border_shape, width);
      if (request.kind == CommentKind::Typewriter) fill_sign();
      break;
    }
    case CommentKind::FillSignMark:
      colour();
      pdf::dict_set(dict, "Name", name(mark_name(request.fill_sign_mark)));
      set_border_style(dict, width);
      stamp_rotate();
      fill_sign();
      break;
    case CommentKind::StandardStamp:
      colour();
      pdf::dict_set(dict, "Name", name(stamp_name(request.stamp)));
      pdf::dict_set(dict, "VNStamp", pdf::CosObject::boolean(true));
      if (request.by_line) set_text(dict, "VNByLine", *request.by_line);
      stamp_rotate();
      break;
    case CommentKind::TypedSignature:
      colour();
      pdf::dict_set(dict, "Name", name("VNTypedSignature"));
      pdf::dict_set(dict, "VNOutline", pdf::CosObject::array(outline_stroke_arrays(request.strokes)));
      fill_sign();
      break;
    case CommentKind::PictureStamp: {
      // A name keeps only ASCII letters and digits of the label: "My Stamp 2" gives
      // VNCustomMyStamp2, and a label with none of them gives plain VNCustom.
      const std::string letters = ascii_alphanumerics(request.label);
      pdf::dict_set(dict, "Name", pdf::CosObject::name("VNCustom" + letters));
      pdf::dict_set(dict, "VNPicture", reference(request.picture));
      pdf::dict_set(dict, "VNPictureImage", pdf::CosObject::boolean(request.is_image));
      pdf::dict_set(dict, "VNPictureSize", reals(request.picture_size));
      const std::string_view by_line = request.by_line ? trimmed(*request.by_line) : std::string_view();
      const bool turned = rotation != 0;
      // On a turned page the rotation is recorded for every picture with a by-line. Without one it
      // is recorded only for an image whose label comes down to Signature or Initials. A by-line
      // of nothing but white space counts as absent.
      if (!by_line.empty()) {
        set_text(dict, "VNByLine", by_line);
        if (turned) pdf::dict_set(dict, "VNPictureRotate", pdf::CosObject::integer(rotation));
      } else if (turned && request.is_image && is_signature_label(letters)) {
        pdf::dict_set(dict, "VNPictureRotate", pdf::CosObject::integer(rotation));
      }
      if (request.is_image && is_signature_label(request.label)) fill_sign();
      break;
    }
    case CommentKind::Redact:
      set_redaction_entries(dict, request);
      break;
    case CommentKind::Polygon:
      colour();
      fill();
      vertices();
      if (request.cloud) {
        pdf::dict_set(dict, "IT", name("PolygonCloud"));
        pdf::CosDictionary effect;
        pdf::dict_set(effect, "S", name("C"));
        pdf::dict_set(effect, "I", pdf::CosObject::integer(1));
        pdf::dict_set(dict, "BE", pdf::CosObject::dictionary(std::move(effect)));
      }
      set_border_style(dict, width);
      break;
    case CommentKind::ConnectedLines:
      colour();
      vertices();
      if (ending_drawn(request.line_endings[0]) || ending_drawn(request.line_endings[1])) {
        pdf::dict_set(dict, "LE", pdf::CosObject::array(line_ending_array(request.line_endings[0],
                                                                          request.line_endings[1])));
      }
      set_border_style(dict, width);
      break;
    case CommentKind::Callout: {
      // box is the text box alone, while rect also takes in the knee and the arrow. The request
      // holds the knee first and the arrow second; CL below runs the other way, from the arrow
      // over the knee to the box.
      const Rect box = normalised(request.rect);
      const Point& knee = request.points[0];
      const Point& arrow = request.points[1];
      const Point e = callout_attachment_point(box, knee);
      pdf::dict_set(dict, "IT", name("FreeTextCallout"));
      const std::array<double, 6> cl = {arrow.first, arrow.second, knee.first, knee.second, e.first, e.second};
      pdf::dict_set(dict, "CL", reals(cl));
      pdf::dict_set(dict, "LE", name(ending_name(request.arrow_ending)));
      // RD holds how far the text box lies inside Rect on the left, bottom, right and top. With
      // the box {100, 100, 200, 150}, the knee (80, 125), the arrow (50, 125) and width 1, Rect
      // starts at 50 - 10.5 = 39.5 and RD is {60.5, 0, 0, 0}.
      const std::array<double, 4> rd = {box[0] - rect[0], box[1] - rect[1], rect[2] - box[2], rect[3] - box[3]};
      pdf::dict_set(dict, "RD", reals(rd));
      write_text_entries(dict, request, clamped_font_size(request.font_size), width);
      break;
    }
    case CommentKind::InsertedText:
      colour();
      pdf::dict_set(dict, "Sy", name("None"));
      break;
    case CommentKind::FileAttachment: {
      // The file's own name, without the folders a request may put before
      // it: readers that save an attachment write it under this name, and
      // "../" or "C:\\" there would choose where.
      std::string_view file_name = trimmed(request.file_name);
      if (const std::size_t slash = file_name.find_last_of("/\\"); slash != std::string_view::npos) {
        file_name = trimmed(file_name.substr(slash + 1));
      }
      // What is left after the last slash may be nothing: "reports/" is refused, while
      // "reports/plan.pdf" gives plan.pdf. The test comes before write_attachment_file, so a
      // refused name adds no objects to the document.
      if (file_name.empty() || file_name == "." || file_name == "..") {
        return std::unexpected(refusal("the attached file needs a name"));
      }
      colour();
      pdf::dict_set(dict, "Name", name(attachment_icon_name(request.attachment_icon)));
      pdf::dict_set(dict, "F", pdf::CosObject::integer(28));
      write_attachment_file(document, dict, request, file_name, meta);
      // Replaces the empty Contents from new_annotation_dict, so the comment shows the file name
      // when the request brings no text.
      if (request.contents.empty()) set_text(dict, "Contents", file_name);
      break;
    }
  }
  return std::nullopt;
}

// A colour that is absent passes, because border and fill are optional. Components outside 0 to 1
// pass too and are clamped when they are written.
bool finite_colour(const std::optional<Colour>& colour) {
  if (!colour) return true;
  return std::all_of(colour->begin(), colour->end(), [](double c) { return valid(c); });
}

std::expected<Rect, AnnotationError> rect_kind(const Rect& r, double least, const char* what) {
  const Rect n = normalised(r);
  // The comparisons are negated so that a NaN side fails them. With a least of 1, a side of
  // exactly 1 is accepted and one of 0.5 is refused.
  if (!valid_rect(r) || !(n[2] - n[0] >= least) || !(n[3] - n[1] >= least)) {
    return std::unexpected(refusal(fmt::format("invalid {}", what)));
  }
  return n;
}

}  // namespace

// The defaults are worked out on a copy, and only a missing colour, opacity or width is taken over
// from it. Values the caller set stay as they are, and whatever else changes in the copy is
// dropped.
NewAnnotation with_default_style(NewAnnotation request) {
  NewAnnotation defaults = request;
  default_annotation_style(defaults);
  if (!request.colour) request.colour = defaults.colour;
  if (!request.opacity) request.opacity = defaults.opacity;
  if (!request.width) request.width = defaults.width;
  return request;
}

std::expected<Rect, AnnotationError> polygon_rect(std::span<const Point> vertices, bool cloud,
                                                  double width, double intensity) {
  const auto refused = [] { return std::unexpected(refusal("invalid polygon (it needs three points)")); };
  if (vertices.size() < 3 || !std::all_of(vertices.begin(), vertices.end(), valid_point)) return refused();
  const Bounds b = point_bounds(vertices);
  // Both directions need an extent of at least 1, so points in one horizontal or vertical row are
  // refused here, though connected lines accept them.
  if (!(b.x1 - b.x0 >= 1) || !(b.y1 - b.y0 >= 1)) return refused();
  const double w = width > 0 ? width : 0;
  double cloud_margin = 0;
  if (cloud) {
    // With intensity 1 and width 2, bump is 1 * (3 + 6) = 9, the cloud margin 13.5 and the whole
    // margin 1 + 1 + 13.5 = 15.5. The outline length takes over only when it is very long, here
    // beyond 9 * 40000 = 360000 units.
    const double bump = std::clamp(intensity, 0.5, 2.0) * (1.5 * w + 6);
    const double along = closed_outline_length(vertices) / 40000;
    cloud_margin = 1.5 * std::max(bump, along);
  }
  return widened(b, w / 2 + 1 + cloud_margin);
}

// Checks the geometry of the request and returns its Rect. write_kind_entries indexes points
// without counting them again, so a kind that uses points there needs its count tested here.
std::expected<Rect, AnnotationError> annotation_rect(const NewAnnotation& request, double width) {
  const double w = width > 0 ? width : 0;
  switch (request.kind) {
    case CommentKind::Note:
    case CommentKind::FileAttachment: {
      if (request.points.empty() || !valid_point(request.points[0])) {
        return std::unexpected(refusal("invalid position"));
      }
      const auto [x, y] = request.points[0];
      // The given position is the top left corner of a 20 by 20 icon: (100, 700) gives {100, 680,
      // 120, 700}.
      return Rect{x, y - 20, x + 20, y};
    }
    case CommentKind::TextMarkup:
    case CommentKind::Redact: {
      // The empty test is needed because std::all_of is true for an empty list.
      const bool ok = !request.quads.empty() &&
                      std::all_of(request.quads.begin(), request.quads.end(), [](const Quad& q) {
                        return std::all_of(q.begin(), q.end(), valid);
                      });
      if (!ok) return std::unexpected(refusal("invalid text area (no quadrilaterals)"));
      const Bounds b = quad_bounds(request.quads, {});
      return Rect{b.x0, b.y0, b.x1, b.y1};
    }
    case CommentKind::Rectangle:
    case CommentKind::Oval:
    case CommentKind::TextBox:
    case CommentKind::Typewriter:
    case CommentKind::FillSignMark:
    case CommentKind::StandardStamp:
    case CommentKind::TypedSignature:
      return rect_kind(request.rect, 1, "rectangle (too small)");
    case CommentKind::InsertedText:
      return rect_kind(request.rect, 1, "caret");
    case CommentKind::PictureStamp: {
      const Rect n = normalised(request.rect);
      // Unlike the kinds that go through rect_kind, a picture has no least size of 1. Any
      // rectangle with some width and height will do, even one only 0.2 high.
      if (!valid_rect(request.rect) || !(n[0] < n[2]) || !(n[1] < n[3])) {
        return std::unexpected(refusal("invalid rectangle (empty)"));
      }
      return n;
    }
    case CommentKind::Line: {
      const bool ok = request.points.size() >= 2 && valid_point(request.points[0]) &&
                      valid_point(request.points[1]) &&
                      std::hypot(request.points[1].first - request.points[0].first,
                                 request.points[1].second - request.points[0].second) >= 1;
      if (!ok) return std::unexpected(refusal("invalid line (too short)"));
      // Points after the first two play no part, as L holds just two. With width 2 and an ending
      // drawn, the margin is 1 + 1 + 12 = 14 on each side.
      const Bounds b = point_bounds(std::span(request.points).first(2));
      return widened(b, w / 2 + 1 + ending_margin(request.line_endings, w));
    }
    case CommentKind::FreehandHighlight:
    case CommentKind::Pencil:
    case CommentKind::InkSignature: {
      bool any = false;
      bool ok = true;
      // Empty strokes are allowed as long as some stroke has a point, and a single point is
      // enough. One invalid point refuses the whole drawing.
      for (const auto& stroke : request.strokes) {
        any = any || !stroke.empty();
        ok = ok && std::all_of(stroke.begin(), stroke.end(), valid_point);
      }
      if (!any || !ok) return std::unexpected(refusal("invalid drawing (no points)"));
      return widened(ink_drawing_bounds(request.strokes, {}), w / 2 + 1);
    }
    case CommentKind::Polygon:
      return polygon_rect(request.points, request.cloud, w, 1);
    case CommentKind::ConnectedLines: {
      const auto refused = [] {
        return std::unexpected(refusal("invalid connected lines (they need two points)"));
      };
      if (request.points.size() < 2 ||
          !std::all_of(request.points.begin(), request.points.end(), valid_point)) {
        return refused();
      }
      const Bounds b = point_bounds(request.points);
      // Refused only when both extents are below 1, so a level line with no height at all is
      // accepted.
      if (!(b.x1 - b.x0 >= 1) && !(b.y1 - b.y0 >= 1)) return refused();
      return widened(b, w / 2 + 1 + ending_margin(request.line_endings, w));
    }
    case CommentKind::Callout: {
      const Rect box = normalised(request.rect);
      const bool ok = valid_rect(request.rect) && request.points.size() >= 2 &&
                      valid_point(request.points[0]) && valid_point(request.points[1]) &&
                      box[2] - box[0] >= 1 && box[3] - box[1] >= 1;
      if (!ok) return std::unexpected(refusal("invalid callout"));
      // Room for an arrow head is kept whichever ending is asked for. With width 1 the margin is
      // 0.5 + 1 + 3 + 6 = 10.5 around knee and arrow; the box itself gets none.
      const Rect reach = widened(point_bounds(std::span(request.points).first(2)), w / 2 + 1 + 3 * w + 6);
      return Rect{std::min(box[0], reach[0]), std::min(box[1], reach[1]), std::max(box[2], reach[2]),
                  std::max(box[3], reach[3])};
    }
  }
  // Reached only by a kind value that none of the cases handles.
  return std::unexpected(refusal("invalid kind"));
}

// Each value is stored only when it differs from the one it falls back on: CA on 1, ca on the
// stroke, VNTextOpacity on the fill. Stroke 0.5, fill 0.5 and text 1 give CA 0.5, no ca and
// VNTextOpacity 1. An entry that is not needed is removed, so a dictionary that already has one
// does not keep an old value.
void write_opacity_entries(pdf::CosDictionary& dict, double stroke, double fill, double text) {
  const auto entry = [&](std::string key, double value, double fallback) {
    if (value != fallback) {
      pdf::dict_set(dict, std::move(key), pdf::CosObject::real(value));
    } else {
      pdf::dict_remove(dict, key);
    }
  };
  entry("CA", stroke, 1);
  entry("ca", fill, stroke);
  entry("VNTextOpacity", text, fill);
}

pdf::CosArray colour_array(const Colour& colour) {
  pdf::CosArray out;
  // NaN is turned into 0 first, because std::clamp would hand it back unchanged.
  for (double c : colour) out.push_back(pdf::CosObject::real(std::isnan(c) ? 0 : clamp01(c)));
  return out;
}

// Builds BS anew with a solid style, so nothing of an earlier BS is kept. A negative or NaN width
// is written as 0.
void set_border_style(pdf::CosDictionary& dict, double width) {
  pdf::CosDictionary bs;
  pdf::dict_set(bs, "W", pdf::CosObject::real(width > 0 ? width : 0));
  pdf::dict_set(bs, "S", name("S"));
  pdf::dict_set(dict, "BS", pdf::CosObject::dictionary(std::move(bs)));
}

pdf::CosArray line_ending_array(LineEnding start, LineEnding end) {
  return {name(ending_name(start)), name(ending_name(end))};
}

std::vector<double> flatten_quads(std::span<const Quad> quads) {
  std::vector<double> out;
  out.reserve(quads.size() * 8);
  for (const Quad& q : quads) out.insert(out.end(), q.begin(), q.end());
  return out;
}

void set_redaction_entries(pdf::CosDictionary& dict, const NewAnnotation& request) {
  // Both colours fall back to black, so this also works for a request that has not been through
  // with_default_style.
  pdf::dict_set(dict, "C", pdf::CosObject::array(colour_array(request.colour.value_or(Colour{0, 0, 0}))));
  pdf::dict_set(dict, "IC", pdf::CosObject::array(colour_array(request.fill.value_or(Colour{0, 0, 0}))));
  pdf::dict_set(dict, "QuadPoints", reals(flatten_quads(request.quads)));
  // Without overlay text none of DA, Q and Repeat is written, as they only describe that text.
  if (request.overlay_text.empty()) return;
  const OverlayTextStyle& style = request.overlay_style;
  set_text(dict, "OverlayText", request.overlay_text);
  static constexpr std::array<std::string_view, 3> fonts = {"Helv", "TiRo", "Cour"};
  // A size of zero or less, or NaN, is written as 0 here, where clamped_font_size would make it
  // 12. Sizes above 400 become 400.
  const double size = style.size > 0 ? std::min(style.size, 400.0) : 0;
  set_text(dict, "DA",
           fmt::format("{} {} {} rg /{} {} Tf", format_appearance_number(clamp01(style.colour[0])),
                       format_appearance_number(clamp01(style.colour[1])),
                       format_appearance_number(clamp01(style.colour[2])),
                       fonts[style.font < fonts.size() ? style.font : 0],
                       format_appearance_number(size)));
  // Alignments above 2 become 2, the highest value PDF defines for Q.
  pdf::dict_set(dict, "Q", pdf::CosObject::integer(std::min<std::uint8_t>(style.alignment, 2)));
  if (style.repeat) pdf::dict_set(dict, "Repeat", pdf::CosObject::boolean(true));
}

// The callout line meets the box in the middle of the side that rect_side_of_point picks. For the
// box {100, 100, 200, 150}, side 0 gives (100, 125) and side 2 gives (150, 150).
Point callout_attachment_point(const Rect& box, const Point& knee) {
  const Rect b = normalised(box);
  switch (rect_side_of_point(b, knee)) {
    case 0: return {b[0], (b[1] + b[3]) / 2};
    case 1: return {b[2], (b[1] + b[3]) / 2};
    case 2: return {(b[0] + b[2]) / 2, b[3]};
    default: return {(b[0] + b[2]) / 2, b[1]};
  }
}

std::string ascii_alphanumerics(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out.push_back(c);
  }
  return out;
}

// Writes the entries that all kinds share. Contents is there even when empty, while T, M,
// CreationDate and NM appear only when there is a value for them. The entries of the kind come
// later and may replace F or Contents.
pdf::CosDictionary new_annotation_dict(std::string_view subtype, const Rect& rect,
                                       std::string_view contents, std::string_view author,
                                       const NewAnnotationMeta& meta, pdf::CosObjectId page) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", name("Annot"));
  pdf::dict_set(dict, "Subtype", name(subtype));
  pdf::dict_set(dict, "Rect", reals(rect));
  set_text(dict, "Contents", contents);
  if (!author.empty()) set_text(dict, "T", author);
  if (meta.date) {
    pdf::dict_set(dict, "M", pdf::CosObject::string(*meta.date));
    pdf::dict_set(dict, "CreationDate", pdf::CosObject::string(*meta.date));
  }
  if (!meta.name.empty()) set_text(dict, "NM", meta.name);
  pdf::dict_set(dict, "P", reference(page));
  pdf::dict_set(dict, "F", pdf::CosObject::integer(4));
  return dict;
}

// Does nothing when there is no request. Otherwise the comment must already be stored under
// generation 0, because it is looked up here and pointed to by number.
std::expected<void, AnnotationError> add_popup(pdf::CosDocument& document, std::uint32_t comment,
                                               const std::optional<PopupRequest>& request,
                                               std::vector<pdf::CosObject>& entries) {
  if (!request) return {};
  pdf::CosDictionary popup;
  pdf::dict_set(popup, "Type", name("Annot"));
  pdf::dict_set(popup, "Subtype", name("Popup"));
  pdf::dict_set(popup, "Rect", reals(request->rect));
  pdf::dict_set(popup, "Parent", pdf::CosObject::reference(comment, 0));
  pdf::dict_set(popup, "Open", pdf::CosObject::boolean(false));
  pdf::dict_set(popup, "F", pdf::CosObject::integer(28));
  const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(popup)));
  // The stored object is changed through a copy that then replaces it. The copy holds what the
  // comment has at this moment, so drawing has to be done before, or its result would not be part
  // of it.
  pdf::CosObject copy = *pdf::get_object(document, comment, 0);
  pdf::CosDictionary* dict = copy.as_stream() != nullptr ? &copy.as_stream()->dict : copy.as_dictionary();
  if (dict == nullptr) {
    return std::unexpected(AnnotationError::from_pdf(pdf::PdfError::not_a_dictionary({comment, 0})));
  }
  pdf::dict_set(*dict, "Popup", reference(id));
  if (auto replaced = pdf::replace_object(document, comment, 0, std::move(copy)); !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  // The pop-up joins the page's entries only after the comment points to it, so a failed
  // replacement leaves the list without it.
  entries.push_back(reference(id));
  return {};
}

namespace {

std::expected<std::uint64_t, AnnotationError> create_on_page(pdf::CosDocument& document, const NewAnnotation& given,
                                                             const NewAnnotationMeta& meta,
                                                             const pdf::CosObjectId* page,
                                                             NewAppearance appearance, NewCommentRun* run) {
  if (appearance == NewAppearance::NoneForMarkApplied && given.kind != CommentKind::Redact) {
    return std::unexpected(refusal("only a redaction mark can be created without its appearance"));
  }
  const NewAnnotation request = with_default_style(given);
  // A fill that is not a finite number is refused like the other colours.
  if (!finite_colour(request.colour) || !finite_colour(request.border_colour) ||
      !finite_colour(request.fill) || !std::isfinite(*request.opacity) ||
      !std::isfinite(*request.width)) {
    return std::unexpected(refusal("invalid style"));
  }
  if (request.kind == CommentKind::StandardStamp && request.stamp >= stamp_kind_count) {
    return std::unexpected(refusal("invalid stamp (there are 22 standard stamps)"));
  }
  // Has to pass before any entry of the kind is written, since it settles that the points, quads
  // or strokes needed there are present.
  const auto rect = annotation_rect(request, *request.width);
  if (!rect) return std::unexpected(rect.error());
  pdf::CosDictionary dict = new_annotation_dict(comment_subtype(request), *rect, request.contents,
                                                request.author, meta, *page);
  set_text(dict, "Subj", comment_editor_kind(request));
  if ((request.fill_opacity && !std::isfinite(*request.fill_opacity)) ||
      (request.text_opacity && !std::isfinite(*request.text_opacity))) {
    return std::unexpected(refusal("invalid opacity"));
  }
  // Each missing opacity takes the one before it: fill from stroke, text from fill. An opacity of
  // 0.5 alone gives 0.5 for all three, and only CA is written.
  const double stroke = clamp01(*request.opacity);
  const double fill = request.fill_opacity ? clamp01(*request.fill_opacity) : stroke;
  const double text = request.text_opacity ? clamp01(*request.text_opacity) : fill;
  write_opacity_entries(dict, stroke, fill, text);

  int rotation = 0;
  // A run remembers the rotation of each page, so many comments on one page walk the Parent chain
  // once. A Rotate changed during the run would not be noticed.
  if (run != nullptr) {
    const auto known = run->rotations.find(*page);
    rotation = known != run->rotations.end()
                   ? known->second
                   : run->rotations.emplace(*page, page_rotation_of(document, *page)).first->second;
  } else {
    rotation = page_rotation_of(document, *page);
  }
  const auto popup = write_kind_entries(document, dict, request, *rect, meta, rotation);
  if (!popup) return std::unexpected(popup.error());

  // Text that cannot be drawn is refused here, before the dictionary becomes an object of the
  // document. The subtype decides and not the kind, so text boxes, typewriter text and callouts
  // share the Thai check.
  const auto subtype = pdf::dict_get_name(dict, "Subtype");
  if (subtype == "Redact") {
    if (const auto undrawable = annotation_texts_to_draw(dict)) {
      return std::unexpected(AnnotationError::undrawable(
          fonts::format_escaped_char_message(undrawable->label, undrawable->character)));
    }
  } else if (subtype == "FreeText") {
    if (auto message = fonts::check_thai_text(request.contents)) {
      return std::unexpected(AnnotationError::undrawable(std::move(*message)));
    }
  }

  const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(dict)));
  // The appearance is rebuilt from the stored object by its number, so the dictionary must have
  // been added first.
  if (appearance == NewAppearance::Drawn) {
    if (auto drawn = rebuild_annotation_appearance(document, id.number, id.generation, *page); !drawn) {
      return std::unexpected(drawn.error());
    }
  }
  std::vector<pdf::CosObject> entries = page_annotation_refs(document, *page);
  // The index is the number of entries before the new one: on a page with three, the comment gets
  // 3. Its pop-up, if there is one, follows at 4 and does not change the result.
  const std::uint64_t index = entries.size();
  entries.push_back(reference(id));
  if (auto added = add_popup(document, id.number, *popup, entries); !added) {
    return std::unexpected(added.error());
  }
  // The page's list is written last, when comment, appearance and pop-up are complete, so a
  // failure in an earlier step leaves the list as it was.
  auto written = run != nullptr ? update_page_comments(document, *page, std::move(entries), *run)
                                : update_page_comments(document, *page, std::move(entries));
  if (!written) return std::unexpected(written.error());
  return index;
}

}  // namespace

// For a single comment: the page is looked up by its index, the appearance is always drawn, and
// nothing is kept for a next call.
std::expected<std::uint64_t, AnnotationError> create_annotation(pdf::CosDocument& document,
                                                                const NewAnnotation& given,
                                                                const NewAnnotationMeta& meta) {
  const auto page = page_id_by_index(document, given.page);
  if (!page) return std::unexpected(page.error());
  return create_on_page(document, given, meta, &*page, NewAppearance::Drawn, nullptr);
}

std::expected<std::uint64_t, AnnotationError> create_annotation(pdf::CosDocument& document,
                                                                const NewAnnotation& given,
                                                                const NewAnnotationMeta& meta,
                                                                std::span<const pdf::CosObjectId> page_ids,
                                                                NewAppearance appearance,
                                                                NewCommentRun* run) {
  // Pages count from 0, so with three ids page 3 is refused. The caller supplies the ids, which
  // saves a lookup for each comment of a batch, and run may be null.
  if (given.page >= page_ids.size()) return std::unexpected(AnnotationError::no_such_page(given.page));
  return create_on_page(document, given, meta, &page_ids[given.page], appearance, run);
}

}  // namespace varnosta::annot
