#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Read-only access to a document's logical structure: the structure tree
// root, the indirect elements reachable from it, roles through the role
// map, an element's own marked-content identifiers and its attribute
// objects. Nothing here fails: a missing or malformed piece reads as none,
// an empty list or false.
namespace varnosta::a11y {

// The standard structure types, compared byte for byte.
inline constexpr std::array<std::string_view, 57> standard_structure_types = {
    "Document", "DocumentFragment", "Part", "Art", "Sect", "Div", "BlockQuote", "Caption",
    "TOC", "TOCI", "Index", "NonStruct", "Private", "Aside", "Title", "FENote", "P", "H",
    "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI", "Lbl", "LBody", "Table", "TR", "TH", "TD",
    "THead", "TBody", "TFoot", "Span", "Quote", "Note", "Reference", "BibEntry", "Code",
    "Link", "Annot", "Ruby", "RB", "RT", "RP", "Warichu", "WT", "WP", "Figure", "Formula",
    "Form", "Sub", "Em", "Strong", "Artifact"};

bool is_standard_structure_type(std::string_view name);

// The walk of collect_structure_elements stops once it holds more records.
inline constexpr std::size_t structure_walk_record_limit = 1000000;
// has_structure_kids answers false below this nesting depth.
inline constexpr std::size_t structure_kids_depth_limit = 256;
// resolve_role follows at most this many role-map steps.
inline constexpr int role_map_step_limit = 12;

// One reachable indirect structure element.
struct StructElementRecord {
  pdf::CosDictionary dict;
  pdf::CosObjectId id;
  // 0 for the elements the root's K lists; one more per indirect element
  // between this one and the root.
  std::uint64_t depth = 0;
  // Its own Pg when a reference, else the nearest ancestor's.
  std::optional<pdf::CosObjectId> page;
  // The nearest indirect element above it.
  std::optional<pdf::CosObjectId> parent;
};

// One attribute object of an element's A, with the revision number that
// follows it there.
struct AttributeEntry {
  pdf::CosObject attribute;
  std::optional<pdf::CosObject> revision;
};

// A copy of the catalog's StructTreeRoot dictionary (a stream's dictionary
// for a stream).
std::optional<pdf::CosDictionary> find_struct_tree_root(const pdf::CosDocument& document);

// The root's RoleMap, resolved; empty when absent or not a dictionary.
pdf::CosDictionary struct_tree_role_map(const pdf::CosDocument& document,
                                        const pdf::CosDictionary& root);

// Every reachable indirect element, in depth-first pre-order; each at most
// once, at its first place.
std::vector<StructElementRecord> collect_structure_elements(const pdf::CosDocument& document);

// The standard type a name stands for through the role map (the name
// itself when it maps nowhere).
std::string resolve_role(const pdf::CosDocument& document, const pdf::CosDictionary& role_map,
                         std::string_view name);
// The element's S, a direct name, through resolve_role.
std::optional<std::string> element_role(const pdf::CosDocument& document,
                                        const pdf::CosDictionary& role_map,
                                        const pdf::CosDictionary& element);

// The MCIDs the element's K lists itself, in K order.
std::vector<std::int64_t> direct_mcids(const pdf::CosDocument& document,
                                       const pdf::CosDictionary& element);

// An MCID with the page it is numbered on: a marked-content reference's own
// Pg when a reference, else the element's page.
struct PagedMcid {
  std::optional<pdf::CosObjectId> page;
  std::int64_t mcid = 0;
  friend bool operator==(const PagedMcid&, const PagedMcid&) = default;
};

// The same MCIDs, each with its page; MCIDs are numbered per page, so MCID
// 0 of another page names other content than MCID 0 of the element's page.
std::vector<PagedMcid> direct_mcids_with_pages(const pdf::CosDocument& document,
                                               const pdf::CosDictionary& element,
                                               std::optional<pdf::CosObjectId> element_page);

// The structure elements written directly inside a kids value (dictionaries
// with S and no object of their own), nested ones too, in pre-order: the
// walk above passes over them without a record. At most `limit` of them,
// nested at most this deep; references are not followed.
inline constexpr std::size_t direct_element_depth_limit = 64;
std::vector<pdf::CosDictionary> direct_structure_elements(const pdf::CosObject& kids, std::size_t limit);

// Adds the objects (annotations, forms) the element's K lists through
// object references (OBJR), a K stored as a reference to an array included.
void add_object_references(const pdf::CosDocument& document, const pdf::CosDictionary& element,
                           std::set<pdf::CosObjectId>& out);

// Every object that a reachable element, or an element written inside one,
// lists through an object reference.
std::set<pdf::CosObjectId> tree_object_references(const pdf::CosDocument& document);

// Whether an element other than `element` (a reachable one, or one written
// inside it) lists one of the MCIDs on the page: content that two tags
// share, which neither can make an artifact alone.
bool other_element_lists(const pdf::CosDocument& document, const std::vector<StructElementRecord>& records,
                         pdf::CosObjectId element, pdf::CosObjectId page, const std::set<std::int64_t>& mcids);

// Whether a kids value holds a structure element.
bool has_structure_kids(const pdf::CosDocument& document, const pdf::CosObject& kids,
                        std::size_t depth = 0);

bool is_table_attribute(const pdf::CosDocument& document, const pdf::CosObject& attribute);

// The element's attribute entries and whether A was an array.
std::pair<std::vector<AttributeEntry>, bool> read_attribute_entries(
    const pdf::CosDocument& document, const pdf::CosDictionary& element);

// Each entry with a copy of its attribute dictionary when that is owned by
// Table.
std::vector<std::pair<AttributeEntry, std::optional<pdf::CosDictionary>>> table_attribute_dicts(
    const pdf::CosDocument& document, const std::vector<AttributeEntry>& entries);

// The entries as the objects of an A array.
std::vector<pdf::CosObject> flatten_attribute_entries(const std::vector<AttributeEntry>& entries);

}  // namespace varnosta::a11y
