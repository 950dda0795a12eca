#include "edit/convert_colours.hpp"

#include "content/content_operation.hpp"
#include "content/operands.hpp"
#include "content/pages.hpp"
#include "create/image_colour.hpp"
#include "edit/content_core.hpp"
#include "edit/inline_images.hpp"
#include "edit/page_content_streams.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_data.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace varnosta::edit {

namespace {

using content::ContentOperation;
using Kind = ColourSpaceKind;

SharedColourSpace shared_space(ColourSpace space) { return std::make_shared<const ColourSpace>(std::move(space)); }

const SharedColourSpace& device_space(Kind kind) {
  static const SharedColourSpace gray = shared_space(ColourSpace{});
  static const SharedColourSpace rgb = [] {
    ColourSpace s;
    s.kind = Kind::DeviceRGB;
    return shared_space(std::move(s));
  }();
  static const SharedColourSpace cmyk = [] {
    ColourSpace s;
    s.kind = Kind::DeviceCMYK;
    return shared_space(std::move(s));
  }();
  return kind == Kind::DeviceRGB ? rgb : kind == Kind::DeviceCMYK ? cmyk : gray;
}

Kind target_space(ColourTarget target) {
  return target == ColourTarget::Rgb ? Kind::DeviceRGB : target == ColourTarget::Cmyk ? Kind::DeviceCMYK
                                                                                       : Kind::DeviceGray;
}

const char* target_operator(ColourTarget target, bool stroke) {
  switch (target) {
    case ColourTarget::Gray: return stroke ? "G" : "g";
    case ColourTarget::Rgb: return stroke ? "RG" : "rg";
    case ColourTarget::Cmyk: return stroke ? "K" : "k";
  }
  return stroke ? "G" : "g";
}

// What the device colours of a stream mean: the Default spaces of its
// ColorSpace resources, or the device spaces themselves. A stream drawn
// under a DefaultRGB of CalRGB means each `rg` in that space. The target
// model's own device space is taken as it stands: what is written in it is
// meant through its default as much as what was there, which stays with the
// resources.
struct DeviceMeanings {
  SharedColourSpace gray = device_space(Kind::DeviceGray);
  SharedColourSpace rgb = device_space(Kind::DeviceRGB);
  SharedColourSpace cmyk = device_space(Kind::DeviceCMYK);

  DeviceMeanings(const pdf::CosDocument& document, const pdf::CosDictionary& colour_spaces, PaletteCache& palettes,
                 Kind own) {
    for (Kind kind : {Kind::DeviceGray, Kind::DeviceRGB, Kind::DeviceCMYK}) {
      if (kind == own) continue;
      if (auto space = default_colour_space(document, colour_spaces, kind, &palettes)) {
        slot(kind) = shared_space(std::move(*space));
      }
    }
  }
  SharedColourSpace& slot(Kind kind) { return kind == Kind::DeviceRGB ? rgb : kind == Kind::DeviceCMYK ? cmyk : gray; }
  const SharedColourSpace& of(Kind kind) const {
    return kind == Kind::DeviceRGB ? rgb : kind == Kind::DeviceCMYK ? cmyk : gray;
  }
};

// The spaces that one stream's cs and CS operands name, read once each: a
// stream that selects a space a million times decodes its palette once.
class SpaceReader {
 public:
  SpaceReader(const pdf::CosDocument& document, const pdf::CosDictionary& resources, PaletteCache& palettes,
              const DeviceMeanings& meanings)
      : document_(document), resources_(resources), palettes_(palettes), meanings_(meanings) {}

  struct Selected {
    SharedColourSpace space;
    bool cmyk_name = false;  // DeviceCMYK named directly or through a resource
  };

  Selected read(const pdf::CosObject* operand) {
    if (operand == nullptr) return {device_space(Kind::DeviceGray), false};
    const pdf::CosName* name = operand->as_name();
    if (name != nullptr) {
      if (auto found = by_name_.find(name->bytes); found != by_name_.end()) return found->second;
    }
    Selected selected{shared_space(parse_colour_space(document_, *operand, resources_, 0, &palettes_)),
                      is_cmyk_colour_space_name(document_, *operand)};
    if (name != nullptr && !selected.cmyk_name) {
      if (const pdf::CosObject* resource = resources_.get(name->bytes)) {
        selected.cmyk_name = is_cmyk_colour_space_name(document_, *resource);
      }
    }
    if (const auto device = device_space_named(document_, *operand, resources_)) {
      selected.space = meanings_.of(*device);
    }
    if (name != nullptr) by_name_.emplace(name->bytes, selected);
    return selected;
  }

 private:
  const pdf::CosDocument& document_;
  const pdf::CosDictionary& resources_;
  PaletteCache& palettes_;
  const DeviceMeanings& meanings_;
  std::map<std::string, Selected, std::less<>> by_name_;
};

std::optional<pdf::CosDictionary> resolved_dictionary_copy(const pdf::CosDocument& document,
                                                           const pdf::CosObject* value);

// Whether an inline image keeps colours outside the target model: its
// entries read as an image dictionary's, its space through the stream's
// colour space resources or as an abbreviation.
bool inline_image_left(const pdf::CosDocument& document, const pdf::CosDictionary& colour_spaces,
                       const pdf::CosDictionary& entries, ColourTarget target) {
  pdf::CosDictionary image;
  for (std::string_view key : {"IM", "ImageMask"}) {
    if (const pdf::CosObject* mask = entries.get(key)) pdf::dict_set(image, "ImageMask", pdf::clone_object(*mask));
  }
  const pdf::CosObject* space = entries.get("CS");
  if (space == nullptr) space = entries.get("ColorSpace");
  if (space != nullptr) pdf::dict_set(image, "ColorSpace", inline_space(document, *space, colour_spaces));
  return image_left_unconverted(document, image, target);
}

bool sets_colour(const std::string& o) {
  return o == "g" || o == "G" || o == "rg" || o == "RG" || o == "k" || o == "K" || o == "cs" || o == "CS" ||
         o == "sc" || o == "scn" || o == "SC" || o == "SCN" || o == "sh" || o == "BI" || o == "Do";
}

// Type 3 fonts of the resources with a glyph described by d0, which draws
// in colours of its own; a d1 glyph takes the colour of the text, which the
// conversion reaches.
std::uint64_t coloured_type3_fonts(const pdf::CosDocument& document, const pdf::CosDictionary* resources) {
  if (resources == nullptr) return 0;
  const std::optional<pdf::CosDictionary> fonts = resolved_dictionary_copy(document, resources->get("Font"));
  if (!fonts) return 0;
  std::uint64_t out = 0;
  for (const pdf::DictEntry& entry : fonts->entries()) {
    const std::optional<pdf::CosDictionary> font = resolved_dictionary_copy(document, &entry.value);
    if (!font || pdf::dict_get_name(*font, "Subtype") != std::optional<std::string_view>("Type3")) continue;
    const std::optional<pdf::CosDictionary> procs = resolved_dictionary_copy(document, font->get("CharProcs"));
    if (!procs) continue;
    const bool coloured = std::any_of(procs->entries().begin(), procs->entries().end(), [&](const pdf::DictEntry& proc) {
      const pdf::SharedObject glyph = pdf::resolve_object(document, proc.value);
      const pdf::CosStream* stream = glyph ? glyph->as_stream() : nullptr;
      const std::optional<pdf::ByteBuffer> data = stream ? decode_for_colours(document, *stream) : std::nullopt;
      if (!data) return false;
      const content::ParsedContent parsed = content::parse_content(*data, {});
      if (parsed.operations.empty() || parsed.operations.front().op != "d0") return false;
      return std::any_of(parsed.operations.begin(), parsed.operations.end(),
                         [](const ContentOperation& op) { return sets_colour(op.op); });
    });
    if (coloured) ++out;
  }
  return out;
}

}  // namespace

