#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/images.hpp"
#include "edit/page_text.hpp"
#include "edit/text_interpreter.hpp"
#include "edit/text_model.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The text and image records that page object extraction collects for the
// office exports: the page's text and images, and those inside the Form
// XObjects it draws, entered recursively under nesting, count and decoding
// limits. Text hidden by a clip is left out, and text of different content
// streams (a form instance counts as a stream of its own) never merges.
namespace varnosta::edit {

// Forms are entered while at most this many enclose them...
inline constexpr std::size_t extraction_form_depth_limit = 49;
// ...and at most this many are opened in one extraction.
inline constexpr std::uint64_t extraction_form_limit = 50000;

// What one page's extraction and every form entered from it share.
struct ExtractionContext {
  explicit ExtractionContext(const pdf::CosDocument& from, pdf::DecodeBudget& decode_budget)
      : document(from), budget(decode_budget) {}
  const pdf::CosDocument& document;
  std::vector<TextLine> records;
  std::vector<pdf::CosObjectId> form_stack;
  pdf::DecodeBudget& budget;
  std::uint64_t forms_opened = 0;
  // Some form was not entered for a limit, so text or images may be missing.
  bool limit_reached = false;
  // Some form's content did not decode to its end: what it held past the
  // damage is missing.
  bool damaged_form = false;
  // The next form instance's number (saturating), which stands for the
  // content stream of everything the instance draws.
  std::uint64_t form_counter = 0;
  // What is left of the text budget, handed from one form to the next.
  std::uint64_t text_budget = default_text_budget;
  // What a viewer shows, for callers that keep only that: `visible_part`
  // cuts a run to its glyphs that show (off the page, in optional content
  // that is off) given the resources it was drawn with, and answers false
  // when none does; `leave_out_form` tells the forms that show nothing. Runs
  // carry their glyphs' extents when `visible_part` is set. Empty keeps
  // everything.
  std::function<bool(TextRun& run, const pdf::CosDictionary& resources)> visible_part;
  std::function<bool(const pdf::CosDictionary& form)> leave_out_form;
  // Where set, the fonts read are kept there for the document's next pages.
  DocumentFontCache* document_fonts = nullptr;
};

// The content stream (or form instance) an operation of a level lies in.
using ContentPartOf = std::function<std::uint64_t(std::uint64_t operation)>;

// One content stream's text records appended to the context, with the forms
// it draws entered; `anchor` is the last run placed, shared with the forms.
std::expected<void, EditError> extract_form_xobject_objects(ExtractionContext& context,
                                                            std::span<const content::ContentOperation> operations,
                                                            const pdf::CosDictionary& resources,
                                                            TextInterpreterState& state,
                                                            std::optional<LineAnchor>& anchor,
                                                            const ContentPartOf& part_of);

// A form opened for entering.
struct OpenedForm {
  pdf::ByteBuffer content;
  std::optional<Polygon> clip;  // the BBox in page space, when usable
  content::Matrix matrix;       // form space to page
  pdf::SharedObject form;
  pdf::SharedObject resources;  // the indirect Resources, when there is one
  pdf::CosObjectId id;
};

// The named XObject opened when it is an indirectly stored Form that may be
// entered: not drawing itself, within the limits (a limit sets the
// context's flag) and, when its stream does not decode, with what decoded.
std::optional<OpenedForm> read_form_bbox_matrix(ExtractionContext& context, const pdf::CosDictionary& resources,
                                                std::string_view name, const content::Matrix& placement);
// The form stream `id` opened the same way; an annotation's appearance may
// lack the Form subtype, which `form_subtype` then does not ask for.
std::optional<OpenedForm> open_form_stream(ExtractionContext& context, const pdf::CosObjectId& id,
                                           const content::Matrix& placement, bool form_subtype);

// The text an annotation's appearance stream draws, placed on the page by
// `placement` (after the stream's own Matrix), appended as a form instance
// of its own; the stream's Resources serve it, and nothing else.
std::expected<void, EditError> extract_appearance_text(ExtractionContext& context, const pdf::CosObjectId& appearance,
                                                       const content::Matrix& placement,
                                                       std::optional<LineAnchor>& anchor);

// The resources inside a form: its indirect Resources, else its own
// Resources entry, else the parent's.
const pdf::CosDictionary& form_resources(const OpenedForm& form, const pdf::CosDictionary& parent);

// Exactly six finite numbers, read up to the first element that is not one.
std::optional<content::Matrix> read_matrix_array(const pdf::CosObject* value);
// Exactly four numbers and nothing else.
std::optional<Box> read_bbox_array(const pdf::CosObject* value);

// Whether the box overlaps the polygon, by separating axes; shapes that only
// touch are apart.
bool box_overlaps_polygon(const Box& box, std::span<const Point> polygon);

// The images one level draws appended to `out`, the forms it draws entered;
// every image found inside a form is tied to the stream of the page-level
// Do that drew the outermost form. With `inline_images` the images written
// inline in the content (BI … EI) are listed too, each with its stream, and
// each image gets the fill colour in force, the content beginning with
// `fill` (a form the colour its Do was drawn in).
inline constexpr std::size_t extraction_image_limit = 100000;
std::expected<void, EditError> collect_page_images(ExtractionContext& context,
                                                   std::span<const content::ContentOperation> operations,
                                                   const pdf::CosDictionary& resources, ClipTracker& walk,
                                                   const ContentPartOf& stream_of,
                                                   std::vector<ImagePlacement>& out, bool inline_images = false,
                                                   const std::array<double, 3>& fill = {0, 0, 0});

// One page's records: its text (visual-order text put back in logical
// order, blank records dropped; not yet grouped into lines), its images,
// and whether a limit left something out.
struct PageObjectRecords {
  std::vector<TextLine> text;
  std::vector<ImagePlacement> images;
  bool limit_reached = false;
};
std::expected<PageObjectRecords, EditError> extract_page_records(const pdf::CosDocument& document,
                                                                 std::uint64_t page_index);

}  // namespace varnosta::edit
