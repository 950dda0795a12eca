/*
 * Runs through the content streams of a PDF's pages and annotation appearances and gathers what
 * they paint with: device colour families, ICC profiles, fonts and character codes, overprinting,
 * transparency, rendering intents and a few syntax facts. A single walker goes page by page, reads
 * operations into a graphics state, and records a colour when something is painted with it, not
 * when it is set. Forms, patterns, soft masks and Type 3 glyphs lead back into the same stream
 * walk, which shares one decode budget, one operation count and one result. A second pass looks
 * only at the syntax of content streams the walk never read, so it must run after the survey and
 * take its result. The CMap functions at the end turn the bytes of shown text into CIDs for the
 * walker.
 */
#include "preflight/drawn_content.hpp"

#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/hex_strings.hpp"
#include "preflight/resource_scans.hpp"
#include "tovrin-cmap/cmap.hpp"
#include "walk_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <limits>

namespace varnosta::preflight {
namespace {

using detail::resolved;

// Colour spaces nest by reference, so a space that names itself as its base would never end. Past
// this depth classify returns an empty SpaceInfo, which records nothing.
constexpr std::uint32_t space_depth_limit = 8;
// Upper bound in bytes on an embedded CMap once decoded. It is separate from the walker's budget,
// because font_encoding_cmap doesn't draw on that.
constexpr std::uint64_t cmap_decode_limit = 16777216;

// Bit (3 x family + role) of a colour space's device use.
using DeviceBits = std::uint16_t;
// With a family value of 2 and a role value of 1 the shift is 3 x 2 + 1 = 7, which gives 128. Role
// values must stay below 3, or a role would fall on a bit of the next family.
DeviceBits device_bit(ColourFamily family, ColourRole role) {
  return static_cast<DeviceBits>(1u << (3 * static_cast<unsigned>(family) + static_cast<unsigned>(role)));
}

// What classify learns of a colour space. An empty one stands for a space that couldn't be
// understood as well as for one with nothing to report, so painting in it records no colour.
struct SpaceInfo {
  // For an Indexed, Separation or DeviceN space these bits come from the base or alternate space,
  // under the role that tells how it was reached.
  DeviceBits device = 0;
  bool pattern = false;
  DeviceBits pattern_base = 0;  // what an uncoloured pattern paints in
  bool icc_cmyk = false;
  // Only profiles that are referenced as indirect objects are listed, since a direct one has no id
  // to report.
  std::vector<pdf::CosObjectId> icc;
};

// The short names count only inside inline images. Elsewhere a name such as G is an ordinary
// resource name and must fall through to the resource lookup.
std::optional<ColourFamily> device_family(std::string_view name, bool inline_image) {
  if (name == "DeviceGray" || (inline_image && name == "G")) return ColourFamily::Gray;
  if (name == "DeviceRGB" || (inline_image && name == "RGB")) return ColourFamily::Rgb;
  if (name == "DeviceCMYK" || (inline_image && name == "CMYK")) return ColourFamily::Cmyk;
  return std::nullopt;
}

// Indexed by the numeric value of ColourFamily, so the order here has to follow the order of that
// enumeration.
constexpr std::string_view default_keys[colour_family_count] = {"DefaultGray", "DefaultRGB", "DefaultCMYK"};

// The resources in force for one content stream, and who holds them.
struct Scope {
  const pdf::CosDictionary* resources = nullptr;  // nullptr: none
  // The page or stream object that uncovered_scopes names. It is empty for a stream written as a
  // direct object and for annotation appearances that have no resources of their own.
  std::optional<pdf::CosObjectId> owner;
};

// The part of the graphics state that the survey needs. It is a plain value: q keeps a copy, Q
// brings it back, and nested streams receive their own, so what they change doesn't reach the
// content that drew them.
struct PaintState {
  SpaceInfo fill;
  SpaceInfo stroke;
  bool fill_set = false;  // unset: the initial DeviceGray
  bool stroke_set = false;
  // A name, not an object: it is looked up in the Pattern resources when something is painted.
  // Selecting another colour space or a device colour clears it.
  std::string fill_pattern;
  std::string stroke_pattern;
  int render_mode = 0;
  // Index into the walker's fonts_, and empty when the last Tf named a font that couldn't be
  // found.
  std::optional<std::size_t> font;
  bool overprint_stroke = false;
  bool overprint_fill = false;
  std::int64_t overprint_mode = 0;
};

// A font text was shown in, with what the walk keeps to read its codes and,
// for a Type 3 font, its glyph procedures.
struct FontRecord {
  FontUse use;
  std::shared_ptr<const tovrin::cmap::CMap> cmap;
  bool type3 = false;
  std::optional<pdf::CosObjectId> owner;
  std::shared_ptr<const pdf::CosDictionary> resources;
  std::shared_ptr<const pdf::CosDictionary> charprocs;
  // Filled from the Differences array of the font's Encoding alone. A code without a name there
  // has no procedure to walk.
  std::array<std::string, 256> glyph_names;
  // Set before a glyph's procedure is walked, so a glyph that shows itself in its own font isn't
  // entered a second time.
  std::bitset<256> walked;
  // What each walked glyph paints, for the pages that show it again.
  std::map<std::uint8_t, TransparencySummary> glyph_transparency;
};

// What content's bytes answer to, painted or not: its hexadecimal strings
// as written (6.1.6) and its inline images' filters (6.1.10), judged
// operation by operation as the lexer reads them.
class ContentSyntaxJudge {
 public:
  // Before the lexer reads the next operation.
  void before(const content::ContentLexer& lexer) {
    // The lexer's counters only say how much was passed over in total. Keeping their values from
    // before the read lets after() tell what this one operation's read passed over.
    uncertain_before_ = lexer.uncertain_inline_images;
    skipped_before_ = lexer.skipped;
  }

  // The bytes read so far, for the written form of hexadecimal strings:
  // from the last operation's end, so that operands the lexer passed over
  // are judged too, to this one's end (an inline image's to its samples).
  // Where the lexer passed over an inline image it couldn't read, the bytes
  // before this operation may be that image's samples, and are not judged;
  // the operation itself and those after it are.
  void after(const content::ContentLexer& lexer, const content::ContentOperation& op,
             std::span<const std::uint8_t> data, DrawnContent& out) {
    const bool image_passed_over =
        lexer.uncertain_inline_images > uncertain_before_ && lexer.skipped > skipped_before_;
    // Suppose reading had reached byte 100 and the operation spans 180 to 190. Normally bytes 100
    // to 190 are judged; if an image was passed over, only 180 to 190 are, since sample bytes can
    // look like a broken hexadecimal string.
    const std::uint64_t judged_from = image_passed_over ? std::max(read_to_, op.start) : read_to_;
    // The finding is kept once made, so the scan is skipped from then on. The comparisons with
    // op.end keep the subspan non-empty and inside the data.
    if (!out.malformed_hex_string && op.end > judged_from && op.end <= data.size()) {
      out.malformed_hex_string =
          has_malformed_hex_string(data.subspan(judged_from, op.end - judged_from), op.op == "BI");
    }
    // Moved on even when nothing was judged, so that no byte is judged twice and passed-over
    // samples aren't picked up by the next operation.
    read_to_ = std::max(read_to_, op.end);
    if (op.op != "BI" || !op.inline_image) return;
    const pdf::CosDictionary& entries = op.inline_image->entries;
    // Inline images may write their keys short or in full; the short key wins when both are there.
    const pdf::CosObject* filter = entries.get("F");
    if (filter == nullptr) filter = entries.get("Filter");
    if (filter == nullptr) return;
    const auto lzw = [](const pdf::CosObject& f) { return f.is_name("LZW") || f.is_name("LZWDecode"); };
    bool found = lzw(*filter);
    // Filter may be one name or an array of names. For an array the result is whether LZW stands
    // anywhere in the chain, not just first.
    if (const pdf::CosArray* list = filter->as_array()) found = std::any_of(list->begin(), list->end(), lzw);
    out.inline_lzw = out.inline_lzw || found;
  }