std::vector<double> rgb_to_colour_space(ColourTarget target, const std::array<double, 3>& rgb, bool pure_black) {
  const auto [r, g, b] = rgb;
  const bool near_black = r < 0.02 && g < 0.02 && b < 0.02;
  switch (target) {
    case ColourTarget::Gray:
      if (pure_black && near_black) return {0.0};
      return {std::clamp((0.299 * r + 0.587 * g) + 0.114 * b, 0.0, 1.0)};
    case ColourTarget::Rgb: return {r, g, b};
    case ColourTarget::Cmyk: {
      if (pure_black && near_black) return {0.0, 0.0, 0.0, 1.0};
      double largest = 0;
      for (double v : rgb) {
        if (!std::isnan(v)) largest = std::max(largest, v);
      }
      const double k = 1 - largest;
      if (k >= 0.999) return {0.0, 0.0, 0.0, 1.0};
      const auto part = [&](double v) { return std::clamp((1 - v - k) / (1 - k), 0.0, 1.0); };
      return {part(r), part(g), part(b), k};
    }
  }
  return {0.0};
}

RewrittenColours rewrite_content_colours(std::span<const std::uint8_t> bytes, ColourState& state,
                                         const pdf::CosDocument& document, const pdf::CosDictionary& colour_spaces,
                                         bool pure_black, ColourTarget target) {
  PaletteCache palettes;
  return rewrite_content_colours(bytes, state, document, colour_spaces, pure_black, target, palettes);
}

RewrittenColours rewrite_content_colours(std::span<const std::uint8_t> bytes, ColourState& state,
                                         const pdf::CosDocument& document, const pdf::CosDictionary& colour_spaces,
                                         bool pure_black, ColourTarget target, PaletteCache& palettes) {
  content::ParsedContent parsed = content::parse_content(bytes, {});
  const DeviceMeanings meanings(document, colour_spaces, palettes, target_space(target));
  SpaceReader spaces(document, colour_spaces, palettes, meanings);
  std::uint64_t count = 0;
  std::uint64_t left = 0;
  const auto convert = [&](ContentOperation& op, const ColourSpace& space, std::span<const double> components,
                           bool stroke) {
    const std::array<double, 3> rgb = colour_to_rgb(space, components);
    const std::vector<double> values = rgb_to_colour_space(target, rgb, pure_black);
    op = content::new_content_operation(target_operator(target, stroke), content::reals_to_objects_3(values));
    ++count;
  };
  const Kind own = target_space(target);
  // A space is reached when its colours can be told within the stream's
  // share of work, however many of its operators the stream holds.
  const std::uint64_t operations = parsed.operations.size();
  const std::uint64_t work_each = colour_work_limit / std::max<std::uint64_t>(operations, 1);
  const auto reached = [&](const ColourSpace& space) {
    return colour_space_evaluable(space) && colour_space_work(space) <= work_each;
  };
  for (ContentOperation& op : parsed.operations) {
    const std::string& o = op.op;
    if (o == "sh") {
      ++left;
    } else if (o == "BI") {
      if (op.inline_image && inline_image_left(document, colour_spaces, op.inline_image->entries, target)) ++left;
    } else if (o == "q") {
      state.saved.push_back({state.fill, state.stroke});
      if (state.saved.size() > colour_state_stack_limit) state.saved.pop_front();
    } else if (o == "Q") {
      if (!state.saved.empty()) {
        state.fill = std::move(state.saved.back().fill);
        state.stroke = std::move(state.saved.back().stroke);
        state.saved.pop_back();
      }
    } else if (o == "g" || o == "G" || o == "rg" || o == "RG" || o == "k" || o == "K") {
      const bool stroke = o == "G" || o == "RG" || o == "K";
      (stroke ? state.stroke : state.fill).reset();
      const Kind kind = (o == "g" || o == "G") ? Kind::DeviceGray : (o == "rg" || o == "RG") ? Kind::DeviceRGB
                                                                                            : Kind::DeviceCMYK;
      if (kind == own) continue;
      const ColourSpace& space = *meanings.of(kind);
      if (!reached(space)) {
        ++left;
        continue;
      }
      // Readers take an operator's last operands when it is given more.
      std::vector<double> numbers = content::collect_numbers(op.operands);
      const std::size_t wanted = kind == Kind::DeviceGray ? 1 : kind == Kind::DeviceRGB ? 3 : 4;
      if (numbers.size() > wanted) numbers.erase(numbers.begin(), numbers.end() - static_cast<std::ptrdiff_t>(wanted));
      convert(op, space, numbers, stroke);
    } else if (o == "cs" || o == "CS") {
      const bool stroke = o == "CS";
      const SpaceReader::Selected selected = spaces.read(op.operands.empty() ? nullptr : &op.operands.front());
      (stroke ? state.stroke : state.fill) = selected.space;
      const ColourSpace& space = *selected.space;
      if (space.kind == Kind::Pattern) continue;
      // An ink whose colour cannot be told (or not within the work the
      // stream may spend) keeps its space, and the colours it sets stay as
      // they are: a guess would paint another colour.
      if (!reached(space)) {
        ++left;
        continue;
      }
      // The space's initial colour: black, but white for a CMYK profile
      // (no components) and a full tint for a separation.
      std::vector<double> initial;
      if (selected.cmyk_name) {
        initial = {0.0, 0.0, 0.0, 1.0};
      } else if (space.kind == Kind::Separation) {
        initial.assign(8, 1.0);
      }
      convert(op, space, initial, stroke);
    } else if (o == "sc" || o == "scn" || o == "SC" || o == "SCN") {
      const bool stroke = o == "SC" || o == "SCN";
      const SharedColourSpace& slot = stroke ? state.stroke : state.fill;
      if (slot) {
        if (slot->kind == Kind::Pattern) {
          ++left;
          continue;
        }
        if (!reached(*slot)) continue;
        convert(op, *slot, content::collect_numbers(op.operands), stroke);
        continue;
      }
      if (std::any_of(op.operands.begin(), op.operands.end(),
                      [](const pdf::CosObject& operand) { return operand.as_name() != nullptr; })) {
        continue;
      }
      const std::vector<double> numbers = content::collect_numbers(op.operands);
      const Kind guessed =
          numbers.size() == 1 ? Kind::DeviceGray : numbers.size() == 4 ? Kind::DeviceCMYK : Kind::DeviceRGB;
      // The initial space, which no operator selected: no default stands for it.
      convert(op, *device_space(guessed), numbers, stroke);
    }
  }
  RewrittenColours out;
  out.left = left;
  out.unread = parsed.skipped != 0 || parsed.uncertain_inline_images != 0;
  // What the reader passed over would be lost by writing the operations
  // back, so such a stream stays as it is, with the colours it sets.
  if (out.unread) out.left += count;
  if (count == 0 || out.unread) return out;
  out.content = content::write_content(parsed.operations);
  out.rewritten = count;
  return out;
}

