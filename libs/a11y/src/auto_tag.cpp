/*
 * Plans tags for the text of an untagged document and then applies the plan. Planning only reads:
 * it checks the catalog, the page count and the page list, scans the pages in order and classifies
 * the text objects of the whole document in one call. The result is a flat tag list, which the
 * writer cuts back into pages by counting text objects.
 */
#include "a11y/auto_tag.hpp"

#include "a11y/page_scan.hpp"
#include "a11y/text_measure.hpp"
#include "content/pages.hpp"

namespace varnosta::a11y {

std::expected<AutoTagPlan, AutoTagError> plan_auto_tags(const pdf::CosDocument& document,
                                                        const content::PageListLimits& limits) {
  const auto catalog_id = pdf::dict_get_reference(document.trailer(), "Root");
  if (!catalog_id) return std::unexpected(AutoTagError::of(AutoTagErrorKind::NoCatalog));
  const pdf::SharedObject catalog =
      pdf::get_object(document, catalog_id->number, catalog_id->generation);
  const pdf::CosDictionary* catalog_dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (catalog_dict == nullptr) return std::unexpected(AutoTagError::of(AutoTagErrorKind::NoCatalog));
  // The writer sets StructTreeRoot in the catalog, so an existing tree would lose its only link
  // from there. Such a document is refused instead.
  if (pdf::dict_find(*catalog_dict, "StructTreeRoot")) {
    return std::unexpected(AutoTagError::of(AutoTagErrorKind::ExistingStructureTree));
  }
  if (pdf::dict_find(*catalog_dict, "AcroForm")) {
    return std::unexpected(
        page_refusal(0, "form fields need their own tags; this text-only action cannot tag them"));
  }
  // The page count is known before a page dictionary is copied.
  const std::size_t page_count = content::list_page_ids(document).size();
  if (page_count > auto_tag_page_limit) {
    return std::unexpected(AutoTagError::too_many_pages(auto_tag_page_limit));
  }
  content::PageListCut cut = content::PageListCut::None;
  const std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
  // A cut list is refused rather than tagged in part, because the catalog would then mark a
  // document as tagged whose last pages have no tags.
  if (cut != content::PageListCut::None)
    return std::unexpected(AutoTagError::page_list_cut(content::page_list_cut_text(cut, limits)));
  if (pages.empty()) return std::unexpected(AutoTagError::of(AutoTagErrorKind::NoTextObjects));
  if (pages.size() > auto_tag_page_limit) {
    return std::unexpected(AutoTagError::too_many_pages(auto_tag_page_limit));
  }
  ScanTotals totals;
  FontCache fonts;
  std::vector<PageScan> scans;
  scans.reserve(pages.size());
  std::vector<TextObjectStats> all_stats;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto scan = scan_page_content(document, pages[i], i, totals);
    if (!scan) return std::unexpected(std::move(scan.error()));
    scan->stats = measure_page_text(document, *scan, fonts);
    // The writer finds a page's tags by position, so the stats must follow page order with one
    // entry for each text object. With 3 text objects on the first page and 2 on the second, the
    // second page owns indexes 3 and 4.
    all_stats.insert(all_stats.end(), scan->stats.begin(), scan->stats.end());
    scans.push_back(std::move(*scan));
  }
  if (all_stats.empty()) return std::unexpected(AutoTagError::of(AutoTagErrorKind::NoTextObjects));
  std::vector<TextTag> tags = classify_text_objects(all_stats);
  return AutoTagPlan{*catalog_id, std::move(scans), std::move(tags)};
}

std::expected<AutoTagOutcome, AutoTagError> auto_tag_text(pdf::CosDocument& document,
                                                          const content::PageListLimits& limits) {
  auto plan = plan_auto_tags(document, limits);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The writer adds objects and edits pages before its last step that can fail. Working on a copy
  // keeps the caller's document unchanged on failure.
  pdf::CosDocument working = document;
  auto outcome = write_auto_tags(working, plan->catalog, plan->pages, plan->tags);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  document = std::move(working);
  return *outcome;
}

}  // namespace varnosta::a11y