 private:
  std::uint64_t read_to_ = 0;
  std::uint64_t uncertain_before_ = 0;
  std::uint64_t skipped_before_ = 0;
};

std::string key_of(const pdf::CosObjectId& id) { return fmt::format("{} {}", id.number, id.generation); }

// Holds one survey from start to end. Budget, operation count, font records and the memory of
// walked streams are shared by the pages, so a form used on many pages isn't decoded again for
// each. run() moves the result out, so it can be called once per object.
class Walker {
 public:
  // The frame stack starts with one entry, which makes painted() valid before the first
  // painted_by. Page summaries are merged into that entry as well.
  Walker(const pdf::CosDocument& document, const DrawnContentLimits& limits)
      : document_(document),
        limits_(limits),
        budget_(pdf::new_decode_budget(limits.decode_bytes, std::numeric_limits<std::uint64_t>::max())),
        frames_(1) {}

  DrawnContent run();

 private:
  // Both flags are needed: a stream that can't be decoded makes the result unreadable but the walk
  // goes on, while a reached limit ends it everywhere.
  bool stopped() const { return out_.unreadable && over_limit_; }
  // The transparency of the stream being walked.
  TransparencySummary& painted() { return frames_.back(); }
  // What `walk` paints, gathered apart and then added to the stream around.
  template <typename Walk>
  TransparencySummary painted_by(Walk&& walk) {
    // Opening a frame may move the vector's storage, so a reference from painted() must not be
    // kept across a nested walk. The summary is merged into the frame around it and also returned,
    // for callers that replay it later.
    frames_.emplace_back();
    walk();
    TransparencySummary mine = std::move(frames_.back());
    frames_.pop_back();
    merge_summary(painted(), mine);
    return mine;
  }
  void give_up() {
    out_.unreadable = true;
    over_limit_ = true;
  }

  std::optional<pdf::ByteBuffer> decode(const pdf::CosStream& stream);
  void walk_data(std::span<const std::uint8_t> data, const Scope& scope, PaintState state, std::uint32_t depth);
  void walk_stream(const pdf::CosObject& value, const Scope& inherited, PaintState state, std::uint32_t depth,
                   bool form);

  const pdf::CosDictionary* resource_category(const Scope& scope, std::string_view category,
                                              pdf::SharedObject& holder) const;
  const pdf::CosObject* named_resource(const Scope& scope, std::string_view category, std::string_view name,
                                       pdf::SharedObject& holder, pdf::SharedObject& value_holder) const;

  SpaceInfo classify(const pdf::CosObject& value, const Scope& scope, ColourRole role, std::uint32_t depth,
                     bool inline_image, bool names_from_resources);
  bool covered(ColourFamily family, const Scope& scope) const;
  void record(DeviceBits bits, const Scope& scope);
  void paint(const SpaceInfo& space, bool set, const std::string& pattern, bool overprint, const PaintState& state,
             const Scope& scope, std::uint32_t depth);
  void paint_fill(const PaintState& state, const Scope& scope, std::uint32_t depth) {
    paint(state.fill, state.fill_set, state.fill_pattern, state.overprint_fill, state, scope, depth);
  }
  void paint_stroke(const PaintState& state, const Scope& scope, std::uint32_t depth) {
    paint(state.stroke, state.stroke_set, state.stroke_pattern, state.overprint_stroke, state, scope, depth);
  }
  void walk_pattern(const pdf::CosObject& value, const Scope& scope, std::uint32_t depth);
  void record_group(const pdf::CosDictionary& dict, const Scope& scope);
  void apply_ext_gstate(const pdf::CosDictionary& gs, PaintState& state, const Scope& scope, std::uint32_t depth);
  void select_font(std::string_view name, const Scope& scope, PaintState& state);
  void show_text(std::string_view bytes, const PaintState& state, const Scope& scope, std::uint32_t depth);
  void draw_xobject(std::string_view name, const Scope& scope, const PaintState& state, std::uint32_t depth);
  void note_rendering_intent(const pdf::CosObject& intent) {
    const pdf::CosName* name = intent.as_name();
    if (name == nullptr) {
      // An intent that isn't a name is noted apart, because there is no text to add to the set.
      // Standard intents are left out of that set, which holds only the unusual ones.
      out_.rendering_intent_not_name = true;
    } else if (!detail::standard_rendering_intent(name->bytes)) {
      out_.rendering_intents.insert(detail::name_text(name->bytes));
    }
  }
  void draw_inline_image(const content::InlineImage& image, const Scope& scope, const PaintState& state,
                         std::uint32_t depth);
  void walk_annotations(const content::PageEntry& page);

