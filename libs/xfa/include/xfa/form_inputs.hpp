#pragma once

#include "pdf/document.hpp"
#include "xfa/template_model.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// What a layout takes from the document before it runs: the pictures the
// file keeps for the form, the user's presence and access changes, and the
// private copy of the template they are applied to.
namespace varnosta::xfa {

// SOM path -> presence value, SOM path -> access value; keys sorted by bytes.
struct XfaOverrides {
  std::map<std::string, std::string> presence;
  std::map<std::string, std::string> access;
  friend bool operator==(const XfaOverrides&, const XfaOverrides&) = default;
};

// The copy of the form that layout reads and changes.
struct FormInstance {
  ContainerNode root;
  std::vector<std::pair<std::string, std::uint8_t>> page_number_fields;
  std::set<std::string> embed_names;
  std::set<std::vector<std::string>> embed_paths;
};

// Limits of the walk over the XFAImages name tree and of the pictures.
inline constexpr std::uint64_t max_name_tree_nodes = 4096;
inline constexpr std::size_t max_kept_pictures = 4096;
inline constexpr std::uint32_t max_name_tree_depth = 32;
inline constexpr std::uint64_t max_name_tree_pairs = 16384;
inline constexpr std::size_t max_picture_name_bytes = 4096;
inline constexpr std::uint64_t max_kept_picture_bytes = 33554432;
inline constexpr std::uint64_t max_kept_pictures_total = 134217728;
inline constexpr std::uint32_t max_picture_walk_depth = 256;

inline constexpr std::string_view pictures_too_large_warning =
    "the pictures the form keeps in the file take too much memory in all; the rest are left out";

// Picture name -> the value the XFAImages name tree stores for it (the
// first entry of a name wins), read within the limits above.
std::map<std::string, pdf::CosObject> read_kept_pictures(const pdf::CosDocument& document);

// Fills every image value of the template whose href names a kept picture
// and which has no data of its own; returns the warnings, adjacent repeats
// removed.
std::vector<std::string> read_xfa_images(XfaForm& form, const pdf::CosDocument& document);

// The AcroForm's VNXfaOverrides (its first 10,000 string entries of
// Presence and of Access); empty when there is none.
XfaOverrides read_xfa_overrides(const pdf::CosDocument& document);

ContainerNode clone_container_node(const ContainerNode& node);
std::vector<TemplateItem> copy_template_items(const std::vector<TemplateItem>& items);
std::vector<PageArea> clone_page_areas(const std::vector<PageArea>& areas);

// Sets presence (every kind) and access (fields) from the overrides by SOM
// path, to a depth of 64.
void apply_overrides(std::vector<TemplateItem>& items, const std::string& parent_path, const XfaOverrides& overrides,
                     std::uint32_t depth);

// A copy of the form with the overrides applied.
FormInstance prepare_form_instance(const XfaForm& form, const XfaOverrides& overrides);

}  // namespace varnosta::xfa
