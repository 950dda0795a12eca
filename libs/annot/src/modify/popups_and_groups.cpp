/*
 * Places or creates the pop-up window of a comment, and builds the pair of annotations that stands
 * for replacing text. Both work by first writing an object, then linking it by id through
 * change_stored_comment, which edits the stored dictionary. set_popup_rect reuses the comment's
 * pop-up if there is one and otherwise makes one and lists it on the page. replace_text_annotation
 * creates a strike-out and a caret, then groups the strike-out under the caret.
 */
#include "annot/comment_edits.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/create.hpp"
#include "annot/info.hpp"
#include "annot/page_comments.hpp"
#include "pdf/text_string.hpp"
#include "stored_comment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

// Rejects NaN, infinities and magnitudes of 10000000 or more, so that sums and differences of
// accepted coordinates stay finite.
bool valid(double v) { return std::isfinite(v) && std::abs(v) < 10000000.0; }

// 200 by 120 to the right of the comment, its top at the top of Rect as
// stored.
Rect default_popup_rect(const pdf::CosDocument& document, const pdf::CosDictionary& comment) {
  // A Rect of [100 500 150 520] gives {160, 400, 360, 520}. A Rect that is missing, has other than
  // four entries or holds an unusable number falls through to the fixed rectangle at the origin.
  const pdf::CosObject* entry = comment.get("Rect");
  if (entry != nullptr) {
    pdf::SharedObject holder;
    const pdf::CosArray* items = followed_object(document, *entry, holder).as_array();
    if (items != nullptr && items->size() == 4) {
      const auto numbers = read_resolved_numbers(document, *items);
      if (numbers && std::all_of(numbers->begin(), numbers->end(), valid)) {
        const double x1 = (*numbers)[2];
        const double y1 = (*numbers)[3];
        return {x1 + 10, y1 - 120, x1 + 210, y1};
      }
    }
  }
  return {0, 0, 200, 120};
}

}  // namespace

std::expected<void, AnnotationError> set_popup_rect(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::uint64_t annotation_index, const std::optional<Rect>& rect,
                                                    std::uint32_t open) {
  const auto found = find_comment_to_change(document, page_index, annotation_index);
  if (!found) return std::unexpected(found.error());
  const pdf::CosObjectId id = found->comment;
  // A copy from before any change. It serves for the tests below and is never written back, which
  // would drop the Popup link set further down.
  const pdf::CosDictionary loaded = load_annotation_dict(document, id.number, id.generation);
  const std::string subtype(pdf::dict_get_name(loaded, "Subtype").value_or(""));
  // Replies (those with IRT) are refused along with FreeText and the kinds
  // classify_annotation_kind recognises. The check comes before any write, so a refusal leaves the
  // document as it was.
  if (subtype == "FreeText" || classify_annotation_kind(document, loaded) || loaded.get("IRT") != nullptr) {
    return std::unexpected(AnnotationError::with_message(fmt::format("{} comments have no pop-up of their own", subtype)));
  }
  std::optional<Rect> wanted;
  if (rect) {
    // Corners may come in any order: {300, 200, 100, 50} becomes {100, 50, 300, 200}.
    const Rect n{std::fmin((*rect)[0], (*rect)[2]), std::fmin((*rect)[1], (*rect)[3]),
                 std::fmax((*rect)[0], (*rect)[2]), std::fmax((*rect)[1], (*rect)[3])};
    // fmin and fmax ignore a single NaN, so x values of NaN and 5 both turn into 5 and pass
    // valid(); the width of 0 then fails the size test. Each side must be at least 1.
    if (!std::all_of(n.begin(), n.end(), valid) || !(n[2] - n[0] >= 1) || !(n[3] - n[1] >= 1)) {
      return std::unexpected(AnnotationError::with_message("invalid pop-up rectangle"));
    }
    wanted = n;
  }
  const Rect fallback = default_popup_rect(document, loaded);
  if (const auto own = find_popup(document, id, loaded)) {
    std::optional<Rect> write = wanted;
    // With no rectangle asked for, the fallback is written only if no state can be read for the
    // existing pop-up; otherwise its Rect is left alone.
    if (!write && !read_popup_state(document, id, loaded)) write = fallback;
    auto written = change_stored_comment(document, *own, [&](pdf::CosDictionary& dict) {
      if (write) pdf::dict_set(dict, "Rect", pdf::CosObject::array(reals_array(*write)));
      // The keep value leaves Open untouched; of the others, 1 opens and the rest close.
      if (open != popup_keep_open_state) pdf::dict_set(dict, "Open", pdf::CosObject::boolean(open == 1));
    });
    if (!written) return written;
  } else {
    pdf::CosDictionary popup;
    pdf::dict_set(popup, "Type", pdf::CosObject::name("Annot"));
    pdf::dict_set(popup, "Subtype", pdf::CosObject::name("Popup"));
    pdf::dict_set(popup, "Rect", pdf::CosObject::array(reals_array(wanted.value_or(fallback))));
    pdf::dict_set(popup, "Parent", pdf::CosObject::reference(id.number, id.generation));
    // A new pop-up has no earlier state to keep, so the lowest bit of `open` decides: 0 is closed,
    // 1 is open.
    pdf::dict_set(popup, "Open", pdf::CosObject::boolean((open & 1) != 0));
    pdf::dict_set(popup, "F", pdf::CosObject::integer(28));
    // Added first, because the comment's Popup entry and the page's list both need the new id.
    // Parent above and Popup below tie the two together in both directions.
    const pdf::CosObjectId made = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(popup)));
    auto linked = change_stored_comment(document, id, [&](pdf::CosDictionary& dict) {
      pdf::dict_set(dict, "Popup", pdf::CosObject::reference(made.number, made.generation));
    });
    if (!linked) return linked;
    std::vector<pdf::CosObject> entries = page_annotation_refs(document, found->page);
    entries.push_back(pdf::CosObject::reference(made.number, made.generation));
    if (auto stored = write_page_annots(document, found->page, std::move(entries)); !stored) return stored;
  }
  // The comment's own Open follows the pop-up only for Text comments or where the key already
  // exists, so other comments do not gain one.
  if (open != popup_keep_open_state && (subtype == "Text" || loaded.get("Open") != nullptr)) {
    return change_stored_comment(document, id, [&](pdf::CosDictionary& dict) {
      pdf::dict_set(dict, "Open", pdf::CosObject::boolean(open == 1));
    });
  }
  return {};
}