  const pdf::CosDocument& document_;
  DrawnContentLimits limits_;
  pdf::DecodeBudget budget_;
  DrawnContent out_;
  bool over_limit_ = false;
  std::uint64_t operations_ = 0;
  // From a font's key to its place in fonts_, so that a font selected again adds its codes to the
  // same record.
  std::map<std::string, std::size_t> font_index_;
  // Fonts stay where they are while glyph procedures add others.
  std::deque<FontRecord> fonts_;
  // Streams that are being walked right now, from the outermost inwards. A stream found here is
  // being drawn from within itself and isn't entered again.
  std::set<pdf::CosObjectId> active_;
  // Each stream walked once for each state it starts from, with what it
  // paints in transparency.
  std::map<std::string, TransparencySummary> walked_;
  // One summary for each walk in progress, the innermost last. It is never empty.
  std::vector<TransparencySummary> frames_;
  // Inside the cells of uncoloured tiling patterns, whose colour is given
  // where they are used.
  std::uint32_t colour_muted_ = 0;
  // Pairs of colour family and owner already reported, so a page that paints a thousand times in
  // uncovered DeviceRGB appears once for it in uncovered_scopes.
  std::set<std::pair<int, pdf::CosObjectId>> scopes_seen_;
};

std::optional<pdf::ByteBuffer> Walker::decode(const pdf::CosStream& stream) {
  // An empty budget is met before decoding is tried, so every later stream ends here at once and
  // the walk stops.
  if (budget_.remaining == 0) {
    give_up();
    return std::nullopt;
  }
  auto decoded = pdf::decode_stream_capped(budget_, document_, stream, std::numeric_limits<std::uint64_t>::max());
  if (!decoded) {
    out_.unreadable = true;
    // A failure with budget left is the stream's own, and the walk continues with other content.
    // Only a failure that leaves the budget empty counts as a reached limit.
    if (budget_.remaining == 0) over_limit_ = true;
    return std::nullopt;
  }
  return std::move(decoded->data);
}

// Entries reached through a reference live in the object that holder keeps, so the caller must let
// holder outlive its use of the returned pointer. A scope without resources gives nullptr.
const pdf::CosDictionary* Walker::resource_category(const Scope& scope, std::string_view category,
                                                    pdf::SharedObject& holder) const {
  if (scope.resources == nullptr) return nullptr;
  return detail::resolved_dict(document_, *scope.resources, category, holder);
}

// Takes two holders because the category dictionary and the entry in it may be separate indirect
// objects. The result is already resolved; code that needs the entry's object id has to fetch the
// raw value from the category instead.
const pdf::CosObject* Walker::named_resource(const Scope& scope, std::string_view category, std::string_view name,
                                             pdf::SharedObject& holder, pdf::SharedObject& value_holder) const {
  const pdf::CosDictionary* dict = resource_category(scope, category, holder);
  if (dict == nullptr) return nullptr;
  return detail::resolved_entry(document_, *dict, name, value_holder);
}

// Looks only at whether the Default key is present in the resources in force. For content with
// resources of its own, the Default spaces of the page around it don't count.
bool Walker::covered(ColourFamily family, const Scope& scope) const {
  pdf::SharedObject holder;
  const pdf::CosDictionary* spaces = resource_category(scope, "ColorSpace", holder);
  return spaces != nullptr && spaces->get(default_keys[static_cast<std::size_t>(family)]) != nullptr;
}

// Reduces a colour space to the device families and profiles behind it, following bases and
// alternates by recursion. It records nothing itself, so a space that is set but never painted in
// leaves no trace. The last argument says whether a name that isn't a device space may be looked
// up in the scope's resources.
SpaceInfo Walker::classify(const pdf::CosObject& value, const Scope& scope, ColourRole role, std::uint32_t depth,
                           bool inline_image, bool names_from_resources) {
  SpaceInfo info;
  if (depth > space_depth_limit) return info;
  pdf::SharedObject holder;
  const pdf::CosObject& space = resolved(document_, value, holder);
  if (const pdf::CosName* name = space.as_name()) {
    // Device names are tested before the resources, so a resource that happens to be called
    // DeviceRGB can't take the place of the device space.
    if (auto family = device_family(name->bytes, inline_image)) {
      info.device = device_bit(*family, role);
    } else if (name->bytes == "Pattern") {
      info.pattern = true;
    } else if (names_from_resources) {
      pdf::SharedObject h, vh;
      if (const pdf::CosObject* named = named_resource(scope, "ColorSpace", name->bytes, h, vh)) {
        // The inner call may not look names up again. A resource whose value is DeviceRGB is still
        // recognised, but one whose value is another resource's name ends here with an empty
        // result, so names can't lead in circles.
        info = classify(*named, scope, role, depth + 1, false, false);
      }
    }
    return info;
  }
  const pdf::CosArray* array = space.as_array();
  if (array == nullptr || array->empty()) return info;
  pdf::SharedObject fh;
  const pdf::CosName* kind = resolved(document_, array->front(), fh).as_name();
  if (kind == nullptr) return info;
  const std::string& k = kind->bytes;
  // An array of one element, such as one holding only DeviceRGB, means the same as the bare name.
  // Handling it here also guarantees the second element that the branches below read.
  if (array->size() == 1) return classify(array->front(), scope, role, depth + 1, inline_image, false);
  if (k == "ICCBased") {
    pdf::SharedObject sh;
    const pdf::CosObject& profile = resolved(document_, (*array)[1], sh);
    if (const pdf::CosStream* stream = profile.as_stream()) {
      const pdf::CosObject* n = stream->dict.get("N");
      pdf::SharedObject nh;
      const pdf::CosObject* nv = n == nullptr ? nullptr : &resolved(document_, *n, nh);
      // Only an integer N of exactly 4 marks the profile as CMYK. The Alternate entry isn't
      // consulted, so an ICCBased space adds no device bits.
      info.icc_cmyk = nv != nullptr && nv->as_integer() != nullptr && *nv->as_integer() == 4;
      if (const pdf::CosObjectId* id = (*array)[1].as_reference()) info.icc.push_back(*id);
    }
  } else if (k == "Indexed" || k == "I") {
    // The role changes only while it is still Direct, so the outermost wrapping decides. An
    // Indexed space over a Separation with a DeviceCMYK alternate gives Cmyk as IndexedBase, not
    // as Alternate. In an inline image the base may also be the name of a resource.
    info = classify((*array)[1], scope, role == ColourRole::Direct ? ColourRole::IndexedBase : role, depth + 1,
                    inline_image, inline_image);
  } else if ((k == "Separation" || k == "DeviceN") && array->size() >= 3) {
    // Element 2 is the alternate space, after the kind and the colorant names. A shorter array has
    // none and falls through to an empty result.
    info = classify((*array)[2], scope, role == ColourRole::Direct ? ColourRole::Alternate : role, depth + 1, false,
                    false);
  } else if (k == "Pattern") {
    const SpaceInfo base = classify((*array)[1], scope, role, depth + 1, false, false);
    info.pattern = true;
    // The base's device bits are kept apart from info.device, so they count only when a pattern is
    // really painted. Its profiles go straight into the ordinary list.
    info.pattern_base = base.device;
    info.icc = base.icc;
    info.icc_cmyk = base.icc_cmyk;
  }
  return info;
}

// Enters device colour that is being painted with. The family counts as used even where a Default
// space covers it, but it is marked uncovered only where none does. Inside the cell of an
// uncoloured pattern nothing is entered.
void Walker::record(DeviceBits bits, const Scope& scope) {
  if (colour_muted_ > 0) return;
  for (std::size_t f = 0; f < colour_family_count; ++f) {
    for (std::size_t r = 0; r < colour_role_count; ++r) {
      const ColourFamily family = static_cast<ColourFamily>(f);
      if ((bits & device_bit(family, static_cast<ColourRole>(r))) == 0) continue;
      out_.colour.used[f] = true;
      if (covered(family, scope)) {
        // The Default space stands in: its profile is what is painted in.
        pdf::SharedObject h, vh;
        if (const pdf::CosObject* space = named_resource(scope, "ColorSpace", default_keys[f], h, vh)) {
          // Takes only the profiles of the Default space. Device bits found in it aren't fed back
          // into record, so a Default space defined through its own device family can't cause a
          // loop.
          for (const pdf::CosObjectId& id : classify(*space, scope, ColourRole::Direct, 0, false, false).icc) {
            out_.icc_profiles.insert(id);
          }
        }
        continue;
      }
      out_.colour.uncovered[f][r] = true;
      // Content without an owner still sets the uncovered flag above; there is just no object to
      // name for it.
      if (scope.owner && scopes_seen_.insert({static_cast<int>(f), *scope.owner}).second) {
        out_.uncovered_scopes.push_back({family, *scope.owner});
      }
    }
  }
}

// The common end of all painting with the current colour. The caller chooses the fill or stroke
// half of the state; this records its device bits and profiles and, for a pattern space, walks the
// pattern.
void Walker::paint(const SpaceInfo& space, bool set, const std::string& pattern, bool overprint,
                   const PaintState& state, const Scope& scope, std::uint32_t depth) {
  // Content that paints before it sets a colour paints in the initial DeviceGray. This also
  // applies to cells and appearances, which start from a fresh PaintState.
  if (!set) {
    record(device_bit(ColourFamily::Gray, ColourRole::Direct), scope);
    return;
  }
  record(space.device, scope);
  for (const pdf::CosObjectId& id : space.icc) out_.icc_profiles.insert(id);
  // All three conditions must meet at the moment of painting: a four-component profile, overprint
  // on for this kind of painting, and overprint mode 1. Setting them without painting isn't
  // reported.
  if (space.icc_cmyk && overprint && state.overprint_mode == 1) out_.icc_cmyk_overprint = true;
  if (!space.pattern || pattern.empty()) return;
  // The base colour has to be recorded here, outside the pattern, because record is muted while
  // the cell of an uncoloured pattern is walked.
  record(space.pattern_base, scope);
  pdf::SharedObject h, vh;
  const pdf::CosDictionary* patterns = resource_category(scope, "Pattern", h);
  if (patterns == nullptr) return;
  // Fetched unresolved on purpose: walk_stream takes the object id from the reference, and without
  // it could neither notice recursion nor recognise a pattern already walked.
  const pdf::CosObject* value = patterns->get(pattern);
  if (value != nullptr) walk_pattern(*value, scope, depth);
}

// Splits patterns by PatternType. Type 2 carries a shading and has no content to walk, so its
// graphics state and colour space are judged directly. Anything else is treated as a tiling
// pattern and must be a stream.
void Walker::walk_pattern(const pdf::CosObject& value, const Scope& scope, std::uint32_t depth) {
  pdf::SharedObject holder;
  const pdf::CosObject& pattern = resolved(document_, value, holder);
  const pdf::CosDictionary* dict = pattern.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const auto type = pdf::dict_get_integer(*dict, "PatternType");
  if (type && *type == 2) {
    pdf::SharedObject gh;
    if (const pdf::CosDictionary* gs = detail::resolved_dict(document_, *dict, "ExtGState", gh)) {
      judge_ext_gstate(document_, *gs, painted());
    }
    pdf::SharedObject sh;
    if (const pdf::CosDictionary* shading = detail::resolved_dict(document_, *dict, "Shading", sh)) {
      if (const pdf::CosObject* cs = shading->get("ColorSpace")) {
        const SpaceInfo info = classify(*cs, scope, ColourRole::Direct, 0, false, true);
        record(info.device, scope);
        for (const pdf::CosObjectId& id : info.icc) out_.icc_profiles.insert(id);
      }
    }
    return;
  }
  // A tiling pattern: its cell is content of its own. An uncoloured one
  // paints in the colour given where it is used, which the caller records:
  // the colour its cell would set is not painted, what else it paints is.
  const auto paint_type = pdf::dict_get_integer(*dict, "PaintType");
  if (pattern.as_stream() == nullptr) return;
  const bool uncoloured = paint_type && *paint_type == 2;
  // A counter, not a flag, because a cell may paint with further uncoloured patterns. Leaving the
  // inner one must not switch recording back on for the outer one.
  if (uncoloured) ++colour_muted_;
  // The cell starts from a fresh state, so the colours, font and overprint settings of the content
  // that uses it don't apply inside.
  walk_stream(value, scope, PaintState{}, depth + 1, true);
  if (uncoloured) --colour_muted_;
}

// Notes the blending space of a page's or form's transparency group. It isn't counted as painted
// colour. A group with DeviceCMYK where no DefaultCMYK is in force adds Cmyk with false; a group
// without CS, or of another kind, adds nothing.
void Walker::record_group(const pdf::CosDictionary& dict, const Scope& scope) {
  pdf::SharedObject gh;
  const pdf::CosDictionary* group = detail::resolved_dict(document_, dict, "Group", gh);
  if (group == nullptr || group->get("CS") == nullptr) return;
  const auto s = detail::resolved_name(document_, *group, "S");
  if (!s || *s != "Transparency") return;
  const SpaceInfo info = classify(*group->get("CS"), scope, ColourRole::Direct, 0, false, true);
  for (std::size_t f = 0; f < colour_family_count; ++f) {
    const ColourFamily family = static_cast<ColourFamily>(f);
    // Only bits with the Direct role count, so a device family reached through an Indexed or
    // Separation space isn't listed as the group's space.
    if ((info.device & device_bit(family, ColourRole::Direct)) == 0) continue;
    out_.group_spaces.push_back({family, covered(family, scope)});
  }
  for (const pdf::CosObjectId& id : info.icc) out_.icc_profiles.insert(id);
}

// Changes the caller's state in place, so the new values last until the next change or until Q.
// Keys that are absent leave the state as it was.
void Walker::apply_ext_gstate(const pdf::CosDictionary& gs, PaintState& state, const Scope& scope,
                              std::uint32_t depth) {
  pdf::SharedObject h1, h2, h3;
  // OP governs stroking and op the rest. With OP true and no op both are switched on; with OP true
  // and op false only stroking is.
  const pdf::CosObject* op_stroke = detail::resolved_entry(document_, gs, "OP", h1);
  const pdf::CosObject* op_fill = detail::resolved_entry(document_, gs, "op", h2);
  if (op_stroke != nullptr && op_stroke->as_boolean() != nullptr) {
    state.overprint_stroke = *op_stroke->as_boolean();
    // OP also sets the overprinting of other painting when op is absent.
    if (op_fill == nullptr) state.overprint_fill = state.overprint_stroke;
  }
  if (op_fill != nullptr && op_fill->as_boolean() != nullptr) state.overprint_fill = *op_fill->as_boolean();
  if (const pdf::CosObject* mode = detail::resolved_entry(document_, gs, "OPM", h3)) {
    if (auto m = pdf::object_as_integer(*mode)) state.overprint_mode = *m;
  }
  judge_ext_gstate(document_, gs, painted());
  // A soft mask's group is content too.
  pdf::SharedObject mh;
  if (const pdf::CosDictionary* mask = detail::resolved_dict(document_, gs, "SMask", mh)) {
    // Walked when the state is set, whether or not anything is painted through the mask
    // afterwards. The group inherits the resources in force but starts from a fresh graphics
    // state.
    if (const pdf::CosObject* g = mask->get("G")) walk_stream(*g, scope, PaintState{}, depth + 1, true);
  }
}

void Walker::select_font(std::string_view name, const Scope& scope, PaintState& state) {
  // Cleared first, so that a name that leads nowhere leaves no font selected and the codes that
  // follow aren't added to the previous font.
  state.font.reset();
  pdf::SharedObject h;
  const pdf::CosDictionary* fonts = resource_category(scope, "Font", h);
  if (fonts == nullptr) return;
  const pdf::CosObject* value = fonts->get(name);
  if (value == nullptr) return;
  // A chain of references ends at the font object.
  std::optional<pdf::CosObjectId> id;
  pdf::SharedObject holder;
  const pdf::CosObject* font = value;
  // References are followed by hand because the id of the last one identifies the font. The id is
  // copied before holder is replaced, since font may point into the object that holder lets go.
  // The count ends a chain that runs in a circle.
  for (int k = 0; k < 32 && font->as_reference() != nullptr; ++k) {
    id = *font->as_reference();
    holder = pdf::get_object(document_, id->number, id->generation);
    font = holder.get();
  }
  const pdf::CosDictionary* dict = font->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  // An indirect font gets a key like "12 0", so it has one record however many names lead to it. A
  // direct font has no id and is known by its owner and name, as in "5 0/F1".
  const std::string key =
      id ? key_of(*id) : fmt::format("{}/{}", scope.owner ? key_of(*scope.owner) : std::string("-"), name);
  // The index is taken before the record exists, so a successful insertion must be followed by
  // exactly one push_back. A return in between would leave the map pointing at the wrong record.
  auto [it, inserted] = font_index_.emplace(key, fonts_.size());
  if (inserted) {
    FontRecord record;
    record.use.id = id;
    record.use.dictionary = *dict;
    const auto subtype = pdf::dict_get_name(*dict, "Subtype");
    record.use.composite = subtype && *subtype == "Type0";
    if (record.use.composite) record.cmap = font_encoding_cmap(document_, *dict);
    if (subtype && *subtype == "Type3") {
      record.type3 = true;
      record.owner = id;
      pdf::SharedObject rh, ph, eh;
      if (const pdf::CosDictionary* resources = detail::resolved_dict(document_, *dict, "Resources", rh)) {
        // Copied into shared ownership, because the holders end with this function while the glyph
        // procedures are walked later, when text is shown.
        record.resources = std::make_shared<const pdf::CosDictionary>(*resources);
      }
      if (const pdf::CosDictionary* procs = detail::resolved_dict(document_, *dict, "CharProcs", ph)) {
        record.charprocs = std::make_shared<const pdf::CosDictionary>(*procs);
      }
      if (const pdf::CosDictionary* encoding = detail::resolved_dict(document_, *dict, "Encoding", eh)) {
        pdf::SharedObject dh;
        const pdf::CosObject* differences = detail::resolved_entry(document_, *encoding, "Differences", dh);
        if (differences != nullptr && differences->as_array() != nullptr) {
          // A number sets the code and each name takes the next one. From 65 /A /B 97 /x come 65 =
          // A, 66 = B and 97 = x. Codes outside 0 to 255 still advance but aren't stored.
          std::int64_t code = 0;
          for (const pdf::CosObject& e : *differences->as_array()) {
            if (const std::int64_t* n = e.as_integer()) {
              code = *n;
            } else if (const pdf::CosName* glyph = e.as_name()) {
              if (code >= 0 && code < 256) record.glyph_names[static_cast<std::size_t>(code)] = glyph->bytes;
              ++code;
            }
          }
        }
      }
    }
    fonts_.push_back(std::move(record));
  }
  state.font = it->second;
}

// Takes one string through three steps: the colours it paints in, the codes or CIDs it uses, and
// for a Type 3 font the procedures of its glyphs. Colours come first, so they count even when no
// font could be found.
void Walker::show_text(std::string_view bytes, const PaintState& state, const Scope& scope, std::uint32_t depth) {
  const int mode = state.render_mode;
  // Modes 4 to 6 are modes 0 to 2 with clipping added. Mode 3 is invisible and mode 7 only clips,
  // so neither records a colour.
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  if (fills) paint_fill(state, scope, depth);
  if (strokes) paint_stroke(state, scope, depth);
  if (!state.font) return;
  const std::size_t index = *state.font;
  FontRecord& record = fonts_[index];
  // The text_ sets take in all shown text, invisible text included. The plain sets further down
  // are filled only when the mode isn't 3, so the two differ exactly by invisible text.
  if (!record.use.composite) {
    for (const char c : bytes) record.use.text_codes.set(static_cast<std::uint8_t>(c));
  } else if (record.cmap) {
    bool unmapped = false;
    for (const std::uint32_t cid : shown_cids(*record.cmap, bytes, unmapped)) record.use.text_cids.insert(cid);
    record.use.text_unread = record.use.text_unread || unmapped;
  } else if (!bytes.empty()) {
    record.use.text_unread = true;
  }
  if (mode == 3) return;
  record.use.rendered = true;
  if (record.use.composite) {
    if (!record.cmap) {
      record.use.unmapped_code = true;
      return;
    }
    bool unmapped = false;
    for (const std::uint32_t cid : shown_cids(*record.cmap, bytes, unmapped)) record.use.cids.insert(cid);
    record.use.unmapped_code = record.use.unmapped_code || unmapped;
    return;
  }
  for (const char c : bytes) record.use.codes.set(static_cast<std::uint8_t>(c));
  if (!record.type3 || !record.charprocs) return;
  // Type 3 glyphs are content: each shown glyph's procedure once, in the
  // font's resources (or, without them, those where the text is shown).
  const std::shared_ptr<const pdf::CosDictionary> procs = record.charprocs;
  const std::shared_ptr<const pdf::CosDictionary> resources = record.resources;
  const Scope glyph_scope = resources ? Scope{resources.get(), record.owner} : scope;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    FontRecord& again = fonts_[index];
    if (again.walked.test(byte)) {
      // A glyph shown again isn't walked again, but its transparency counts for this page too.
      // While its procedure is still running there is no summary yet, and a glyph that shows
      // itself is simply passed over.
      const auto known = again.glyph_transparency.find(byte);
      if (known != again.glyph_transparency.end()) merge_summary(painted(), known->second);
      continue;
    }
    if (again.glyph_names[byte].empty()) continue;
    again.walked.set(byte);
    const pdf::CosObject* proc = procs->get(again.glyph_names[byte]);
    if (proc == nullptr) continue;
    // The procedure starts from the state of the text, since a glyph may paint in the current
    // colour. The call carries its own depth, so fonts whose glyphs show one another still meet
    // the depth limit.
    TransparencySummary glyph =
        painted_by([&] { walk_stream(*proc, glyph_scope, state, depth + 1, false); });
    fonts_[index].glyph_transparency[byte] = std::move(glyph);
  }
}

void Walker::draw_xobject(std::string_view name, const Scope& scope, const PaintState& state, std::uint32_t depth) {
  pdf::SharedObject h;
  const pdf::CosDictionary* xobjects = resource_category(scope, "XObject", h);
  if (xobjects == nullptr) return;
  const pdf::CosObject* value = xobjects->get(name);
  if (value == nullptr) return;
  pdf::SharedObject vh;
  const pdf::CosStream* stream = resolved(document_, *value, vh).as_stream();
  if (stream == nullptr) return;
  const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
  if (subtype && *subtype == "Image") {
    const pdf::CosObject* mask = stream->dict.get("ImageMask");
    // An image mask has no colour space: it is a stencil through which the current fill colour is
    // painted. The image's own entries are therefore left aside.
    if (mask != nullptr && mask->as_boolean() != nullptr && *mask->as_boolean()) {
      paint_fill(state, scope, depth);
      return;
    }
    if (image_uses_transparency(document_, stream->dict)) painted().uses_transparency = true;
    if (const pdf::CosObject* cs = stream->dict.get("ColorSpace")) {
      // An image XObject's colour space is judged without the resources, so a name in it counts
      // only as a device space or Pattern.
      const SpaceInfo info = classify(*cs, scope, ColourRole::Direct, 0, false, false);
      record(info.device, scope);
      for (const pdf::CosObjectId& id : info.icc) out_.icc_profiles.insert(id);
    }
    return;
  }
  // The raw value goes on, not the resolved stream, so that walk_stream can see the reference.
  // Unlike a pattern cell, a form starts from the current state of the content that draws it.
  if (subtype && *subtype == "Form") walk_stream(*value, scope, state, depth + 1, true);
}

// The inline counterpart of the image branch above. Keys and device names may be abbreviated, and
// a colour space may be the name of a resource. An image without a colour space adds no colour.
void Walker::draw_inline_image(const content::InlineImage& image, const Scope& scope, const PaintState& state,
                               std::uint32_t depth) {
  const pdf::CosDictionary& entries = image.entries;
  const pdf::CosObject* interpolate = entries.get("I");
  if (interpolate == nullptr) interpolate = entries.get("Interpolate");
  if (interpolate != nullptr && interpolate->as_boolean() != nullptr && *interpolate->as_boolean()) {
    out_.inline_interpolate = true;
  }
  if (const pdf::CosObject* intent = entries.get("Intent")) note_rendering_intent(*intent);
  const pdf::CosObject* mask = entries.get("IM");
  if (mask == nullptr) mask = entries.get("ImageMask");
  if (mask != nullptr && mask->as_boolean() != nullptr && *mask->as_boolean()) {
    paint_fill(state, scope, depth);
    return;
  }
  const pdf::CosObject* cs = entries.get("CS");
  if (cs == nullptr) cs = entries.get("ColorSpace");
  if (cs == nullptr) return;
  const SpaceInfo info = classify(*cs, scope, ColourRole::Direct, 0, true, true);
  record(info.device, scope);
  for (const pdf::CosObjectId& id : info.icc) out_.icc_profiles.insert(id);
}

// For scn and SCN, where a pattern name follows the tint values, as in 0.2 0.5 /P1 scn. Gives
// nullptr when there are no operands or the last one isn't a name.
const pdf::CosName* last_name_operand(const content::ContentOperation& op) {
  return op.operands.empty() ? nullptr : op.operands.back().as_name();
}

const pdf::CosName* first_name_operand(const content::ContentOperation& op) {
  return op.operands.empty() ? nullptr : op.operands.front().as_name();
}

// Reads operations and keeps the state up to date. The state and the q stack belong to this call,
// so an unbalanced q or Q in a form doesn't disturb the content around it. Operators that aren't
// listed are still counted and checked for syntax.
void Walker::walk_data(std::span<const std::uint8_t> data, const Scope& scope, PaintState state,
                       std::uint32_t depth) {
  std::vector<PaintState> saved;
  content::ContentLexer lexer = content::new_content_lexer(data, {});
  ContentSyntaxJudge syntax;
  // Tested before every operation, because a limit may have been reached in a stream drawn by the
  // one before.
  while (!stopped()) {
    syntax.before(lexer);
    std::optional<content::ContentOperation> op = content::read_content_operation(lexer);
    if (!op) break;
    // The count runs over the whole document, nested streams included. With a limit of 1000, the
    // thousandth operation is still handled and the next one ends the walk.
    if (++operations_ > limits_.operations) {
      give_up();
      return;
    }
    const std::string& o = op->op;
    // Must come before the dispatch below: several branches leave the loop body early, and their
    // bytes would otherwise go unjudged.
    syntax.after(lexer, *op, data, out_);
    if (o == "q") {
      saved.push_back(state);
    } else if (o == "Q") {
      // A Q without a matching q is ignored and the state stays as it is.
      if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
    } else if (o == "cs" || o == "CS") {
      const pdf::CosName* name = first_name_operand(*op);
      if (name == nullptr) continue;
      // Classified when it is set, with the resources of this stream. A form that inherits the
      // state therefore keeps the meaning the name had here.
      SpaceInfo info = classify(op->operands.front(), scope, ColourRole::Direct, 0, false, true);
      if (o == "cs") {
        state.fill = std::move(info);
        state.fill_set = true;
        state.fill_pattern.clear();
      } else {
        state.stroke = std::move(info);
        state.stroke_set = true;
        state.stroke_pattern.clear();
      }
    } else if (o == "g" || o == "rg" || o == "k" || o == "G" || o == "RG" || o == "K") {
      const ColourFamily family = o == "g" || o == "G" ? ColourFamily::Gray
                                  : o == "rg" || o == "RG" ? ColourFamily::Rgb
                                                           : ColourFamily::Cmyk;
      SpaceInfo info;
      info.device = device_bit(family, ColourRole::Direct);
      if (o == "g" || o == "rg" || o == "k") {
        state.fill = std::move(info);
        state.fill_set = true;
        state.fill_pattern.clear();
      } else {
        state.stroke = std::move(info);
        state.stroke_set = true;
        state.stroke_pattern.clear();
      }
    } else if (o == "scn" || o == "SCN") {
      const pdf::CosName* name = last_name_operand(*op);
      if (name != nullptr) (o == "scn" ? state.fill_pattern : state.stroke_pattern) = name->bytes;
    } else if (o == "gs") {
      const pdf::CosName* name = first_name_operand(*op);
      if (name == nullptr) continue;
      pdf::SharedObject h, vh;
      const pdf::CosObject* gs = named_resource(scope, "ExtGState", name->bytes, h, vh);
      if (gs != nullptr && gs->dictionary_or_stream_dict() != nullptr) {
        apply_ext_gstate(*gs->dictionary_or_stream_dict(), state, scope, depth);
      }
    } else if (o == "ri") {
      if (!op->operands.empty()) note_rendering_intent(op->operands.front());
    } else if (o == "Tf") {
      const pdf::CosName* name = first_name_operand(*op);
      if (name != nullptr) select_font(name->bytes, scope, state);
    } else if (o == "Tr") {
      if (!op->operands.empty()) {
        if (auto mode = pdf::object_as_integer(op->operands.front())) state.render_mode = static_cast<int>(*mode);
      }
    } else if (o == "Tj" || o == "'" || o == "\"") {
      // The string is the last operand in all three operators; the double quote operator has two
      // spacing numbers before it.
      if (!op->operands.empty()) {
        if (const pdf::CosString* s = op->operands.back().as_string()) show_text(s->bytes, state, scope, depth);
      }
    } else if (o == "TJ") {
      if (!op->operands.empty()) {
        if (const pdf::CosArray* parts = op->operands.back().as_array()) {
          // The numbers between the strings only move the text position. Each string is shown on
          // its own, so a multi-byte code can't run from one string into the next.
          for (const pdf::CosObject& part : *parts) {
            if (const pdf::CosString* s = part.as_string()) show_text(s->bytes, state, scope, depth);
          }
        }
      }
    } else if (o == "f" || o == "F" || o == "f*") {
      // Colour is recorded at the painting operators alone. A path that is ended without painting,
      // or used only for clipping, adds nothing.
      paint_fill(state, scope, depth);
    } else if (o == "S" || o == "s") {
      paint_stroke(state, scope, depth);
    } else if (o == "B" || o == "B*" || o == "b" || o == "b*") {
      paint_fill(state, scope, depth);
      paint_stroke(state, scope, depth);
    } else if (o == "sh") {
      const pdf::CosName* name = first_name_operand(*op);
      if (name == nullptr) continue;
      pdf::SharedObject h, vh;
      const pdf::CosObject* shading = named_resource(scope, "Shading", name->bytes, h, vh);
      const pdf::CosDictionary* dict = shading == nullptr ? nullptr : shading->dictionary_or_stream_dict();
      if (dict != nullptr && dict->get("ColorSpace") != nullptr) {
        // A shading brings its own colour space, so the current fill and stroke colours play no
        // part and stay unchanged.
        const SpaceInfo info = classify(*dict->get("ColorSpace"), scope, ColourRole::Direct, 0, false, true);
        record(info.device, scope);
        for (const pdf::CosObjectId& id : info.icc) out_.icc_profiles.insert(id);
      }
    } else if (o == "Do") {
      const pdf::CosName* name = first_name_operand(*op);
      if (name != nullptr) draw_xobject(name->bytes, scope, state, depth);
    } else if (o == "BI" && op->inline_image) {
      draw_inline_image(*op->inline_image, scope, state, depth);
    }
  }
}

// Entry for content held in a stream of its own. It checks depth and recursion, chooses the
// resources, and either replays the known transparency of an earlier walk or decodes and walks the
// stream. With form set, the stream's transparency group is looked at as well.
void Walker::walk_stream(const pdf::CosObject& value, const Scope& inherited, PaintState state, std::uint32_t depth,
                         bool form) {
  if (depth > limits_.depth) {
    give_up();
    return;
  }
  const pdf::CosObjectId* id = value.as_reference();
  pdf::SharedObject holder;
  const pdf::CosStream* stream = resolved(document_, value, holder).as_stream();
  if (stream == nullptr) return;
  // Ends direct and indirect recursion, such as a form that draws itself through another. A stream
  // without an id can't be noticed here and is held by the depth limit alone.
  if (id != nullptr && active_.contains(*id)) return;
  pdf::SharedObject rh;
  const pdf::CosDictionary* own = detail::resolved_dict(document_, stream->dict, "Resources", rh);
  // Own resources replace the inherited ones entirely, with no fallback for missing entries. The
  // owner changes with them, so an uncovered colour is reported against whoever holds the
  // resources.
  const Scope scope = own != nullptr ? Scope{own, id != nullptr ? std::optional<pdf::CosObjectId>(*id) : std::nullopt}
                                     : inherited;
  std::string fingerprint;
  if (id != nullptr) {
    // What a stream adds depends on the state it starts from, on the
    // resources it inherits and on whether its colour is painted: walked
    // once for each.
    fingerprint = fmt::format(
        "{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", key_of(*id), state.fill_set, state.fill.device,
        state.fill.icc_cmyk, state.stroke_set, state.stroke.device, state.stroke.icc_cmyk, state.render_mode,
        state.font ? static_cast<std::int64_t>(*state.font) : -1,
        state.overprint_fill + 2 * state.overprint_stroke, state.overprint_mode, colour_muted_ > 0,
        own != nullptr ? std::string() : fmt::format("{}", static_cast<const void*>(inherited.resources)));
    // An empty summary goes in before the walk and is replaced at the end. Meanwhile active_ turns
    // away a nested draw of the same stream, so the empty one isn't taken for a result.
    const auto [known, fresh] = walked_.try_emplace(fingerprint);
    if (!fresh) {
      // What it paints counts again where it is painted again.
      merge_summary(painted(), known->second);
      return;
    }
  }
  TransparencySummary mine = painted_by([&] {
    if (form) {
      // Done before decoding, because the group stands in the stream's dictionary and counts even
      // if the data can't be read.
      record_group(stream->dict, scope);
      if (has_transparency_group(document_, stream->dict)) painted().uses_transparency = true;
    }
    std::optional<pdf::ByteBuffer> data = decode(*stream);
    if (!data) return;
    // Entered only once decoding has succeeded. judge_unpainted_content passes over the streams
    // listed here, so an unread one must stay out.
    if (id != nullptr) out_.read_streams.insert(*id);
    // Stays in the set just while the content is walked. Without the erase afterwards, every later
    // draw of the stream would be taken for recursion and skipped.
    if (id != nullptr) active_.insert(*id);
    walk_data(*data, scope, std::move(state), depth);
    if (id != nullptr) active_.erase(*id);
  });
  if (id != nullptr) walked_[fingerprint] = std::move(mine);
}

// Walks the normal appearances of a page's annotations. They get no resources from the page, only
// their own, and start at depth 1 from a fresh state.
void Walker::walk_annotations(const content::PageEntry& page) {
  pdf::SharedObject ah;
  const pdf::CosObject* annots = detail::resolved_entry(document_, page.dictionary, "Annots", ah);
  if (annots == nullptr || annots->as_array() == nullptr) return;
  const Scope none{};
  for (const pdf::CosObject& e : *annots->as_array()) {
    pdf::SharedObject eh;
    const pdf::CosDictionary* annotation = resolved(document_, e, eh).dictionary_or_stream_dict();
    if (annotation == nullptr) continue;
    pdf::SharedObject aph;
    const pdf::CosDictionary* ap = detail::resolved_dict(document_, *annotation, "AP", aph);
    if (ap == nullptr || ap->get("N") == nullptr) continue;
    const pdf::CosObject& normal = *ap->get("N");
    pdf::SharedObject nh;
    const pdf::CosObject& n = resolved(document_, normal, nh);
    if (n.as_stream() != nullptr) {
      walk_stream(normal, none, PaintState{}, 1, true);
    } else if (const pdf::CosDictionary* states = n.as_dictionary()) {
      // N may map state names to streams, as for a check box. All of them are walked, not just the
      // one currently selected.
      for (const pdf::DictEntry& state : states->entries()) walk_stream(state.value, none, PaintState{}, 1, true);
    }
  }
}

// Surveys the pages in order and adds one transparency summary for each page it reaches. Fonts are
// handed over only at the end, because text on a later page can still add codes to a font first
// seen on an earlier one.
DrawnContent Walker::run() {
  for (const content::PageEntry& page : content::list_pages(document_)) {
    if (stopped()) break;
    pdf::SharedObject rh;
    const pdf::CosDictionary* resources = detail::resolved_dict(document_, page.dictionary, "Resources", rh);
    const Scope scope{resources, page.id};
    record_group(page.dictionary, scope);
    pdf::ByteBuffer joined;
    bool readable = true;
    const pdf::CosObject* contents = page.dictionary.get("Contents");
    std::vector<const pdf::CosObject*> parts;
    // Declared outside the block below because parts points at the elements of an array that this
    // holder may keep alive.
    pdf::SharedObject ch;
    if (contents != nullptr) {
      const pdf::CosObject& c = resolved(document_, *contents, ch);
      if (const pdf::CosArray* array = c.as_array()) {
        for (const pdf::CosObject& p : *array) parts.push_back(&p);
      } else {
        // The unresolved value is kept, so that its id can be entered in read_streams once it is
        // decoded.
        parts.push_back(contents);
      }
    }
    for (const pdf::CosObject* part : parts) {
      pdf::SharedObject ph;
      const pdf::CosStream* stream = resolved(document_, *part, ph).as_stream();
      if (stream == nullptr) continue;
      std::optional<pdf::ByteBuffer> data = decode(*stream);
      // A part that can't be decoded is left out and the others are still walked; decode has
      // already marked the result unreadable.
      if (!data) {
        readable = false;
        continue;
      }
      if (const pdf::CosObjectId* id = part->as_reference()) out_.read_streams.insert(*id);
      joined.insert(joined.end(), data->begin(), data->end());
      // The parts form one stream, so a q in one may be closed in the next. The line break keeps
      // tokens apart: a part ending in 1 and one starting with 0 would otherwise read as 10.
      joined.push_back('\n');
    }
    (void)readable;
    // The annotations are walked inside the same frame as the page's content, so their
    // transparency counts towards the page they stand on.
    out_.page_transparency.push_back(painted_by([&] {
      walk_data(joined, scope, PaintState{}, 0);
      walk_annotations(page);
    }));
  }
  for (FontRecord& record : fonts_) out_.fonts.push_back(std::move(record.use));
  return std::move(out_);
}

}  // namespace

