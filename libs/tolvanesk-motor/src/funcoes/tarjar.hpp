#pragma once

#include "funcoes/opcoes.hpp"
#include "funcoes/padroes/busca.hpp"

#include "annot/comment_record.hpp"
#include "content/page_view_mapping.hpp"
#include "engine/audit_content.hpp"
#include "engine/edit_action.hpp"
#include "pdf/document.hpp"
#include "render/inspect/inspection_report.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Turning the places chosen for redaction into marks, and the audit's
// findings into the report's entries.
namespace tolvanesk::motor {

// One place to redact: its page (from 0) and its quadrilaterals in page
// space, QuadPoints order.
struct RedactionHit {
  std::uint64_t page = 0;
  std::vector<varnosta::annot::Quad> areas;
};

// One redaction-mark creation per hit, in order: the style copied, empty
// contents, the author "Tolvanesk", no overlay text.
std::vector<varnosta::engine::EditAction> redaction_mark_actions(std::span<const RedactionHit> hits,
                                                                 const varnosta::annot::CommentRecord& style);

// The batch that marks every hit (redaction_mark_actions) and applies the
// marks. The marks go with their application, which draws the overlays
// from their entries, so they are made without appearances. `searched`:
// what the search read of the pages, for the count of what is left;
// `parsed`: the pages' contents as the search parsed them.
varnosta::engine::RunBatch redaction_batch(
    std::span<const RedactionHit> hits, const varnosta::annot::CommentRecord& style,
    std::shared_ptr<const varnosta::redact::EarlierShownPages> searched = nullptr,
    std::shared_ptr<varnosta::redact::ParsedContents> parsed = nullptr);

// The look a new redaction mark gets.
varnosta::annot::CommentRecord redaction_mark_style();

// The occurrences whose id none of the ignored ids equals, in order.
std::vector<SearchMatch> drop_ignored_matches(std::vector<SearchMatch> matches, std::span<const std::string> ignore);

varnosta::content::PageViewMapping page_view_mapping(const varnosta::render::PageInfo& page);

// One quadrilateral per rectangle of the occurrence; none when its page
// has no mapping.
std::vector<varnosta::annot::Quad> match_rects_to_quads(const SearchMatch& match,
                                                        std::span<const varnosta::render::PageInfo> pages);

// One quadrilateral over the whole page: its visible box and as far past
// it as a mark reaches, where cropped-away content still lies.
varnosta::annot::Quad whole_page_quad(const varnosta::render::PageInfo& page);

// Whether every page of `written` shows the text the same page of
// `checked` shows: both files are written whole (one section of
// cross-reference data, opened without repair), and from the trailers'
// /Root and /Encrypt on they hold the same objects whatever their numbers
// (stream data byte for byte, its /Length aside; an object that fails to
// load differs from every other), except that a page of `written` may end
// its /Contents with streams that only fill and stroke paths.
bool pages_read_alike(const varnosta::pdf::CosDocument& written,
                      const varnosta::pdf::CosDocument& checked);

// The "achados" of the audit report, in view coordinates.
Json audit_redaction(std::span<const varnosta::engine::CoveredTextFinding> findings,
                     std::span<const varnosta::render::PageInfo> pages);

}  // namespace tolvanesk::motor
