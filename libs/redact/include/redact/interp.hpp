#pragma once

// The content walk of redaction and sanitising: it follows one content (a
// page's streams or a form's stream) far enough to know where everything is
// drawn and removes what lies under the marked areas, or what nobody can
// see. Forms are copied rather than changed; partly covered images are
// drawn through a new cleared image.
#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/object.hpp"
#include "redact/cleanup.hpp"
#include "redact/parsed_contents.hpp"
#include "redact/redaction_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string_view>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

namespace varnosta::redact {

using content::Matrix;
using content::Rect;

struct RemovalStatistics {
  std::uint64_t glyphs_removed = 0;
  std::uint64_t images_removed = 0;
  // Of those, the images partly outside the marks that this build could not
  // decode, removed whole.
  std::uint64_t images_removed_undecodable = 0;
  // And those read whole whose transparency lies in their JPEG 2000 data,
  // which cannot be written back with the cleared samples.
  std::uint64_t images_removed_transparency_in_data = 0;
  std::uint64_t images_redrawn = 0;
  std::uint64_t paths_removed = 0;
  std::uint64_t forms_copied = 0;
  std::uint64_t forms_removed_uninspected = 0;
  std::uint64_t marked_content_texts_cleared = 0;
  friend bool operator==(const RemovalStatistics&, const RemovalStatistics&) = default;
};

using SharedFont = std::shared_ptr<const fonts::PdfFont>;
using FontCache = std::map<std::string, SharedFont, std::less<>>;
using ObjectIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

// A font dictionary read once for a whole operation, by the object that
// holds it. The object is kept beside what was read from it: a font that a
// pass replaced in the document is read again.
// Where the glyphs of a Type 3 font paint, in text space per unit of font
// size from the glyph's origin: the boxes of the pieces by code, judged
// beside the advance box, and one box around them all.
struct Type3Paint {
  std::unordered_map<std::uint32_t, std::vector<Rect>> pieces;
  Rect reach;
  // The font has no resources of its own and its glyphs draw XObjects or
  // show text: the names are those of the content that shows the glyphs,
  // read for each.
  bool inherits_resources = false;
  // The procedures that show text themselves (in fonts of the Type 3
  // font's own resources), by code, decoded; the font's matrix and
  // resources they are read with. A listing of the glyphs shown reads their
  // text where the glyph is shown. A font without resources reads them
  // with those of the content that shows it.
  std::unordered_map<std::uint32_t, std::shared_ptr<const pdf::ByteBuffer>> text_procedures;
  Matrix font_matrix;
  pdf::CosDictionary resources;
};
using SharedType3Paint = std::shared_ptr<const Type3Paint>;

// A vertical font's metrics, in thousandths of text space: for each CID the
// vertical advance w1 and the position vector (vx, vy) that takes the
// glyph's horizontal origin to its vertical one, from W2; DW2 for the CIDs
// W2 leaves out, their vx half their horizontal width.
struct VerticalMetrics {
  struct Entry {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    double w1 = 0;
    double vx = 0;
    double vy = 0;
  };
  double w1 = -1000;
  double vy = 880;
  std::vector<Entry> entries;  // ascending by first
  // For each entry, the largest last of the entries up to it.
  std::vector<std::uint32_t> reach;
};
using SharedVerticalMetrics = std::shared_ptr<const VerticalMetrics>;
// A Type0 font's vertical metrics; the defaults of the standard where DW2
// or W2 is missing or can't be read.
VerticalMetrics read_vertical_metrics(const pdf::CosDocument& document,
                                      const pdf::CosDictionary& font);
// Where a glyph of CID `cid` and horizontal width `w0` (text space per unit
// of font size) stands in vertical writing, in the same units: its advance
// down the column and the shift of its horizontal origin from the current
// point.
struct VerticalPlace {
  double advance = -1;
  double shift_x = 0;
  double shift_y = 0;
};
VerticalPlace vertical_place(const VerticalMetrics& metrics, std::uint32_t cid, double w0);

struct ObjectFont {
  pdf::SharedObject object;
  SharedFont font;
  SharedType3Paint type3_paint;
  SharedVerticalMetrics vertical_metrics;
  bool vertical = false;
  // Vertical text whose glyphs the walk can place one by one: an Identity-V
  // font whose vertical metrics read in full.
  bool vertical_measured = false;
  double vertical_reach = 1;
  bool type3_without_resources = false;
  bool type3 = false;
};
struct ObjectFontCache {
  std::unordered_map<pdf::CosObjectId, ObjectFont, pdf::CosObjectIdHash> objects;
  SharedFont helvetica;  // the font of text shown before any Tf
};

// The end point of the last collected glyph and its size, in page space.
struct Pen {
  double x = 0;
  double y = 0;
  double size = 0;
};

inline constexpr std::uint64_t redacted_word_budget = 16777216;
inline constexpr std::uint64_t max_page_words = 100000;
inline constexpr std::uint64_t max_word_bytes = 65536;
inline constexpr std::uint64_t max_form_depth = 50;
// How deep the listing follows Type 3 glyphs shown inside the procedures of
// other Type 3 glyphs, and how many such procedures it reads for a page.
inline constexpr std::uint32_t max_type3_procedure_depth = 8;
inline constexpr std::uint64_t max_type3_procedure_readings = 256;

// The context of one page's walk.
struct ShownGlyph;

// A content stream stored unfiltered for now: `object` is the stored
// stream, `dictionary` the one it takes once compressed with Flate.
struct DeferredStream {
  pdf::CosObjectId id;
  pdf::SharedObject object;
  pdf::CosDictionary dictionary;
};
// Stores `data` as a new stream object that will take `dictionary` (less
// Length) once compressed: compressed now when `pending` is null, else
// unfiltered and listed in `pending`.
pdf::CosObjectId add_content_stream(pdf::CosDocument& document, pdf::CosDictionary dictionary,
                                    std::span<const std::uint8_t> data, std::vector<DeferredStream>* pending);
// Compresses the listed streams with Flate, several at once, and stores
// each in place of its unfiltered form (a stream replaced since is left
// as it now stands). The result is the one compressing each at once gives.
std::expected<void, pdf::PdfError> compress_deferred_streams(pdf::CosDocument& document,
                                                             std::vector<DeferredStream> pending);

// The same, compressed on threads of its own from now on while the caller
// goes on changing the document, and stored by store(): a stored object is
// never changed in place, so a listed stream that still stands then has the
// bytes the threads compressed. Dropped unstored, it waits for its threads
// and stores nothing.
class StreamCompression {
 public:
  explicit StreamCompression(std::vector<DeferredStream> pending);
  ~StreamCompression();
  StreamCompression(const StreamCompression&) = delete;
  StreamCompression& operator=(const StreamCompression&) = delete;