bool ColourUse::any_uncovered(ColourFamily family) const {
  const auto& roles = uncovered[static_cast<std::size_t>(family)];
  return std::any_of(roles.begin(), roles.end(), [](bool b) { return b; });
}

// Each call builds a new walker, so budget, counts and remembered streams start afresh for every
// document.
DrawnContent survey_drawn_content(const pdf::CosDocument& document, const DrawnContentLimits& limits) {
  return Walker(document, limits).run();
}

// Completes the two syntax findings with content that no page draws. It changes nothing else in
// drawn, and relies on read_streams from the survey to avoid judging a stream twice. It returns
// early once both findings are made, as nothing is left to learn.
void judge_unpainted_content(const pdf::CosDocument& document, const ObjectList& objects, DrawnContent& drawn) {
  if (drawn.malformed_hex_string && drawn.inline_lzw) return;
  const std::set<pdf::CosObjectId> content_streams = collect_content_stream_ids(document, objects);
  // A budget of its own, so a survey that used up its allowance doesn't keep this pass from
  // running.
  pdf::DecodeBudget budget = pdf::new_decode_budget(limit_scan_budget, 0);
  for (const auto& [id, object] : objects) {
    if (budget.remaining == 0 || (drawn.malformed_hex_string && drawn.inline_lzw)) return;
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr || drawn.read_streams.contains(id)) continue;
    // Takes streams known to be content and also those whose dictionary merely looks like a
    // form's. Others, such as images or font files, must not be read as operators.
    if (!content_streams.contains(id) && !is_form_like_stream(stream->dict)) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
    // A stream that can't be decoded is passed over without marking the result unreadable.
    if (!decoded) continue;
    const std::span<const std::uint8_t> data(decoded->data);
    content::ContentLexer lexer = content::new_content_lexer(data, {});
    ContentSyntaxJudge syntax;
    // Only the lexer runs here. No state is kept and no resources are looked up, so nothing in
    // these streams counts as painted.
    while (true) {
      syntax.before(lexer);
      const std::optional<content::ContentOperation> op = content::read_content_operation(lexer);
      if (!op) break;
      syntax.after(lexer, *op, data, drawn);
    }
  }
}

