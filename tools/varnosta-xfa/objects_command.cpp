/*
 * Prints the object tree of an XFA form, its page areas and its scripts as one line of JSON. The
 * template, the data and the overrides read from the document are put into one
 * FormObjectTreeBuilder, which is first indexed over a copy of the root and then used to walk the
 * root and each page area. The scripts and the truncated flag are read from that builder, so they
 * come last. The rest turns the resulting nodes into JSON by recursion.
 */
#include "objects_command.hpp"

#include "xfa/form_inputs.hpp"
#include "xfa/form_objects.hpp"
#include "xfa/packets.hpp"
#include "xfa/typed_passwords.hpp"
#include "xfa/xfa_form.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnosta::xfa_tool {

namespace {

using json = nlohmann::ordered_json;

const char* kind_text(xfa::FormObjectKind kind) {
  switch (kind) {
    case xfa::FormObjectKind::Subform: return "subform";
    case xfa::FormObjectKind::Field: return "field";
    case xfa::FormObjectKind::ExclGroup: return "exclGroup";
    case xfa::FormObjectKind::Draw: return "draw";
    case xfa::FormObjectKind::Area: return "area";
    case xfa::FormObjectKind::Empty: return "empty";
  }
  return "empty";
}

// An absent maximum prints as null and an absent format picture as no key at all; children is an
// array even for a leaf.
json node_json(const xfa::FormObjectNode& node, std::uint32_t depth) {
  json out = {{"kind", kind_text(node.kind)},
              {"label", node.label},
              {"path", node.path},
              {"value", node.value},
              {"presence", node.presence},
              {"access", node.access},
              {"min", node.min},
              {"max", node.max ? json(*node.max) : json(nullptr)},
              {"instanceIndex", node.instance_index},
              {"numeric", node.numeric},
              {"repeatable", node.repeatable}};
  if (node.format_picture) out["formatPicture"] = *node.format_picture;
  json children = json::array();
  // The tree is at most 65 levels deep by construction; the guard keeps the
  // printer's recursion bounded whatever it is given.
  if (depth < 128) {
    // Counting from 0, a node at depth 127 still prints its children and one at 128 prints an
    // empty array.
    for (const xfa::FormObjectNode& child : node.children) children.push_back(node_json(child, depth + 1));
  }
  out["children"] = std::move(children);
  return out;
}

json nodes_json(const std::vector<xfa::FormObjectNode>& nodes) {
  json out = json::array();
  for (const xfa::FormObjectNode& node : nodes) out.push_back(node_json(node, 0));
  return out;
}

}  // namespace

Listing objects_listing(const pdf::CosDocument& document) {
  Listing listing;
  auto loaded = xfa::load_form_template(document);
  if (!loaded) {
    listing.ok = false;
    listing.errors = xfa::fmt_xfa_error(loaded.error()) + "\n";
    return listing;
  }
  std::vector<std::string> warnings = loaded->warnings;
  std::optional<xfa::XfaDataNode> data;
  // A document whose packets cannot be read, or that has none, is not refused here: data stays
  // empty and the objects are built without it.
  if (auto packets = xfa::read_xfa_packet_list(document); packets && *packets) {
    xfa::FormData read = xfa::read_form_data(**packets);
    data = std::move(read.data);
    warnings.insert(warnings.end(), read.warnings.begin(), read.warnings.end());
  }
  const xfa::XfaForm& form = *loaded->form;

  // The root is walked as a copy, as the script runner instances it.
  const std::vector<xfa::TemplateItem> top = {xfa::TemplateItem(xfa::clone_container_node(form.root))};
  // A reference into top, so top has to outlive the walks.
  const xfa::ContainerNode& root = *top.front().subform();
  xfa::FormObjectTreeBuilder builder;
  builder.form = &form;
  builder.overrides = xfa::read_xfa_overrides(document);
  // Points into the local data, which must outlive the builder's use; null when no data was read.
  builder.data = data ? &*data : nullptr;
  xfa::index_copied_root(builder, root);
  const std::vector<xfa::FormObjectNode> objects = xfa::build_form_object_tree(builder, top, "", 0);

  json pages = json::array();
  if (root.page_areas) {
    for (const xfa::PageArea& area : *root.page_areas) {
      // An unnamed area takes the step "#pageArea" in its path, while its name prints as null.
      const std::string path = xfa::append_som_step("", area.name ? area.name : std::optional<std::string>("#pageArea"), 0);
      pages.push_back({{"name", area.name ? json(*area.name) : json(nullptr)},
                       {"path", path},
                       {"children", nodes_json(xfa::build_form_object_tree(builder, area.children, path, 1))}});
    }
  }
  json scripts = json::array();
  for (const xfa::FormScriptEntry& s : builder.scripts) {
    scripts.push_back({{"path", s.path},
                       {"activity", s.activity},
                       {"script", s.script},
                       {"formCalc", s.is_formcalc},
                       {"message", s.message ? json(*s.message) : json(nullptr)}});
  }
  if (builder.truncated) warnings.emplace_back(xfa::form_objects_truncated_warning);
  json out = {{"objects", nodes_json(objects)},
              {"pageAreas", std::move(pages)},
              {"scripts", std::move(scripts)},
              {"truncated", builder.truncated}};
  // An indent of -1 keeps the JSON on one line, and text that is not valid UTF-8 is replaced
  // instead of making dump throw.
  listing.out = out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  listing.errors = warnings_text(warnings);
  return listing;
}

}  // namespace varnosta::xfa_tool