namespace {

// The dictionary a value stands for, copied: direct or through a
// reference, a stream's dictionary included.
std::optional<pdf::CosDictionary> resolved_dictionary_copy(const pdf::CosDocument& document,
                                                           const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  return pdf::clone_dict_entries(*dict);
}

pdf::CosDictionary colour_space_resources(const pdf::CosDocument& document, const pdf::CosDictionary* resources) {
  if (resources == nullptr) return {};
  auto spaces = resolved_dictionary_copy(document, resources->get("ColorSpace"));
  return spaces ? std::move(*spaces) : pdf::CosDictionary{};
}

// The values of the resources' XObject dictionary, as they stand.
void collect_xobject_values(const pdf::CosDocument& document, const pdf::CosObject* resources,
                            std::vector<pdf::CosObject>& work) {
  if (resources == nullptr) return;
  const pdf::SharedObject held = pdf::resolve_object(document, *resources);
  const pdf::CosDictionary* dict = held ? held->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return;
  const pdf::CosObject* xobjects = dict->get("XObject");
  if (xobjects == nullptr) return;
  const pdf::SharedObject xheld = pdf::resolve_object(document, *xobjects);
  const pdf::CosDictionary* xdict = xheld ? xheld->dictionary_or_stream_dict() : nullptr;
  if (xdict == nullptr) return;
  for (const pdf::DictEntry& entry : xdict->entries()) work.push_back(pdf::clone_object(entry.value));
}

// The appearance streams an annotation's AP names: each value, or each
// state of a value that is a dictionary.
void collect_appearances(const pdf::CosDocument& document, const pdf::CosDictionary& annotation,
                         std::vector<pdf::CosObject>& work) {
  const pdf::CosObject* ap = annotation.get("AP");
  if (ap == nullptr) return;
  const pdf::SharedObject held = pdf::resolve_object(document, *ap);
  const pdf::CosDictionary* appearances = held ? held->as_dictionary() : nullptr;
  if (appearances == nullptr) return;
  for (const pdf::DictEntry& entry : appearances->entries()) {
    const pdf::SharedObject value = pdf::resolve_object(document, entry.value);
    if (value && value->as_dictionary() != nullptr) {
      for (const pdf::DictEntry& state : value->as_dictionary()->entries()) {
        work.push_back(pdf::clone_object(state.value));
      }
    } else {
      work.push_back(pdf::clone_object(entry.value));
    }
  }
}

const pdf::CosArray* annotations_of(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                    pdf::SharedObject& holder) {
  const pdf::CosObject* annots = page.get("Annots");
  if (annots == nullptr) return nullptr;
  holder = pdf::resolve_object(document, *annots);
  return holder ? holder->as_array() : nullptr;
}

void build_shared_set(const pdf::CosDocument& document, std::span<const content::PageNode> nodes,
                      const std::vector<bool>& selected, ConversionState& state) {
  std::vector<pdf::CosObject> work;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (selected[i]) continue;
    collect_xobject_values(document, nodes[i].inherited("Resources"), work);
    const pdf::SharedObject page = pdf::get_object(document, nodes[i].id.number, nodes[i].id.generation);
    const pdf::CosDictionary* dict = page ? page->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) continue;
    pdf::SharedObject holder;
    if (const pdf::CosArray* annots = annotations_of(document, *dict, holder)) {
      for (const pdf::CosObject& element : *annots) {
        if (const pdf::CosObjectId* id = element.as_reference()) state.shared_annotations.insert(*id);
        const pdf::SharedObject annotation = pdf::resolve_object(document, element);
        const pdf::CosDictionary* a = annotation ? annotation->dictionary_or_stream_dict() : nullptr;
        if (a != nullptr) collect_appearances(document, *a, work);
      }
    }
    // Drained page by page, so the list never holds more than one page's
    // worth of new items.
    while (!work.empty()) {
      const pdf::CosObject item = std::move(work.back());
      work.pop_back();
      const pdf::CosObjectId* id = item.as_reference();
      if (id == nullptr || !state.shared.insert(*id).second) continue;
      const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      if (object && object->as_stream() != nullptr) {
        collect_xobject_values(document, object->as_stream()->dict.get("Resources"), work);
      }
    }
  }
}

pdf::CosObjectId store_converted_object(pdf::CosDocument& document, ConversionState& state, pdf::CosObjectId old,
                                        pdf::CosStream stream) {
  pdf::CosObjectId result = old;
  if (state.shared.contains(old)) {
    result = pdf::add_new_object(document, pdf::CosObject::stream(std::move(stream)));
  } else {
    pdf::set_object(document, old.number, old.generation, pdf::CosObject::stream(std::move(stream)));
  }
  state.converted[old] = result;
  return result;
}

create::ColourTarget image_target(ColourTarget target) {
  return target == ColourTarget::Rgb ? create::ColourTarget::Rgb : target == ColourTarget::Cmyk ? create::ColourTarget::Cmyk
                                                                                                 : create::ColourTarget::Gray;
}