// Finds the CMap that splits a composite font's text into codes: an identity CMap, a predefined
// one by name, or an embedded stream. It returns nullptr when there is no usable encoding, and
// show_text then marks the text as unread and, if rendered, as unmapped.
std::shared_ptr<const tovrin::cmap::CMap> font_encoding_cmap(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& font) {
  pdf::SharedObject holder;
  const pdf::CosObject* encoding = detail::resolved_entry(document, font, "Encoding", holder);
  if (encoding == nullptr) return nullptr;
  if (const pdf::CosName* name = encoding->as_name()) {
    if (name->bytes == "Identity-H") {
      return std::make_shared<const tovrin::cmap::CMap>(tovrin::cmap::identity_cmap(tovrin::cmap::WritingMode::Horizontal));
    }
    if (name->bytes == "Identity-V") {
      return std::make_shared<const tovrin::cmap::CMap>(tovrin::cmap::identity_cmap(tovrin::cmap::WritingMode::Vertical));
    }
    const tovrin::cmap::CMapName id = tovrin::cmap::predefined_cmap_id(std::string_view(name->bytes));
    if (!id.predefined()) return nullptr;
    return tovrin::cmap::predefined_cmap(id.index);
  }
  const pdf::CosStream* stream = encoding->as_stream();
  if (stream == nullptr) return nullptr;
  // Decoded under a fixed limit of its own instead of the walk's budget, so an oversized CMap is
  // given up alone and doesn't end the survey.
  auto decoded = pdf::decode_stream(pdf::resolved_filter_stream(document, *stream), cmap_decode_limit);
  if (!decoded) return nullptr;
  auto parsed = tovrin::cmap::parse_cmap(*decoded, tovrin::cmap::embedded_cmap_resolver());
  if (!parsed) return nullptr;
  return std::make_shared<const tovrin::cmap::CMap>(std::move(*parsed));
}