  // What compress_deferred_streams(document, pending) does now. Once.
  std::expected<void, pdf::PdfError> store(pdf::CosDocument& document);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What a sanitising walk paints, in the order painted, for telling the text
// that something painted later covers or that is white on nothing: glyphs
// (by their order on the page), opaque covers (a filled rectangle, an opaque
// picture, each square to the page) and every other paint.
struct PaintRecord {
  enum class Kind : std::uint8_t { Glyph, Cover, Paint };
  Kind kind = Kind::Paint;
  Rect box;
  // A glyph: drawn in white, filled alone, with nothing seen through; other
  // paints: painted in white alone.
  bool white = false;
  bool paints = true;  // a glyph that shows ink (not in an invisible mode)
  bool hidden = false;  // a glyph the walk takes for hidden on other grounds
  std::uint64_t glyph = 0;
};

struct RemovalContext {
  std::optional<Rect> visible_area;
  std::vector<Rect> areas;
  RemovalStatistics* statistics = nullptr;  // the caller's record
  pdf::ImageDecodeBudget* content_budget = nullptr;  // shared by the operation
  ObjectIdSet hidden_groups;
  ObjectIdSet kept_hidden_groups;
  std::unordered_map<pdf::CosObjectId, bool, pdf::CosObjectIdHash> optional_content_cache;
  FontCache font_cache;
  // Fonts held by indirect objects: a walk of its own unless the caller
  // hands the same cache to the walks of several pages.
  std::shared_ptr<ObjectFontCache> object_fonts = std::make_shared<ObjectFontCache>();
  SharedFont default_font;  // Helvetica, made once per context
  pdf::DecodeBudget decode_budget;
  std::vector<std::string> names_handed_out;
  std::uint64_t hidden_count = 0;
  std::uint64_t form_depth = 0;
  // Given, the walk of the page's own content leaves in `content_names` the
  // key of its bytes in this set and the names its operations use (none
  // where it read them only in part), as the walks of the clean-up passes
  // would read them from the same bytes.
  const ContentUsages* content_keys = nullptr;
  std::optional<std::pair<ContentUsages::Key, std::optional<ResourceUsage>>> content_names;
  // Given, the walk of the page's own content takes its operations from
  // here, where other walks of the operation leave theirs.
  std::shared_ptr<ParsedContents> parsed_contents;
  bool count_only = false;
  bool hidden_layers = false;
  bool text_incomplete = false;
  bool removed_several_character_glyph = false;
  // Text collection.
  std::optional<Pen> pen;
  std::string current_word;
  std::vector<std::string> redacted_words;
  std::uint64_t word_budget = redacted_word_budget;
  // Listing: every glyph shown, whatever the walk does with it, up to the
  // limit (past it the sink is full and takes no more).
  std::vector<ShownGlyph>* glyph_sink = nullptr;
  std::uint64_t glyph_limit = 0;
  std::uint64_t glyph_runs = 0;
  bool glyph_sink_full = false;
  // Where the operation being walked starts: in the page's joined content,
  // then in the content of each form or group entered down to it.
  std::vector<std::uint64_t> glyph_place;
  // A form or group the listing had to leave unread: its glyphs are missing.
  bool glyph_forms_unread = false;
  // The listing reads the glyphs inside a Type 3 glyph's procedure, and
  // those of the Type 3 glyphs that procedure shows, down to
  // max_type3_procedure_depth; `type3_readings_left` procedures in all, so
  // that fonts showing each other's glyphs cannot multiply the work. A
  // procedure left unread leaves the listing short.
  std::uint32_t type3_procedure_depth = 0;
  std::uint64_t type3_readings_left = max_type3_procedure_readings;
  // Sanitising: every glyph walked gets the next number; a first reading of
  // the content fills the paint records, from which the glyphs that are
  // covered or white on nothing are told, with their boxes, for the walk that
  // removes them (a glyph whose box differs from the one recorded stays).
  std::uint64_t glyph_ordinal = 0;
  std::vector<PaintRecord>* paint_sink = nullptr;
  std::uint64_t paint_limit = 0;
  bool paint_sink_full = false;
  std::unordered_map<std::uint64_t, Rect> unseen_glyphs;
  // Inside a soft mask's group: what it draws shapes the mask, it is not seen.
  std::uint64_t mask_depth = 0;
  // When set, a page rewrite stores its new content streams unfiltered and
  // lists them here; the caller compresses them all at the end, on several
  // threads (compress_deferred_streams).
  std::vector<DeferredStream>* deferred_streams = nullptr;
};

RemovalContext new_removal_context(std::vector<Rect> areas, bool count_only,
                                   RemovalStatistics& statistics, pdf::DecodeBudget decode_budget,
                                   pdf::ImageDecodeBudget& content_budget);
// Hands the decode budget back.
pdf::DecodeBudget finish_removal_context(RemovalContext& context);
// Ends the current removed word.
void end_redacted_word(RemovalContext& context);

struct FormCopy {
  std::set<std::uint64_t> changed_ids;
  pdf::CosObjectId form;
  pdf::CosObjectId copy;
  std::set<std::uint64_t> ids_without_marks;
};

struct WalkResult {
  // Per content part: its new bytes, or none when unchanged.
  std::vector<std::optional<pdf::ByteBuffer>> parts;
  std::vector<std::pair<std::string, pdf::CosObjectId>> added_xobjects;
  // Graphics states added for soft masks whose groups were cut.
  std::vector<std::pair<std::string, pdf::CosObjectId>> added_ext_gstates;
  std::vector<std::string> replaced_ext_gstates;  // their old names, perhaps no longer used
  std::vector<std::string> removed_xobject_names;
  std::vector<pdf::CosObjectId> removed_xobject_ids;
  std::vector<std::string> selected_pattern_names;
  std::vector<std::string> painted_pattern_names;
  std::vector<pdf::CosObject> removed_property_lists;
  std::vector<FormCopy> form_copies;
  std::optional<RedactionError> status;
  std::uint64_t found_count = 0;
  bool type3_pattern = false;
  bool vertical_text = false;
  bool parser_skipped = false;
  bool parser_uncertain = false;
};

struct RedactGState {
  std::optional<std::string> fill_pattern;
  std::optional<std::string> stroke_pattern;
  SharedFont font;
  Matrix matrix;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  std::int64_t render_mode = 0;
  double horizontal_scaling = 1;
  double leading = 0;
  double rise = 0;
  double line_width = 1;
  double miter_limit = 10;
  std::int64_t line_join = 0;
  std::int64_t line_cap = 0;
  bool vertical_font = false;
  SharedVerticalMetrics vertical_metrics;  // set with vertical_font
  // For a vertical font: the largest vertical advance or position vector
  // component its metrics give, in units of the font size (at least 1).
  double vertical_reach = 1;
  bool vertical_measured = false;
  bool type3_without_resources = false;
  // The page-space box around the clip the content has set, when it set
  // one: nothing outside it shows.
  std::optional<Rect> clip_box;
  bool type3_font = false;
  SharedType3Paint type3_paint;
  // The font was set by a graphics state's Font entry, not by Tf.
  bool font_from_state = false;
  // The fill colour as RGB: device colours as given, black for others.
  std::array<double, 3> fill_rgb{0, 0, 0};
  // The fill colour is white in a device colour space (0 gray, 1 RGB,
  // 2 CMYK, 3 anything else), and what lets the backdrop through: fill
  // alpha, blend mode, soft mask.
  bool fill_white = false;
  std::uint8_t fill_space = 0;
  double fill_alpha = 1;
  bool blend_normal = true;
  bool soft_mask = false;
};

RedactGState initial_redact_gstate();

// The glyphs of the records that a later cover holds whole or that are
// white with nothing painted under them, by their numbers, with their
// boxes. Past `work` comparisons none are told.
std::unordered_map<std::uint64_t, Rect> glyphs_nobody_sees(const std::vector<PaintRecord>& records,
                                                           std::uint64_t work);

// Walks a page's content (its streams' decoded bytes in order) from the
// identity matrix. Changes to the document are new objects only.
WalkResult walk_page_content(pdf::CosDocument& document, RemovalContext& context,
                             const std::vector<pdf::ByteBuffer>& parts,
                             const pdf::CosDictionary& resources);
WalkResult walk_content_for_removal(pdf::CosDocument& document, RemovalContext& context,
                                    const std::vector<pdf::ByteBuffer>& parts,
                                    const pdf::CosDictionary& resources, RedactGState state);

// The operations of the content and of every form it draws, directly or
// through such forms, that has no resources of its own.
std::expected<std::vector<content::ContentOperation>, RedactionError>
read_content_with_inherited_forms(const pdf::CosDocument& document, pdf::DecodeBudget& budget,
                                  const pdf::CosDictionary& resources,
                                  const std::vector<pdf::ByteBuffer>& parts);
// Remove unused Properties (giving back their values) and XObject entries.
std::expected<std::vector<pdf::CosObject>, RedactionError> prune_unused_properties(
    const pdf::CosDocument& document, pdf::DecodeBudget& budget, pdf::CosDictionary& resources,
    const std::vector<pdf::ByteBuffer>& parts);
// Drops the graphics states named in `candidates` that the content (and
// the forms that inherit these resources) no longer sets.
std::expected<void, RedactionError> remove_unused_ext_gstates(const pdf::CosDocument& document,
                                                             pdf::DecodeBudget& budget, pdf::CosDictionary& resources,
                                                             const std::vector<std::string>& candidates,
                                                             const std::vector<pdf::ByteBuffer>& parts);
std::expected<void, RedactionError> prune_unused_xobjects(const pdf::CosDocument& document,
                                                          pdf::DecodeBudget& budget,
                                                          pdf::CosDictionary& resources,
                                                          const std::vector<pdf::ByteBuffer>& parts);

// Removes from the resources' Font entry every Type 3 font that nothing
// drawn with these resources (the content, the forms and soft masks it
// reaches without resources of their own, the page's appearance streams
// without resources) still uses.
std::expected<void, RedactionError> prune_page_type3_fonts(const pdf::CosDocument& document,
                                                           pdf::DecodeBudget& budget,
                                                           pdf::CosDictionary& resources,
                                                           const std::vector<pdf::ByteBuffer>& content,
                                                           const pdf::CosDictionary* page);
bool is_type3_font(const pdf::CosDocument& document, const pdf::CosObject& font);
// A Type 3 font's glyph procedures read for where they paint: the box of
// each painted path, picture or form, wherever it lies; the d1 box where it
// reaches beyond the advance box by more than a quarter of the font size.
// Nothing when no glyph paints anything. A painting the reading cannot
// bound (a shading, text, a procedure it cannot decode) counts the font's
// box as the d1 box does; without one the glyph is judged by its advance
// box alone. A font without resources of its own names those of
// `using_resources`, the content that shows its glyphs.
SharedType3Paint type3_paint_away(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                                  const fonts::PdfFont& measured,
                                  const pdf::CosDictionary* using_resources = nullptr);

// Geometry helpers.
bool rects_overlap(const Rect& a, const Rect& b);
// The smallest rectangle holding both.
Rect joined_rects(const Rect& a, const Rect& b);
bool rect_within_any_area(const Rect& r, const std::vector<Rect>& areas);
std::optional<Rect> read_normalized_rect(const pdf::CosDocument& document,
                                         const pdf::CosObject* value);
// None: invalid; the identity for a missing or null Matrix.
std::optional<Matrix> read_form_matrix(const pdf::CosDocument& document,
                                       const pdf::CosDictionary& form);
bool is_vertical_font(const pdf::CosDocument& document, const pdf::CosDictionary& font);
// A vertical font whose every glyph's place down the column the walk can
// tell: its codes are its CIDs (Identity-V) and its vertical metrics read
// in full, as read_vertical_metrics reads them.
bool vertical_font_measured(const pdf::CosDocument& document, const pdf::CosDictionary& font);
// The largest magnitude among a Type0 font's vertical metrics (DW2 and W2
// of its descendant), divided by 1000, and never below 1; unreadable
// metrics give a reach so large that every mark is within it.
double vertical_metric_reach(const pdf::CosDocument& document, const pdf::CosDictionary& font);
// The text removal rounds the gap of a removed run to a step, so that the
// exact widths of the removed glyphs (and the adjustments between them)
// cannot be read back: the step, in thousandths of the font size, is what
// removed_gap_shift points allow at the glyphs' width on the page, between 1
// and removed_gap_step. Each gap is rounded to the nearest step counting
// what the earlier gaps of the line already moved it, so the rest of the
// line stands within half a step of where it stood, however many cuts it
// has.
inline constexpr double removed_gap_step = 50;
inline constexpr double removed_gap_shift = 0.25;
double removed_gap_rounding(double page_size);
bool is_type3_without_resources(const pdf::CosDocument& document, const pdf::CosDictionary& font);

// Images under marks.
struct ImageUnchanged {};
struct ImageNotClearable {
  // The samples were read, but the transparency that the JPEG 2000 data
  // carries could not go back with them.
  bool transparency_in_data = false;
};
// The cleared image, and the masks (under their keys, "SMask" or "Mask")
// that were cleared with it; masks left out were not touched.
struct ClearedImage {
  pdf::CosStream image;
  std::vector<std::pair<std::string, pdf::CosStream>> masks;
};
using ImageClearResult = std::variant<ImageUnchanged, ImageNotClearable, ClearedImage>;
ImageClearResult clear_image_under_marks(const pdf::CosDocument& document,
                                         const pdf::CosStream& image, const Matrix& matrix,
                                         const std::vector<Rect>& areas,
                                         pdf::ImageDecodeBudget& content_budget);
pdf::CosStream reencode_cleared_image(pdf::CosDictionary dict,
                                      std::span<const std::uint8_t> samples, std::uint64_t width,
                                      std::uint64_t height, bool bilevel, bool from_jbig2);
std::uint64_t written_stream_size(const pdf::CosStream& stream);
bool is_generic_stream_filter(std::string_view name);
std::optional<std::uint32_t> image_color_components(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& image);

// Optional content. Whether a membership (a group or a membership
// dictionary) hides what it marks while `hidden_groups` are off; one that
// shows it while naming groups that are off adds them to `kept_groups`.
bool optional_content_membership_hides(const pdf::CosDocument& document, const ObjectIdSet& hidden_groups,
                                       const pdf::CosObject& membership, ObjectIdSet& kept_groups);
// The groups that are off which a membership names (all of them when its
// expression cannot be read), added to `kept_groups`.
void keep_named_hidden_groups(const pdf::CosDocument& document, const ObjectIdSet& hidden_groups,
                              const pdf::CosObject& membership, ObjectIdSet& kept_groups);
bool is_optional_content_hidden(RemovalContext& context, const pdf::CosDocument& document,
                                const pdf::CosObject& membership);

// Marked content: the identifiers whose content changed or vanished, and
// those left without anything that marks the page.
struct MarkedContentChanges {
  std::set<std::uint64_t> changed;
  std::set<std::uint64_t> without_marks;
};
MarkedContentChanges compare_marked_content(const pdf::CosDocument& document,
                                            const pdf::CosDictionary& resources,
                                            std::span<const std::uint8_t> before,
                                            std::span<const std::uint8_t> after);

}  // namespace varnosta::redact