// The samples of an image whose space the page conversion reads but the
// image conversion of new documents does not (DeviceCMYK, four-component
// ICC, Indexed, Separation, DeviceN, Lab, and any space at 16 bits a
// component), each pixel turned through the
// space's sRGB value into the target as RGB images are. None when the image
// is not 1, 2, 4, 8 or 16 bits a component (8 for a DCT image) or its
// samples can't be read. A stencil mask stays; a colour key comes back as
// the stencil of the pixels it masks, for the caller to store.
std::optional<pdf::CosStream> convert_image_through_space(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                          ColourTarget target, PaletteCache& palettes,
                                                          std::optional<pdf::CosStream>& stencil) {
  const pdf::CosDictionary& dict = image.dict;
  // A stencil mask of its own (a stream) masks the converted samples as it
  // did the old ones and is kept; a colour key names sample values of the
  // old space, so it is turned into a stencil mask of the pixels it masks.
  std::vector<double> key;
  if (const pdf::CosObject* mask = dict.get("Mask")) {
    const pdf::SharedObject given = pdf::resolve_object(document, *mask);
    if (!given) return std::nullopt;
    if (given->as_array() != nullptr) {
      key = array_numbers(document, *given);
      if (key.empty() || key.size() != given->as_array()->size()) return std::nullopt;
    } else if (given->as_stream() == nullptr) {
      return std::nullopt;
    }
  }
  if (const pdf::CosObject* im = dict.get("ImageMask"); im != nullptr && im->as_boolean() && *im->as_boolean()) {
    return std::nullopt;
  }
  if (const pdf::CosObject* smask = dict.get("SMask")) {
    const pdf::SharedObject s = pdf::resolve_object(document, *smask);
    if (const auto* st = s ? s->as_stream() : nullptr; st != nullptr && st->dict.get("Matte") != nullptr) {
      return std::nullopt;
    }
  }
  const pdf::CosObject* value = dict.get("ColorSpace");
  if (value == nullptr) return std::nullopt;
  const pdf::CosDictionary none;
  const ColourSpace space = parse_colour_space(document, *value, none, 0, &palettes);
  if (!colour_space_evaluable(space)) return std::nullopt;
  std::uint32_t n = 1;
  switch (space.kind) {
    case Kind::DeviceGray: n = 1; break;
    case Kind::DeviceRGB:
    case Kind::Lab: n = 3; break;
    case Kind::DeviceCMYK: n = 4; break;
    case Kind::Indexed: n = 1; break;
    case Kind::Separation: n = space.component_count; break;
    case Kind::Pattern: return std::nullopt;
  }
  if (n == 0 || n > 32) return std::nullopt;
  // Only what the page conversion leaves to this reader: the rest is the
  // other reader's, or already in the target.
  const ColourSpace* innermost = &space;
  while (innermost->kind == Kind::Indexed && innermost->base) innermost = innermost->base.get();
  if (innermost->kind == target_space(target)) return std::nullopt;
  const auto bits = pdf::dict_get_integer(dict, "BitsPerComponent");
  const auto w = pdf::dict_get_integer(dict, "Width");
  const auto h = pdf::dict_get_integer(dict, "Height");
  if (!bits || !w || !h || *w <= 0 || *h <= 0 || *w > 100000 || *h > 100000) return std::nullopt;
  if (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16) return std::nullopt;
  const std::uint64_t pixels = static_cast<std::uint64_t>(*w) * static_cast<std::uint64_t>(*h);
  if (pixels > 80000000) return std::nullopt;
  const int filters = create::classify_image_filters(dict);
  if (filters == 2 || (filters == 1 && *bits != 8)) return std::nullopt;
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(*w) * n * static_cast<std::uint64_t>(*bits) + 7) / 8;
  std::optional<pdf::ByteBuffer> samples;
  if (*bits == 8) {
    samples = create::read_image_samples(document, image, static_cast<int>(n));
    // The JPEG decoder hands a four-component frame back inverted, the way
    // image files keep CMYK; an image of a PDF means its samples as stored,
    // which its Decode array maps (inverted Adobe files carry [1 0 ...]).
    if (samples && n == 4 && filters == 1) {
      for (std::uint8_t& b : *samples) b = static_cast<std::uint8_t>(255 - b);
    }
  } else {
    pdf::ImageDecodeBudget budget{std::numeric_limits<std::uint64_t>::max(), 0};
    auto data = pdf::decode_image_stream(budget, document, image, row_bytes * static_cast<std::uint64_t>(*h) + 4096);
    if (data && data->size() >= row_bytes * static_cast<std::uint64_t>(*h)) samples = std::move(*data);
  }
  if (!samples) return std::nullopt;
  if (!key.empty() && key.size() != 2 * static_cast<std::size_t>(n)) return std::nullopt;
  const bool packed = *bits == 8;
  const std::uint32_t top = (1u << *bits) - 1;
  // One colour told per sample value for a single component, else per
  // pixel: an ink whose calculator would take longer than the image's
  // share of work is left as it is.
  const std::uint64_t tellings = n == 1 ? std::uint64_t{top} + 1 : pixels;
  if (colour_space_work(space) > colour_work_limit / tellings) return std::nullopt;
  // The Decode array: each component from its minimum to its maximum.
  std::vector<double> decode;
  for (std::uint32_t i = 0; i < n; ++i) {
    decode.push_back(0);
    decode.push_back(space.kind == Kind::Indexed ? top : 1);
  }
  if (space.kind == Kind::Lab) {
    decode = {0, 100, space.range[0], space.range[1], space.range[2], space.range[3]};
  }
  if (const pdf::CosObject* d = dict.get("Decode")) {
    const std::vector<double> given = array_numbers(document, *d);
    if (given.size() != 2 * static_cast<std::size_t>(n)) return std::nullopt;
    decode = given;
  }
  // One colour per sample value when a pixel is one component: palettes and
  // single inks are looked up, not recomputed.
  std::vector<std::array<std::uint8_t, 3>> table;
  const auto rgb_of = [&](std::span<const double> components) {
    const std::array<double, 3> rgb = colour_to_rgb(space, components);
    std::array<std::uint8_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = std::clamp(rgb[c], 0.0, 1.0);
      out[c] = static_cast<std::uint8_t>(std::lround(v * 255));
    }
    return out;
  };
  if (n == 1) {
    for (std::uint32_t v = 0; v <= top; ++v) {
      const double x = decode[0] + v * (decode[1] - decode[0]) / top;
      table.push_back(rgb_of(std::span(&x, 1)));
    }
  }
  const int goal = target == ColourTarget::Gray ? 1 : target == ColourTarget::Rgb ? 3 : 4;
  pdf::ByteBuffer out;
  out.reserve(pixels * static_cast<std::size_t>(goal));
  // The stencil of a colour key: a bit a pixel, rows padded to a byte, 1
  // where every component lies within its range (masked out).
  const std::uint64_t mask_row = (static_cast<std::uint64_t>(*w) + 7) / 8;
  pdf::ByteBuffer masked;
  if (!key.empty()) masked.assign(mask_row * static_cast<std::uint64_t>(*h), 0);
  std::vector<double> components(n);
  const pdf::ByteBuffer& data = *samples;
  for (std::uint64_t y = 0; y < static_cast<std::uint64_t>(*h); ++y) {
    const std::uint64_t row = packed ? y * static_cast<std::uint64_t>(*w) * n : y * row_bytes;
    for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(*w); ++x) {
      const auto sample = [&](std::uint32_t c) -> std::uint32_t {
        const std::uint64_t index = x * n + c;
        if (packed) return data[row + index];
        // Sixteen bits a sample, high byte first.
        if (*bits == 16) return (std::uint32_t{data[row + 2 * index]} << 8) | data[row + 2 * index + 1];
        const std::uint64_t bit = index * static_cast<std::uint64_t>(*bits);
        const std::uint8_t byte = data[row + bit / 8];
        return (byte >> (8 - *bits - bit % 8)) & top;
      };
      if (!key.empty()) {
        bool inside = true;
        for (std::uint32_t c = 0; c < n && inside; ++c) {
          const double v = sample(c);
          inside = v >= key[2 * c] && v <= key[2 * c + 1];
        }
        if (inside) masked[y * mask_row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      std::array<std::uint8_t, 3> rgb{};
      if (n == 1) {
        rgb = table[sample(0)];
      } else {
        for (std::uint32_t c = 0; c < n; ++c) {
          components[c] = decode[2 * c] + sample(c) * (decode[2 * c + 1] - decode[2 * c]) / top;
        }
        rgb = rgb_of(components);
      }
      create::append_rgb_pixel(out, rgb[0], rgb[1], rgb[2], goal);
    }
  }
  // A DCT image of fewer than 8 bits never gets here; the others are
  // written as 8-bit samples without their Decode.
  std::optional<pdf::CosStream> converted = create::converted_image_stream(dict, *w, *h, goal, std::move(out));
  if (converted && !key.empty()) {
    pdf::dict_remove(converted->dict, "Mask");
    pdf::CosDictionary mask;
    pdf::dict_set(mask, "Type", pdf::CosObject::name("XObject"));
    pdf::dict_set(mask, "Subtype", pdf::CosObject::name("Image"));
    pdf::dict_set(mask, "Width", pdf::CosObject::integer(*w));
    pdf::dict_set(mask, "Height", pdf::CosObject::integer(*h));
    pdf::dict_set(mask, "ImageMask", pdf::CosObject::boolean(true));
    pdf::dict_set(mask, "BitsPerComponent", pdf::CosObject::integer(1));
    stencil = pdf::new_flate_stream(std::move(mask), masked);
  }
  return converted;
}