// Splits a string into codes and returns a CID for each, in order and with repeats. It only ever
// sets unmapped to true, so the caller has to start it at false.
std::vector<std::uint32_t> shown_cids(const tovrin::cmap::CMap& cmap, std::string_view bytes, bool& unmapped) {
  const tovrin::cmap::CMap* with_codespace = &cmap;
  // A CMap without code space ranges takes them from the nearest parent that has some. The counter
  // ends the search if the chain of parents runs in a circle.
  for (int up = 0; with_codespace != nullptr && with_codespace->codespace_ranges.empty() && up <= 16; ++up) {
    with_codespace = with_codespace->parent.get();
  }
  // Without a code space (Identity-H, say) every code has the length of the
  // CMap's CID ranges.
  std::uint8_t fixed_length = 2;
  if (with_codespace == nullptr) {
    for (const tovrin::cmap::CMap* c = &cmap; c != nullptr; c = c->parent.get()) {
      const auto it = std::find_if(std::begin(c->cid_ranges), std::end(c->cid_ranges),
                                   [](const auto& ranges) { return !ranges.empty(); });
      if (it != std::end(c->cid_ranges)) {
        // The slot at index i holds the ranges for codes of i + 1 bytes. If the first filled slot
        // is index 1, every code is two bytes long, which is also the length assumed when no
        // ranges are found at all.
        fixed_length = static_cast<std::uint8_t>(it - std::begin(c->cid_ranges) + 1);
        break;
      }
    }
  }
  std::uint8_t shortest = fixed_length;
  if (with_codespace != nullptr) {
    shortest = 4;
    // At least 1, whatever the ranges say: this is the step taken over unreadable bytes, and a
    // step of 0 would never leave them.
    for (const auto& r : with_codespace->codespace_ranges) shortest = std::min(shortest, std::max<std::uint8_t>(1, r.length));
  }
  std::vector<std::uint32_t> cids;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::optional<std::pair<std::uint32_t, std::uint8_t>> code;
    std::uint32_t value = 0;
    // Tries one byte first, then up to four, and takes the first length that fits. With two-byte
    // codes the bytes 00 41 fail at length 1 and match at length 2 as the value 65.
    for (std::uint8_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
      value = value << 8 | static_cast<std::uint8_t>(bytes[at + length - 1]);
      const bool matches =
          with_codespace == nullptr
              ? length == fixed_length
              : std::any_of(with_codespace->codespace_ranges.begin(), with_codespace->codespace_ranges.end(),
                            [&](const tovrin::cmap::CodespaceRange& r) { return r.contains(value, length); });
      if (matches) {
        code = {value, length};
        break;
      }
    }
    if (!code) {
      // Bytes that start no code (or a code cut short at the end): the
      // shortest code length is passed over.
      unmapped = true;
      // With two-byte codes and a string of five bytes, two codes are read and the last byte sets
      // unmapped. The position then moves to 6, past the end, and the loop finishes.
      at += shortest;
      continue;
    }
    const tovrin::cmap::CidLookup found = tovrin::cmap::cmap_lookup(cmap, code->first, code->second);
    // A well-formed code that the CMap gives no CID counts as CID 0 and doesn't set unmapped,
    // which is kept for bytes that form no code.
    cids.push_back(found.found ? found.cid : 0);
    at += code->second;
  }
  return cids;
}

}  // namespace varnosta::preflight
