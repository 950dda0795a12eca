/*
 * Turns the results of the a11y calls into the text that the tool prints, and their errors into
 * text on the unexpected side; nothing here prints or saves. The listings take a const document,
 * while the commands change the caller's document in memory, which the caller must then save.
 * Edits with nothing to report go through edited and give an empty string. JSON listings build one
 * object a line and pass PDF names and text through utf8_lossy first, because dump() throws on a
 * string that isn't valid UTF-8.
 */
#include "a11y_commands.hpp"

#include "a11y/auto_tag.hpp"
#include "a11y/content_artifact.hpp"
#include "a11y/figure_tags.hpp"
#include "a11y/form_tags.hpp"
#include "a11y/mcid_text.hpp"
#include "a11y/move_tag.hpp"
#include "a11y/structure_headings.hpp"
#include "a11y/table_tags.hpp"
#include "a11y/tag_properties.hpp"
#include "a11y/parent_tree.hpp"
#include "a11y/structure_tree.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace varnosta::a11y_tool {
namespace {

// A missing id becomes an explicit null, so the key is still present in the line. Both branches
// are spelled as json because the conditional needs one common type.
nlohmann::json id_or_null(const std::optional<pdf::CosObjectId>& id) {
  return id ? nlohmann::json(id->text()) : nlohmann::json(nullptr);
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

// An edit's result as the tool's: nothing printed on success.
template <typename T, typename E, typename Text>
std::expected<std::string, std::string> edited(const std::expected<T, E>& result, Text text) {
  // The value of a success is dropped here, so an edit with a count to report formats its own line
  // instead, as dissolve_command does. The text function runs only on a failure.
  if (!result) return std::unexpected(text(result.error()));
  return std::string();
}

}  // namespace

std::string tree_listing(const pdf::CosDocument& document) {
  std::string out;
  const auto root = a11y::find_struct_tree_root(document);
  // Without a structure tree root the role map is simply empty, so the loop below needs no
  // separate case.
  const pdf::CosDictionary role_map = root ? a11y::struct_tree_role_map(document, *root) : pdf::CosDictionary{};
  for (const a11y::StructElementRecord& r : a11y::collect_structure_elements(document)) {
    // This json type keeps its keys sorted, so the printed order is S, depth, id, mcids, page,
    // parent, role, whatever the order of the assignments below.
    nlohmann::json line = nlohmann::json::object();
    line["id"] = r.id.text();
    // S is the name that the element itself carries; role is what element_role makes of the
    // element together with the role map. The two can differ, and each is null when there is none.
    const auto s = pdf::dict_get_name(r.dict, "S");
    line["S"] = s ? nlohmann::json(base::utf8_lossy(*s)) : nlohmann::json(nullptr);
    const auto role = a11y::element_role(document, role_map, r.dict);
    line["role"] = role ? nlohmann::json(base::utf8_lossy(*role)) : nlohmann::json(nullptr);
    line["depth"] = r.depth;
    line["page"] = id_or_null(r.page);
    line["parent"] = id_or_null(r.parent);
    line["mcids"] = a11y::direct_mcids(document, r.dict);
    out += line.dump() + "\n";
  }
  return out;
}

// Follows the chain from the trailer's Root to StructTreeRoot to ParentTree and stops at the first
// link that fails, with that link's own text. The order matters: each step needs the object that
// the one before it found.
std::expected<std::string, std::string> parent_tree_listing(const pdf::CosDocument& document) {
  const auto catalog_id = pdf::dict_get_reference(document.trailer(), "Root");
  const pdf::SharedObject catalog =
      catalog_id ? pdf::get_object(document, catalog_id->number, catalog_id->generation) : nullptr;
  // cat points into the object that catalog holds, so catalog has to stay in scope as long as cat
  // is used. The same goes for root and root_object below.
  const pdf::CosDictionary* cat = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (cat == nullptr) return std::unexpected(std::string("the PDF has no document catalog"));
  auto root_id = a11y::expect_indirect_reference(cat->get("StructTreeRoot"), "structure tree root");
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  const pdf::SharedObject root_object = pdf::get_object(document, root_id->number, root_id->generation);
  const pdf::CosDictionary* root = root_object ? root_object->dictionary_or_stream_dict() : nullptr;
  if (root == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(*root_id).text());
  auto tree_id = a11y::expect_indirect_reference(root->get("ParentTree"), "structure parent tree");
  if (!tree_id) return std::unexpected(std::move(tree_id.error()));
  auto nums = a11y::read_parent_tree_nums(document, *tree_id);
  if (!nums) return std::unexpected(std::move(nums.error()));
  auto next = a11y::next_parent_tree_key(document, *nums, *root);
  if (!next) return std::unexpected(std::move(next.error()));
  std::string keys = "keys";
  // The array alternates key and value, so the keys sit at the even positions: [0 a 1 b 4 c] gives
  // "keys 0 1 4". An empty array gives the bare word "keys".
  for (std::size_t i = 0; i < nums->size(); i += 2) {
    keys += fmt::format(" {}", *pdf::object_as_integer(*pdf::resolve_object(document, (*nums)[i])));
  }
  return fmt::format("{}\nnext {}\n", keys, *next);
}

std::expected<std::string, std::string> scan_listing(const pdf::CosDocument& document,
                                                     std::size_t page_number) {
  const auto pages = content::list_pages(document);
  // Zero must be refused before the subtraction below, where the unsigned number would wrap around
  // to a huge index.
  if (page_number == 0 || page_number > pages.size()) {
    return std::unexpected(fmt::format("the document has no page {}", page_number));
  }
  // The scan needs a place for its running totals. They start fresh here, cover this one page and
  // aren't printed.
  a11y::ScanTotals totals;
  // The page is passed both as its record and as its index from 0, so page 1 of the listing is
  // index 0 for the scan.
  auto scan = a11y::scan_page_content(document, pages[page_number - 1], page_number - 1, totals);
  if (!scan) return std::unexpected(a11y::auto_tag_error_text(scan.error()));
  std::string out = fmt::format("operations {}\n", scan->operations.size());
  for (const a11y::TextObjectSpan& span : scan->text_objects) {
    out += fmt::format("text {} {}\n", span.start, span.end);
  }
  for (const auto& [start, end] : scan->painted_ranges) out += fmt::format("painted {} {}\n", start, end);
  return out;
}

std::expected<std::string, std::string> measure_listing(const pdf::CosDocument& document) {
  auto plan = a11y::plan_auto_tags(document);
  if (!plan) return std::unexpected(a11y::auto_tag_error_text(plan.error()));
  std::string out;
  std::vector<a11y::TextObjectStats> all;
  // The plan keeps its tags in one flat list for the whole document, while the statistics are held
  // per page. This index therefore runs on across pages and must not be reset: with 3 text objects
  // on page 1, the first one on page 2 takes tags[3].
  std::size_t tag_at = 0;
  for (std::size_t p = 0; p < plan->pages.size(); ++p) {
    const auto& stats = plan->pages[p].stats;
    for (std::size_t k = 0; k < stats.size(); ++k) {
      const a11y::TextObjectStats& s = stats[k];
      // The MCID shown is the text object's position on its page, from 0, and starts again on each
      // page; the page number is shown from 1. Each row must advance tag_at exactly once, or the
      // later rows show the wrong tags.
      out += fmt::format("page {} mcid {} size {} segments {} characters {} bold {} letters {} tag {}\n",
                         p + 1, k, s.size, s.segments, s.characters, yes_no(s.bold),
                         yes_no(s.has_letters), a11y::text_tag_name(plan->tags[tag_at++]));
      all.push_back(s);
    }
  }
  // The body style is worked out from the text objects of all pages together, so it can only
  // follow the loop. Finding none is still a success, printed as "body none".
  if (const auto body = a11y::body_style(all)) {
    out += fmt::format("body {} {}\n", body->size, yes_no(body->bold));
  } else {
    out += "body none\n";
  }
  return out;
}

std::expected<std::string, std::string> auto_tag_command(pdf::CosDocument& document) {
  auto outcome = a11y::auto_tag_text(document);
  if (!outcome) return std::unexpected(a11y::auto_tag_error_text(outcome.error()));
  // The page count is taken from the parent tree's next free key, which equals it as long as each
  // tagged page uses one key, counted from 0: keys 0, 1 and 2 in use leave 3 as the next, printed
  // as "pages 3".
  return fmt::format("pages {}\nparagraphs {}\nheadings {}\n", outcome->parent_tree_next_key,
                     outcome->paragraphs, outcome->headings);
}

std::expected<std::string, std::string> tag_fields_command(pdf::CosDocument& document) {
  auto tagged = a11y::tag_form_fields(document);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // A count of zero is a success too and prints "widgets 0"; the caller still saves the document.
  return fmt::format("widgets {}\n", *tagged);
}

std::expected<std::string, std::string> decorative_command(pdf::CosDocument& document, std::uint32_t number) {
  const pdf::CosObjectId element{number, pdf::object_generation(document, number)};
  return edited(a11y::mark_figure_decorative(document, element), a11y::tag_refusal_message);
}

std::expected<std::string, std::string> artifact_command(pdf::CosDocument& document, pdf::CosObjectId tag) {
  return edited(a11y::mark_content_artifact(document, tag), a11y::artifact_error_text);
}

std::expected<std::string, std::string> alt_command(pdf::CosDocument& document, std::uint32_t number,
                                                    const std::optional<std::string>& text) {
  const pdf::CosObjectId element{number, pdf::object_generation(document, number)};
  // text is passed on as an optional because no text and an empty text are different requests: the
  // first removes the entry, the second is a value like any other.
  return edited(a11y::set_alternate_text(document, element, text), a11y::tag_refusal_message);
}

std::expected<std::string, std::string> property_command(pdf::CosDocument& document, pdf::CosObjectId tag,
                                                         std::uint8_t code, const std::optional<std::string>& text) {
  // Despite its name, this call is given whatever property code the user typed, not just those for
  // summary and scope. No range is checked here, so a refusal of the code has to come from the
  // call.
  return edited(a11y::set_table_summary_scope(document, tag, code, text), a11y::a11y_error_text);
}

std::expected<std::string, std::string> dissolve_command(pdf::CosDocument& document, pdf::CosObjectId table) {
  auto retyped = a11y::dissolve_table(document, table);
  if (!retyped) return std::unexpected(a11y::table_tag_error_text(retyped.error()));
  return fmt::format("retyped {}\n", *retyped);
}

std::expected<std::string, std::string> move_command(pdf::CosDocument& document, pdf::CosObjectId tag,
                                                     pdf::CosObjectId target, bool after) {
  // tag is the element that moves and target the one that stays put. Both have the same type, so
  // the compiler won't notice if they are swapped.
  return edited(a11y::move_tag(document, tag, target, after), a11y::a11y_error_text);
}

std::expected<std::string, std::string> mcid_text_listing(const pdf::CosDocument& document,
                                                          std::size_t page_number) {
  const auto pages = content::list_pages(document);
  if (page_number == 0 || page_number > pages.size()) {
    return std::unexpected(fmt::format("the document has no page {}", page_number));
  }
  std::string out;
  // Takes the page's dictionary, not its record or index as the scan does. A page that yields no
  // MCIDs gives an empty listing, which is a success.
  for (const auto& [mcid, text] : a11y::collect_mcid_text(document, pages[page_number - 1].dictionary)) {
    nlohmann::json line = nlohmann::json::object();
    line["mcid"] = mcid;
    line["text"] = base::utf8_lossy(text);
    out += line.dump() + "\n";
  }
  return out;
}

std::expected<std::string, std::string> headings_listing(const pdf::CosDocument& document) {
  const auto headings = a11y::headings_from_structure_tree(document);
  if (!headings) return std::unexpected(headings.error());
  std::string out;
  for (const a11y::StructureHeading& h : *headings) {
    nlohmann::json line = nlohmann::json::object();
    line["title"] = base::utf8_lossy(h.title);
    // page_index counts from 0 and the listing from 1, so index 0 is printed as page 1.
    line["page"] = h.page_index + 1;
    line["element"] = id_or_null(h.element);
    line["level"] = h.level;
    out += line.dump() + "\n";
  }
  return out;
}

}  // namespace varnosta::a11y_tool