// The form stream converted: its content and its own XObjects; none when
// neither changed.
std::optional<pdf::CosStream> convert_form(pdf::CosDocument& document, const pdf::CosStream& form,
                                           const ColourConversionOptions& options, ConversionState& state,
                                           ColourConversionCounts& counts) {
  const std::optional<pdf::CosDictionary> resources = resolved_dictionary_copy(document, form.dict.get("Resources"));
  const pdf::CosDictionary spaces = colour_space_resources(document, resources ? &*resources : nullptr);
  RewrittenColours rewritten;
  if (const auto data = decode_for_colours(document, form)) {
    ColourState fresh;
    rewritten =
        rewrite_content_colours(*data, fresh, document, spaces, options.pure_black, options.target, state.palettes);
  } else {
    // Its content keeps whatever colours it holds.
    ++counts.forms_unread;
  }
  counts.colours_left += rewritten.left + coloured_type3_fonts(document, resources ? &*resources : nullptr);
  // Nested forms and images are the form's own, whoever reached it.
  std::optional<pdf::CosDictionary> nested =
      convert_xobjects(document, resources ? &*resources : nullptr, options, state, counts, true);
  if (!rewritten.content && !nested) return std::nullopt;
  pdf::CosStream copy = form;
  if (nested) {
    pdf::CosDictionary new_resources = resources ? pdf::clone_dict_entries(*resources) : pdf::CosDictionary{};
    pdf::dict_set(new_resources, "XObject", pdf::CosObject::dictionary(std::move(*nested)));
    pdf::dict_set(copy.dict, "Resources", pdf::CosObject::dictionary(std::move(new_resources)));
  }
  if (rewritten.content) {
    for (std::string_view key : {"Length", "Filter", "DecodeParms"}) pdf::dict_remove(copy.dict, key);
    copy = pdf::new_flate_stream(std::move(copy.dict), *rewritten.content);
    counts.operators_rewritten += rewritten.rewritten;
  }
  return copy;
}