// A square centred on the quad's right edge, its side 0.6 of the quad's height, kept within 4 to
// 24. For a right edge at 200 and y from 100 to 120 the side is 12 and the result {194, 92.8, 206,
// 104.8}. Taking extremes makes the corner order irrelevant.
Rect replace_text_caret_rect(const Quad& q) {
  const double x = std::max({q[0], q[2], q[4], q[6]});
  const double y0 = std::min({q[1], q[3], q[5], q[7]});
  const double y1 = std::max({q[1], q[3], q[5], q[7]});
  const double f = std::clamp((y1 - y0) * 0.6, 4.0, 24.0);
  return {x - 0.5 * f, y0 - 0.6 * f, x + 0.5 * f, y0 + 0.4 * f};
}

std::expected<std::uint64_t, AnnotationError> replace_text_annotation(pdf::CosDocument& document,
                                                                      const ReplaceTextRequest& request) {
  // Also guards the quads.back() call below, which needs at least one quad.
  if (request.quads.empty()) return std::unexpected(AnnotationError::with_message("select the text to replace first"));
  CommentRecord strike = request.strike_out_style;
  strike.kind = CommentKind::TextMarkup;
  strike.markup_style = MarkupStyle::Strikethrough;
  strike.page = request.page;
  strike.quads = request.quads;
  strike.contents.clear();
  strike.author = request.author;
  const auto strike_index = create_annotation(document, strike, request.strike_out_meta);
  if (!strike_index) return std::unexpected(strike_index.error());
  // The index is turned into an object id before the caret is created, so the later link does not
  // depend on positions in the page's list.
  const auto strike_ref = find_comment_for_edit(document, request.page, *strike_index);
  if (!strike_ref) return std::unexpected(strike_ref.error());

  CommentRecord caret = request.caret_style;
  caret.kind = CommentKind::InsertedText;
  caret.page = request.page;
  // The last quad is taken as the end of the selection, so the caret stands where the struck text
  // stops.
  caret.rect = replace_text_caret_rect(request.quads.back());
  caret.contents = request.text;
  caret.author = request.author;
  const auto caret_index = create_annotation(document, caret, request.caret_meta);
  if (!caret_index) return std::unexpected(caret_index.error());
  const auto caret_ref = find_comment_for_edit(document, request.page, *caret_index);
  if (!caret_ref) return std::unexpected(caret_ref.error());
  const pdf::CosObjectId head = caret_ref->comment;

  // The caret heads the group and carries the new text.
  auto marked = change_stored_comment(document, head, [](pdf::CosDictionary& dict) {
    pdf::dict_set(dict, "IT", pdf::CosObject::name("Replace"));
    pdf::dict_set_string(dict, "Subj", pdf::encode_text_string("Replace Text"));
  });
  if (!marked) return std::unexpected(marked.error());
  // Possible only now that the caret's id is known. IRT with RT Group makes the strike-out a
  // member of the caret's group and not a reply to it; Contents goes, leaving the text on the
  // caret alone.
  auto linked = change_stored_comment(document, strike_ref->comment, [&](pdf::CosDictionary& dict) {
    pdf::dict_set(dict, "IT", pdf::CosObject::name("StrikeOutTextEdit"));
    pdf::dict_set(dict, "IRT", pdf::CosObject::reference(head.number, head.generation));
    pdf::dict_set(dict, "RT", pdf::CosObject::name("Group"));
    pdf::dict_remove(dict, "Contents");
  });
  if (!linked) return std::unexpected(linked.error());
  return *caret_index;
}

}  // namespace varnosta::annot
