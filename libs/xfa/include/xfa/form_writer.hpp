#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "xfa/form_keys.hpp"
#include "xfa/layout_state.hpp"
#include "xfa/page_item.hpp"
#include "xfa/xfa_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Writing a laid-out XFA form into the open document as static pages with
// AcroForm fields, optional content and the engine's bookkeeping.
namespace varnosta::xfa {

// A map that is walked in the order its keys were first inserted, so that
// two runs write the same bytes.
template <class V>
class InsertionMap {
 public:
  V& operator[](const std::string& key) {
    auto [it, added] = index_.try_emplace(key, entries_.size());
    if (added) entries_.emplace_back(key, V{});
    return entries_[it->second].second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const std::vector<std::pair<std::string, V>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, V>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

struct KeptSignature {
  pdf::CosObject value;                     // V as the old field stores it
  std::optional<pdf::CosObject> appearance; // its AP as stored
};

struct FieldGroup {
  pdf::CosObjectId parent;
  std::vector<pdf::CosObjectId> kids;
};

class TextFaces;

struct FormWriteContext {
  explicit FormWriteContext(pdf::CosDocument& doc) : document(doc) {}

  // The built-in faces embedded for text the standard fonts cannot draw.
  std::shared_ptr<const TextFaces> text_faces;

  std::vector<pdf::CosObjectId> top_level_fields;
  std::vector<std::string> warnings;
  std::array<std::optional<pdf::CosObjectId>, 2> relevance_ocgs;  // Screen, Print
  pdf::CosDocument& document;
  std::unordered_map<std::string, pdf::CosObjectId> images_by_digest;  // 32-byte SHA-256 keys
  InsertionMap<FieldGroup> radio_groups;
  std::unordered_map<std::string, std::string> radio_values;
  std::unordered_map<std::string, KeptSignature> kept_signatures;
  std::unordered_set<std::string> names_in_use;
  InsertionMap<FieldGroup> field_parents;
  std::uint64_t fields_written = 0;
  std::array<bool, 2> relevance_used{false, false};
};

struct WriteSummary {
  std::vector<std::string> warnings;
  std::uint64_t pages_written = 0;
  std::uint64_t fields_written = 0;
  bool usage_rights_removed = false;
};

// The text callers add to the warnings when usage rights were removed.
inline constexpr std::string_view usage_rights_removed_warning =
    "the form's usage rights were removed: laying it out voids them, and a form with void usage rights can "
    "open with every field locked";

// Removes each string equal to the one before it, keeping order.
void dedup_sorted_strings(std::vector<std::string>& strings);

// The optional content groups of an earlier layout (Screen, Print), found
// by their VNXfaRelevant mark among the first 10,000 OCGs.
std::array<std::optional<pdf::CosObjectId>, 2> find_relevance_ocgs(const pdf::CosDocument& document,
                                                                   const pdf::CosDictionary& catalog);

// Writes the form's pages under the document's pages root (which then holds
// only them), its fields, default resources, optional content and the
// VNXfaLayout record; takes the usage rights out. The document is changed
// in place and nothing is rolled back on failure: callers hand in a copy.
std::expected<WriteSummary, XfaError> write_form_pages(pdf::CosDocument& document, const LaidOutForm& form);

// The link annotation the next text run may still widen.
struct PendingLink {
  std::string target;
  pdf::CosObjectId id;
  std::array<double, 4> rect{};  // x0, y0, x1, y1 in PDF space
  double baseline = 0;           // top-down
};

// The state of writing one page.
struct PageWriter {
  pdf::CosObjectId page_id;
  std::string content;
  std::map<std::string, std::string> fonts;  // resource name -> base font, in byte order
  std::map<std::string, pdf::CosObjectId> embedded_fonts;  // resource name -> embedded face
  pdf::CosDictionary xobjects;
  pdf::CosDictionary properties;
  std::vector<pdf::CosObject> annots;
  std::optional<RelevanceKind> section;
  std::optional<std::array<double, 6>> group;  // the open rotated group's matrix
  std::optional<PendingLink> pending_link;
  std::size_t entry_index = 0;
};

// Writes one laid-out page as a new page object whose Parent is `parent`.
std::expected<pdf::CosObjectId, XfaError> write_form_page(FormWriteContext& ctx, const LaidOutPage& page,
                                                          pdf::CosObjectId parent);

// The matrix a, b, c, d, e, f turning a group about its anchor.
std::array<double, 6> rotated_group_matrix(const RotatedGroupRecord& group, double page_height);

// Item writers: they append to the page's content text.
void write_fill_rect(PageWriter& writer, double page_height, const FillRect& item);
void write_line(PageWriter& writer, double page_height, const Line& item);
void write_box(PageWriter& writer, double page_height, const RoundedBoxRecord& item);
// An image XObject for the picture (one per distinct picture bytes in the
// document) drawn into the item's box; a picture that cannot be used adds a
// warning and draws nothing.
void write_image_item(PageWriter& writer, FormWriteContext& ctx, double page_height, const Image& item);
// `view` is the kind of the view-limited item the run came in, if any.
std::expected<void, pdf::PdfError> write_text_run(PageWriter& writer, FormWriteContext& ctx, double page_height,
                                                  const TextRun& item, std::optional<RelevanceKind> view = {});
// A link annotation over the run's trimmed text, or a widening of the
// pending one; targets that are no web or mail address stay plain text.
std::expected<void, pdf::PdfError> write_text_link(PageWriter& writer, FormWriteContext& ctx, double page_height,
                                                   const TextRun& run, std::optional<RelevanceKind> view);
// Whether the line is the underline of the text run `next` (seen through a
// view-limited item), which the layout puts just before its run.
bool underlines_next_run(const Line& line, const PageItem* next);
// Opens a marked-content section for the kind, making its group once per
// document.
void open_view_section(PageWriter& writer, FormWriteContext& ctx, RelevanceKind kind);

// What the field half of a widget reports to the page writer.
struct FieldEntries {
  std::uint64_t field_flags = 0;
  bool own_field = true;                        // a top-level terminal field, written with T
  std::optional<std::string> parent_full_name;  // listed under this generated parent
};

// The field half of a widget by its kind: type, flags, values, options,
// states, actions, radio parents and the parents of signature fields.
std::expected<FieldEntries, pdf::PdfError> write_field_entries(FormWriteContext& ctx, const WidgetRecord& widget,
                                                               pdf::CosDictionary& field, pdf::CosDictionary& mk);
// One widget annotation merged with its field, registered in the context.
std::expected<void, pdf::PdfError> write_widget_annotation(PageWriter& writer, FormWriteContext& ctx,
                                                           double page_height, const WidgetRecord& widget);

// A text string, or for a multi-select list its non-empty lines (one line:
// a text string; otherwise an array).
pdf::CosObject choice_value_object(bool multi_select, std::string_view text);
pdf::CosObject javascript_action(std::string_view script);
// An appearance state name: trimmed, delimiters, white space and controls
// as "_"; empty or "Off" gives "Yes".
std::string state_name_from_value(std::string_view value);
// A reference to a new empty form XObject of w x h.
pdf::CosObject empty_appearance_xobject(pdf::CosDocument& document, double w, double h);
// A JavaScript string literal in double quotes.
std::string quote_js_string(std::string_view text);
// Whether a trimmed target may become a live link: http and https with a
// host, mailto with an address; at most 2048 characters, no controls.
bool is_usable_link_target(std::string_view target);
// The text without Unicode white space at either end.
std::string trim_unicode_white_space(std::string_view text);

// The warning about characters the standard fonts cannot draw, for the
// first such character.
std::string undrawable_char_warning(char32_t c);

}  // namespace varnosta::xfa