std::expected<void, EditError> set_page_resources(pdf::CosDocument& document, pdf::CosObjectId page,
                                                  pdf::CosDictionary resources) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  pdf::CosObject copy = object ? pdf::clone_object(*object) : pdf::CosObject::null();
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(page)));
  pdf::dict_set(*dict, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  if (auto replaced = pdf::replace_object(document, page.number, page.generation, std::move(copy)); !replaced) {
    return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

// Where one appearance stream of a page's annotation sits: the annotation,
// the AP key, and the state's name when that entry is a dictionary of
// states.
struct AppearanceSlot {
  std::optional<pdf::CosObjectId> annotation;  // none for one written in the page's list
  std::string key;
  std::optional<std::string> state;
  pdf::CosObjectId stream;
};

// The appearance streams of the page's annotations.
std::vector<AppearanceSlot> appearance_slots(const pdf::CosDocument& document, const pdf::CosDictionary& page) {
  std::vector<AppearanceSlot> out;
  pdf::SharedObject holder;
  const pdf::CosArray* annots = annotations_of(document, page, holder);
  if (annots == nullptr) return out;
  for (const pdf::CosObject& element : *annots) {
    std::optional<pdf::CosObjectId> id;
    if (const pdf::CosObjectId* reference = element.as_reference()) id = *reference;
    const pdf::SharedObject annotation = pdf::resolve_object(document, element);
    const pdf::CosDictionary* a = annotation ? annotation->dictionary_or_stream_dict() : nullptr;
    if (a == nullptr) continue;
    const pdf::CosObject* ap = a->get("AP");
    if (ap == nullptr) continue;
    const pdf::SharedObject held = pdf::resolve_object(document, *ap);
    const pdf::CosDictionary* appearances = held ? held->as_dictionary() : nullptr;
    if (appearances == nullptr) continue;
    for (const pdf::DictEntry& entry : appearances->entries()) {
      const pdf::SharedObject value = pdf::resolve_object(document, entry.value);
      if (value && value->as_dictionary() != nullptr) {
        for (const pdf::DictEntry& state : value->as_dictionary()->entries()) {
          if (const pdf::CosObjectId* stream = state.value.as_reference()) {
            out.push_back({id, entry.key, state.key, *stream});
          }
        }
      } else if (value && value->as_stream() != nullptr && entry.value.as_reference() != nullptr) {
        out.push_back({id, entry.key, std::nullopt, *entry.value.as_reference()});
      }
    }
  }
  return out;
}

// Whether a form's own content sets colours the conversion would change or
// count.
bool form_sets_colours(const pdf::CosDocument& document, const pdf::CosStream& form, ColourTarget target,
                       PaletteCache& palettes) {
  const std::optional<pdf::CosDictionary> resources = resolved_dictionary_copy(document, form.dict.get("Resources"));
  const pdf::CosDictionary spaces = colour_space_resources(document, resources ? &*resources : nullptr);
  const std::optional<pdf::ByteBuffer> data = decode_for_colours(document, form);
  if (!data) return false;
  ColourState fresh;
  const RewrittenColours r = rewrite_content_colours(*data, fresh, document, spaces, false, target, palettes);
  return r.rewritten != 0 || r.left != 0;
}

// The page's annotation appearances converted. One that only this page
// uses is converted in place; one that other pages use too is converted
// into a copy, and the annotation points at the copy. An annotation that
// another page lists as well, or one written in the page's list itself,
// keeps the appearances it shares, counted.
std::expected<void, EditError> convert_appearances(pdf::CosDocument& document, const pdf::CosDictionary& page,
                                                   const ColourConversionOptions& options, ConversionState& state,
                                                   ColourConversionCounts& counts) {
  const std::vector<AppearanceSlot> slots = appearance_slots(document, page);
  pdf::CosDictionary appearances;
  std::vector<std::size_t> held;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const AppearanceSlot& slot = slots[i];
    // What another page draws can move to a copy only through an
    // annotation of this page's own.
    if (state.shared.contains(slot.stream) &&
        (!slot.annotation || state.shared_annotations.contains(*slot.annotation))) {
      const pdf::SharedObject object = pdf::get_object(document, slot.stream.number, slot.stream.generation);
      if (object && object->as_stream() != nullptr &&
          form_sets_colours(document, *object->as_stream(), options.target, state.palettes)) {
        ++counts.appearances_left;
      }
      continue;
    }
    pdf::dict_set(appearances, "A" + std::to_string(held.size()), pdf::CosObject::reference(slot.stream.number,
                                                                                           slot.stream.generation));
    held.push_back(i);
  }
  pdf::CosDictionary holder;
  pdf::dict_set(holder, "XObject", pdf::CosObject::dictionary(std::move(appearances)));
  const std::optional<pdf::CosDictionary> moved = convert_xobjects(document, &holder, options, state, counts, true, true);
  if (!moved) return {};
  // The annotations whose appearances now live elsewhere, each rewritten once.
  std::map<pdf::CosObjectId, pdf::CosObject> changed;
  for (std::size_t n = 0; n < held.size(); ++n) {
    const AppearanceSlot& slot = slots[held[n]];
    const pdf::CosObject* now = moved->get("A" + std::to_string(n));
    const pdf::CosObjectId* id = now != nullptr ? now->as_reference() : nullptr;
    if (id == nullptr || *id == slot.stream || !slot.annotation) continue;
    auto found = changed.find(*slot.annotation);
    if (found == changed.end()) {
      const pdf::SharedObject annotation =
          pdf::get_object(document, slot.annotation->number, slot.annotation->generation);
      if (!annotation || annotation->as_dictionary() == nullptr) continue;
      found = changed.emplace(*slot.annotation, pdf::clone_object(*annotation)).first;
    }
    pdf::CosDictionary& a = *found->second.as_dictionary();
    std::optional<pdf::CosDictionary> ap = resolved_dictionary_copy(document, a.get("AP"));
    if (!ap) continue;
    const pdf::CosObject reference = pdf::CosObject::reference(id->number, id->generation);
    if (slot.state) {
      std::optional<pdf::CosDictionary> states = resolved_dictionary_copy(document, ap->get(slot.key));
      if (!states) continue;
      pdf::dict_set(*states, *slot.state, reference);
      pdf::dict_set(*ap, slot.key, pdf::CosObject::dictionary(std::move(*states)));
    } else {
      pdf::dict_set(*ap, slot.key, reference);
    }
    pdf::dict_set(a, "AP", pdf::CosObject::dictionary(std::move(*ap)));
  }
  for (auto& [id, annotation] : changed) {
    if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(annotation)); !replaced) {
      return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
    }
  }
  return {};
}

// A colour array of an annotation in the target model: one, three or four
// numbers are grey, RGB and CMYK; none for an array already in the target
// model, an empty one (no colour) or one of another length.
// `rgb_only` writes a grey as three equal numbers and leaves a colour alone
// for a CMYK target: the reader's choice for a link's border, which poppler
// draws only in RGB.
std::optional<pdf::CosObject> converted_colour_array(const pdf::CosDocument& document, const pdf::CosObject& value,
                                                     const ColourConversionOptions& options, bool rgb_only) {
  const std::vector<double> components = array_numbers(document, value);
  const pdf::SharedObject held = pdf::resolve_object(document, value);
  if (!held || held->as_array() == nullptr || held->as_array()->size() != components.size()) return std::nullopt;
  ColourSpace space;
  switch (components.size()) {
    case 1: space.kind = Kind::DeviceGray; break;
    case 3: space.kind = Kind::DeviceRGB; break;
    case 4: space.kind = Kind::DeviceCMYK; break;
    default: return std::nullopt;
  }
  if (space.kind == target_space(options.target)) return std::nullopt;
  if (rgb_only && options.target == ColourTarget::Cmyk) return std::nullopt;
  std::vector<double> values =
      rgb_to_colour_space(options.target, colour_to_rgb(space, components), options.pure_black);
  if (rgb_only && options.target == ColourTarget::Gray) {
    if (components.size() == 3 && components[0] == components[1] && components[1] == components[2]) {
      return std::nullopt;
    }
    values.assign(3, values.front());
  }
  return pdf::CosObject::array(content::reals_to_objects_3(values));
}

// The colours a reader draws an annotation with where it builds the
// drawing itself, in the target model: its border and inside colours (C,
// IC), a field widget's border and background (MK's BC and BG), and the
// colour its default appearance (DA) sets for the text it is filled with.
// Whether any changed.
bool convert_annotation_colour_entries(const pdf::CosDocument& document, pdf::CosDictionary& annotation,
                                       const ColourConversionOptions& options, PaletteCache& palettes) {
  bool changed = false;
  const pdf::CosObject* subtype = annotation.get("Subtype");
  const bool link = subtype != nullptr && subtype->as_name() != nullptr && subtype->as_name()->bytes == "Link";
  const auto arrays = [&](pdf::CosDictionary& dict, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      const pdf::CosObject* value = dict.get(key);
      if (value == nullptr) continue;
      if (std::optional<pdf::CosObject> converted = converted_colour_array(document, *value, options, link)) {
        pdf::dict_set(dict, key, std::move(*converted));
        changed = true;
      }
    }
  };
  arrays(annotation, {"C", "IC"});
  if (std::optional<pdf::CosDictionary> mk = resolved_dictionary_copy(document, annotation.get("MK"))) {
    const bool before = changed;
    changed = false;
    arrays(*mk, {"BC", "BG"});
    if (changed) pdf::dict_set(annotation, "MK", pdf::CosObject::dictionary(std::move(*mk)));
    changed = changed || before;
  }
  if (const pdf::CosObject* da = annotation.get("DA")) {
    const pdf::SharedObject held = pdf::resolve_object(document, *da);
    if (const pdf::CosString* text = held ? held->as_string() : nullptr) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->bytes.data());
      ColourState fresh;
      RewrittenColours r = rewrite_content_colours(std::span(bytes, text->bytes.size()), fresh, document,
                                                   pdf::CosDictionary{}, options.pure_black, options.target, palettes);
      if (r.content && !r.unread && r.rewritten != 0) {
        std::string written(r.content->begin(), r.content->end());
        while (!written.empty() && (written.back() == '\n' || written.back() == ' ')) written.pop_back();
        std::replace(written.begin(), written.end(), '\n', ' ');
        pdf::dict_set(annotation, "DA", pdf::CosObject::string(std::move(written)));
        changed = true;
      }
    }
  }
  return changed;
}

