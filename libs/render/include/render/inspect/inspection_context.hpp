#pragma once

#include "render/inspect/document_view.hpp"
#include "render/inspect/inspection_report.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The working context of one inspection and the small readers every step
// of it shares.
namespace varnosta::render {

// The bytes of text one inspection may copy through the budgeted readers.
inline constexpr std::uint64_t context_text_budget = 67108864;
// The bytes shared by outline actions, annotations and embedded-file names.
inline constexpr std::uint64_t annotation_text_budget = 16777216;
// The most Kids elements the form-field walk examines in one inspection.
inline constexpr std::uint64_t field_kids_budget = 4194304;

struct InspectionContext {
  std::unique_ptr<DocumentView> owned;
  DocumentView* view = nullptr;
  std::vector<ObjectId> page_ids;
  std::map<ObjectId, std::uint64_t> page_numbers;
  std::uint64_t text_budget = context_text_budget;
  // Set when a subtree of the form that could not be listed carries an
  // action.
  bool actions_hidden = false;
  // The named destinations of the catalog's /Names /Dests tree, built once.
  std::optional<std::unordered_map<std::string, ModelObject>> named_destinations;
  // Field walk: annotations by page, and field-to-widget links for widgets
  // without /T, both built on first use.
  std::optional<std::map<ObjectId, std::uint64_t>> annotation_pages;
  std::optional<std::map<ObjectId, ObjectId>> orphan_widgets;
  // What remains of the Kids elements the field walk may examine.
  std::uint64_t field_kids_left = field_kids_budget;
  bool field_walk_stopped = false;
  // Nodes `subtree_has_action` searched without finding an action, with
  // the smallest depth they were searched from.
  std::map<ObjectId, std::uint32_t> action_search_depths;
  // Whether a dictionary carries an action, by its address in the view.
  std::unordered_map<const ModelDictionary*, bool> action_answers;

  DocumentView& source() { return *view; }
  std::size_t page_count() const { return page_ids.size(); }
};

// A context over a view it owns, or over one the caller keeps alive.
InspectionContext new_inspection_context(std::unique_ptr<DocumentView> view);
InspectionContext new_inspection_context(DocumentView& view);

// Text of values.
std::string trim_nul(std::string_view text);
std::string trim_text(std::string_view text);  // NUL, then Unicode white space
// A Name's bytes as UTF-8, a String as a PDF text string, both trimmed; other
// kinds give nothing. The result may be empty.
std::optional<std::string> model_text_value(const ModelObject& object);
// A PDF date shown as "YYYY-MM-DD HH:MM" when it starts with 12 digits.
std::string parse_pdf_date(std::string_view text);

// An entry's text, references followed; nothing for a missing, empty or
// non-text entry. A typewriter FreeText's /Contents keeps its white space.
std::optional<std::string> read_text_entry(InspectionContext& context, const ModelDictionary& dict,
                                           std::string_view key);
// The same, charged to the context's text budget.
std::optional<std::string> read_budgeted_text(InspectionContext& context, const ModelDictionary& dict,
                                              std::string_view key);

// The result of a budgeted entry read.
struct BudgetedText {
  enum class Kind : std::uint8_t { Text, None, Limit };
  Kind kind = Kind::None;
  std::string text;
};
BudgetedText budgeted_text_entry(InspectionContext& context, const ModelDictionary& dict, std::string_view key,
                                 std::uint64_t& budget);
std::optional<std::string> budgeted_string_text(std::string_view bytes, std::uint64_t& budget);
std::optional<std::string> budgeted_name_text(std::string_view bytes, std::uint64_t& budget);
std::optional<std::string> bounded_text_string(std::string_view bytes);
std::optional<std::string> name_as_string(InspectionContext& context, const ModelDictionary& dict,
                                          std::string_view key);
std::optional<std::string> file_spec_name(InspectionContext& context, const ModelDictionary& dict);
std::optional<bool> read_new_window(InspectionContext& context, const ModelDictionary& dict);
std::array<float, 4> read_rect(const ModelObject& object);

// The value an entry resolves to; the entry itself when it cannot be
// resolved, nothing when it is missing.
const ModelObject* resolved_entry(InspectionContext& context, const ModelDictionary& dict, std::string_view key);
const ModelDictionary* dictionary_entry(InspectionContext& context, const ModelDictionary& dict,
                                        std::string_view key);
std::optional<float> number_value(const ModelObject* object);

// Destinations and actions.
std::optional<Destination> resolve_destination(InspectionContext& context, const ModelObject& value,
                                               std::uint32_t depth = 0);
DestinationView read_view(std::string_view name, const std::array<std::optional<float>, 4>& numbers);
std::optional<ActionInfo> read_action(InspectionContext& context, const ModelDictionary& action,
                                      std::uint64_t& budget);

// Name trees: each (key, value) pair of the /Names arrays in tree order,
// depth first to 32 levels, each node and each shared array read once. The
// key is the array element as written (unresolved).
void walk_name_tree(InspectionContext& context, const ModelDictionary& root,
                    const std::function<void(const ModelObject& key, const ModelObject& value)>& pair);
// The (key text, value) pairs of a name tree in tree order.
std::vector<std::pair<std::string, ModelObject>> name_tree_entries(InspectionContext& context,
                                                                   const ModelDictionary& node,
                                                                   std::uint64_t& budget);

// The text of the element reached by the path of element names.
std::optional<std::string> xml_path_text(std::string_view text, const std::vector<std::string_view>& path);
// Packet bytes as UTF-8 text: UTF-16 by its mark or a zero byte beside the
// first "<", a UTF-8 mark, else UTF-8.
std::string xml_packet_text(std::string_view bytes);

}  // namespace varnosta::render