// The colours of the page's annotations that readers draw from the
// annotation itself, converted. An annotation that another page lists as
// well, or one written in the page's list itself, keeps them, counted with
// the appearances left.
std::expected<void, EditError> convert_annotation_colours(pdf::CosDocument& document, const pdf::CosDictionary& page,
                                                          const ColourConversionOptions& options,
                                                          ConversionState& state, ColourConversionCounts& counts) {
  pdf::SharedObject holder;
  const pdf::CosArray* annots = annotations_of(document, page, holder);
  if (annots == nullptr) return {};
  std::set<pdf::CosObjectId> done;
  for (const pdf::CosObject& element : *annots) {
    const pdf::CosObjectId* id = element.as_reference();
    if (id != nullptr && !done.insert(*id).second) continue;
    const pdf::SharedObject annotation =
        id != nullptr ? pdf::get_object(document, id->number, id->generation) : pdf::resolve_object(document, element);
    if (!annotation || annotation->as_dictionary() == nullptr) continue;
    pdf::CosObject copy = pdf::clone_object(*annotation);
    if (!convert_annotation_colour_entries(document, *copy.as_dictionary(), options, state.palettes)) continue;
    if (id == nullptr || state.shared_annotations.contains(*id)) {
      ++counts.appearances_left;
      continue;
    }
    if (auto replaced = pdf::replace_object(document, id->number, id->generation, std::move(copy)); !replaced) {
      return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
    }
    ++counts.annotation_colours_converted;
  }
  return {};
}

// An image whose filters end in DCTDecode after ones decoded here
// ([/FlateDecode /DCTDecode]): a copy holding the JPEG file alone, with the
// JPEG's own parameters, converted as any JPEG. Nothing for any other
// image, or when the filters before the JPEG do not decode.
std::optional<pdf::CosStream> jpeg_alone(const pdf::CosDocument& document, const pdf::CosStream& image) {
  const pdf::SharedObject filter = image.dict.get("Filter") != nullptr
                                       ? pdf::resolve_object(document, *image.dict.get("Filter"))
                                       : nullptr;
  const pdf::CosArray* names = filter ? filter->as_array() : nullptr;
  if (names == nullptr || names->size() < 2) return std::nullopt;
  pdf::CosStream resolved = pdf::stream_with_resolved_parameters(document, image);
  pdf::dict_set(resolved.dict, "Filter", *filter);
  const pdf::FilterChain chain = pdf::stream_filters_and_params(resolved.dict);
  // Every entry named, none of them /Crypt: the chain is the array as written.
  if (chain.size() != names->size() || chain.back().kind.tag != pdf::FilterKind::DCTDecode) return std::nullopt;
  const std::span<const pdf::FilterSpec> leading = std::span(chain).first(chain.size() - 1);
  if (!pdf::check_filter_chain(leading)) return std::nullopt;
  pdf::ChainOutput jpeg = pdf::decode_filters_into(leading, image.data.bytes(), colour_decode_limit);
  if (!jpeg.ok()) return std::nullopt;
  pdf::CosStream alone;
  alone.dict = pdf::clone_dict_entries(resolved.dict);
  pdf::dict_set(alone.dict, "Filter", pdf::CosObject::name("DCTDecode"));
  const pdf::CosObject* parameters = resolved.dict.get("DecodeParms");
  const pdf::CosArray* slots = parameters != nullptr ? parameters->as_array() : nullptr;
  if (slots != nullptr && slots->size() == names->size() && slots->back().as_dictionary() != nullptr) {
    pdf::dict_set(alone.dict, "DecodeParms", slots->back());
  } else {
    pdf::dict_remove(alone.dict, "DecodeParms");
  }
  for (const char* key : {"Length", "DL"}) pdf::dict_remove(alone.dict, key);
  alone.data = pdf::SharedBytes::from_bytes(std::move(jpeg.data));
  return alone;
}

// The image as the resources that draw it mean it: its device space under
// a Default space of theirs, that space named in its place. None when the
// image's space is no device space or is the target's own (its default
// stays with the resources), or the resources hold no default for it.
std::optional<pdf::CosStream> image_under_default(const pdf::CosDocument& document, const pdf::CosStream& image,
                                                  const pdf::CosDictionary& spaces, ColourTarget target) {
  const pdf::CosObject* value = image.dict.get("ColorSpace");
  if (value == nullptr) return std::nullopt;
  const pdf::CosDictionary none;
  const std::optional<Kind> device = device_space_named(document, *value, none);
  if (!device || *device == target_space(target) || !default_colour_space(document, spaces, *device)) {
    return std::nullopt;
  }
  const std::string_view key = *device == Kind::DeviceGray ? "DefaultGray"
                               : *device == Kind::DeviceRGB ? "DefaultRGB"
                                                            : "DefaultCMYK";
  pdf::CosStream copy = image;
  pdf::dict_set(copy.dict, "ColorSpace", pdf::clone_object(*spaces.get(key)));
  return copy;
}

// Whether the image's own space is CalGray or CalRGB.
bool calibrated_image(const pdf::CosDocument& document, const pdf::CosDictionary& image) {
  const pdf::CosObject* value = image.get("ColorSpace");
  if (value == nullptr) return false;
  const pdf::CosDictionary none;
  return parse_colour_space(document, *value, none, 0).calibrated != nullptr;
}

}  // namespace

bool image_left_unconverted(const pdf::CosDocument& document, const pdf::CosDictionary& image, ColourTarget target) {
  if (const pdf::CosObject* mask = image.get("ImageMask"); mask != nullptr && mask->as_boolean() && *mask->as_boolean()) {
    return false;
  }
  const pdf::CosObject* value = image.get("ColorSpace");
  if (value == nullptr) return true;
  const pdf::CosDictionary none;
  ColourSpace space = parse_colour_space(document, *value, none, 0);
  const ColourSpace* innermost = &space;
  while (innermost->kind == Kind::Indexed && innermost->base) innermost = innermost->base.get();
  return innermost->kind != target_space(target);
}

std::optional<pdf::CosDictionary> convert_xobjects(pdf::CosDocument& document, const pdf::CosDictionary* resources,
                                                   const ColourConversionOptions& options, ConversionState& state,
                                                   ColourConversionCounts& counts, bool copy_shared,
                                                   bool appearances) {
  if (resources == nullptr) return std::nullopt;
  std::optional<pdf::CosDictionary> xobjects = resolved_dictionary_copy(document, resources->get("XObject"));
  if (!xobjects) return std::nullopt;
  const pdf::CosDictionary spaces = colour_space_resources(document, resources);
  pdf::CosDictionary out = pdf::clone_dict_entries(*xobjects);
  bool changed = false;
  for (const pdf::DictEntry& entry : xobjects->entries()) {
    const pdf::CosObjectId* reference = entry.value.as_reference();
    if (reference == nullptr) continue;
    const pdf::CosObjectId old = *reference;
    pdf::CosObjectId stored = old;
    if (auto done = state.converted.find(old); done != state.converted.end()) {
      stored = done->second;
    } else {
      if (!copy_shared && state.shared.contains(old)) continue;
      // Marked before it is converted, so that a form reaching itself
      // again stops there.
      state.converted[old] = old;
      const pdf::SharedObject object = pdf::get_object(document, old.number, old.generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr) continue;
      const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
      if (subtype == "Image" && options.convert_images) {
        // The new documents' conversion takes a calibrated space's samples
        // as device values: those are told through the space.
        const std::optional<pdf::CosStream> meant = image_under_default(document, *stream, spaces, options.target);
        const std::optional<pdf::CosStream> alone = jpeg_alone(document, meant ? *meant : *stream);
        const pdf::CosStream& source = alone ? *alone : meant ? *meant : *stream;
        auto image = calibrated_image(document, source.dict)
                         ? std::nullopt
                         : create::convert_image_colour(document, source, image_target(options.target));
        std::optional<pdf::CosStream> stencil;
        if (!image) image = convert_image_through_space(document, source, options.target, state.palettes, stencil);
        if (image && stencil) {
          const pdf::CosObjectId mask = pdf::add_new_object(document, pdf::CosObject::stream(std::move(*stencil)));
          pdf::dict_set(image->dict, "Mask", pdf::CosObject::reference(mask.number, mask.generation));
        }
        if (image) {
          ++counts.images_converted;
          stored = store_converted_object(document, state, old, std::move(*image));
        } else if (image_left_unconverted(document, stream->dict, options.target)) {
          ++counts.images_left_unconverted;
        }
      } else if (subtype == "Form" || (appearances && !subtype)) {
        if (auto form = convert_form(document, *stream, options, state, counts)) {
          stored = store_converted_object(document, state, old, std::move(*form));
        }
      }
    }
    if (stored != old) {
      pdf::dict_set(out, entry.key, pdf::CosObject::reference(stored.number, stored.generation));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::expected<ColourConversionCounts, EditError> convert_page_colours(pdf::CosDocument& document,
                                                                      std::span<const std::uint64_t> numbered_pages,
                                                                      const ColourConversionOptions& options) {
  // The pages are listed once; each page is read again by its id before it
  // is converted, with the inherited attributes of this listing (the
  // conversion changes no page-tree node above a page).
  const std::vector<content::PageNode> nodes = content::list_page_nodes(document);
  // The pages readers number, at their places in the list.
  auto listed = listing_indices(document, nodes, numbered_pages);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const std::span<const std::uint64_t> pages = *listed;
  std::vector<bool> selected(nodes.size(), false);
  for (std::uint64_t index : pages) selected[index] = true;
  ConversionState state;
  build_shared_set(document, nodes, selected, state);

  ColourConversionCounts counts;
  for (std::uint64_t index : pages) {
    std::optional<PageEntry> page = page_entry_of_node(document, nodes[index]);
    if (!page) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(nodes[index].id)));
    const std::uint64_t operators_before = counts.operators_rewritten;
    const std::uint64_t images_before = counts.images_converted;
    const std::uint64_t annotations_before = counts.annotation_colours_converted;
    const std::optional<pdf::CosDictionary> resources =
        resolved_dictionary_copy(document, page->dictionary.get("Resources"));
    const pdf::CosDictionary spaces = colour_space_resources(document, resources ? &*resources : nullptr);

    if (const std::optional<PageContentStreams> streams = read_page_content_streams(document, page->dictionary)) {
      ColourState colour;
      std::vector<std::optional<pdf::ByteBuffer>> rewritten;
      rewritten.reserve(streams->data.size());
      std::uint64_t operators = 0, left = 0;
      bool unread = false;
      for (const pdf::ByteBuffer& data : streams->data) {
        RewrittenColours r = rewrite_content_colours(data, colour, document, spaces, options.pure_black, options.target,
                                                     state.palettes);
        operators += r.rewritten;
        left += r.left;
        unread = unread || r.unread;
        rewritten.push_back(std::move(r.content));
      }
      // The page's streams are one content cut at token boundaries: an
      // operator's operands may end one stream and the operator begin the
      // next. Read apart, the first stream does not read through and the
      // operator of the next loses its operands, so the page is read whole
      // and written as one stream (the others emptied).
      if (unread && streams->data.size() > 1) {
        pdf::ByteBuffer joined;
        for (const pdf::ByteBuffer& data : streams->data) {
          joined.insert(joined.end(), data.begin(), data.end());
          joined.push_back('\n');
        }
        ColourState whole_state;
        RewrittenColours whole = rewrite_content_colours(joined, whole_state, document, spaces, options.pure_black,
                                                         options.target, state.palettes);
        if (!whole.unread) {
          operators = whole.rewritten;
          left = whole.left;
          rewritten.assign(streams->data.size(), std::nullopt);
          if (whole.content) {
            rewritten.front() = std::move(whole.content);
            for (std::size_t i = 1; i < rewritten.size(); ++i) rewritten[i] = pdf::ByteBuffer{};
          }
        }
        // Read whole it does not read through either: the damage is a
        // stream's own, and the streams stay converted one by one, the
        // damaged one left as it is.
      }
      counts.operators_rewritten += operators;
      counts.colours_left += left;
      if (auto written = write_page_content_streams(document, *streams, page->id, rewritten); !written) {
        return std::unexpected(std::move(written.error()));
      }
    } else {
      ++counts.pages_unread;
    }

    counts.colours_left += coloured_type3_fonts(document, resources ? &*resources : nullptr);
    if (std::optional<pdf::CosDictionary> xobjects =
            convert_xobjects(document, resources ? &*resources : nullptr, options, state, counts, true)) {
      pdf::CosDictionary new_resources = pdf::clone_dict_entries(*resources);
      pdf::dict_set(new_resources, "XObject", pdf::CosObject::dictionary(std::move(*xobjects)));
      if (auto stored = set_page_resources(document, page->id, std::move(new_resources)); !stored) {
        return std::unexpected(std::move(stored.error()));
      }
    }

    if (options.convert_annotations) {
      if (auto converted = convert_appearances(document, page->dictionary, options, state, counts); !converted) {
        return std::unexpected(std::move(converted.error()));
      }
      if (auto converted = convert_annotation_colours(document, page->dictionary, options, state, counts);
          !converted) {
        return std::unexpected(std::move(converted.error()));
      }
    }

    if (counts.operators_rewritten != operators_before || counts.images_converted != images_before ||
        counts.annotation_colours_converted != annotations_before) {
      ++counts.pages_changed;
    }
  }
  return counts;
}

}  // namespace varnosta::edit
