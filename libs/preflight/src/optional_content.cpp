/*
 * Checks and repairs the optional content configurations in a PDF catalog. Both entry points read
 * OCProperties into the same plain structure and run the same defect search, so the repair acts on
 * exactly what the check reports. A configuration needs a Name that no other one has, must not
 * carry AS, and, if it has an Order, must list the known groups there. The check turns defects
 * into findings, while the repair rebuilds the configurations and writes them into the catalog it
 * was given.
 */
#include "preflight/optional_content.hpp"

#include "walk_helpers.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace varnosta::preflight {

using detail::has_key;
using detail::resolved;

namespace {

// Nesting of Order arrays walked; deeper entries are not looked at.
constexpr std::uint32_t order_depth_limit = 32;

// The flags cover all configurations together, so a document gets at most one finding of each
// kind, however many configurations share the defect.
struct ConfigurationDefects {
  bool unnamed = false;
  bool shared_name = false;
  bool automatic = false;
  bool order_incomplete = false;
  bool any() const { return unnamed || shared_name || automatic || order_incomplete; }
};

// The groups an Order array names, nested arrays included.
void collect_order(const pdf::CosDocument& document, const pdf::CosObject& value, std::uint32_t depth,
                   std::set<pdf::CosObjectId>& out) {
  // Besides bounding deep nesting, this ends the walk when arrays refer back to themselves.
  if (depth > order_depth_limit) return;
  if (const pdf::CosObjectId* id = value.as_reference()) {
    pdf::SharedObject h;
    const pdf::CosObject& target = resolved(document, value, h);
    // A reference can stand for a group or for a nested array held as its own object. Anything
    // that does not resolve to an array is taken as a group id, without checking that it is one.
    if (target.as_array() == nullptr) {
      out.insert(*id);
      return;
    }
  }
  pdf::SharedObject h;
  const pdf::CosArray* array = resolved(document, value, h).as_array();
  // Direct values that are not arrays, such as text labels, add nothing. For an Order of [A
  // (label) [B C]], where A, B and C are references, the result is A, B and C.
  if (array == nullptr) return;
  for (const pdf::CosObject& e : *array) collect_order(document, e, depth + 1, out);
}

// The configurations are copies, so they stay usable after the holders used for reading have gone.
// has_default tells whether the first one came from D; without it, the first one came from
// Configs.
struct OptionalContent {
  std::vector<pdf::CosObjectId> groups;  // OCGs, in order, each once
  std::vector<pdf::CosDictionary> configurations;  // D first, then Configs
  bool has_default = false;
};

// Returns nullopt only when OCProperties does not resolve to a dictionary. Missing or badly typed
// entries below it just leave the matching part empty.
std::optional<OptionalContent> read_optional_content(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary& catalog) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* properties = detail::resolved_dict(document, catalog, "OCProperties", holder);
  if (properties == nullptr) return std::nullopt;
  OptionalContent out;
  pdf::SharedObject gh;
  if (const pdf::CosObject* groups = detail::resolved_entry(document, *properties, "OCGs", gh)) {
    if (const pdf::CosArray* list = groups->as_array()) {
      std::set<pdf::CosObjectId> seen;
      for (const pdf::CosObject& e : *list) {
        // A group written directly in the array has no id to compare with an Order, so it is
        // skipped, as is a repeated reference.
        if (const pdf::CosObjectId* id = e.as_reference(); id != nullptr && seen.insert(*id).second) {
          out.groups.push_back(*id);
        }
      }
    }
  }
  pdf::SharedObject dh;
  if (const pdf::CosDictionary* d = detail::resolved_dict(document, *properties, "D", dh)) {
    out.configurations.push_back(*d);
    out.has_default = true;
  }
  pdf::SharedObject ch;
  if (const pdf::CosObject* configs = detail::resolved_entry(document, *properties, "Configs", ch)) {
    if (const pdf::CosArray* list = configs->as_array()) {
      for (const pdf::CosObject& e : *list) {
        pdf::SharedObject h;
        if (const pdf::CosDictionary* c = resolved(document, e, h).dictionary_or_stream_dict()) {
          out.configurations.push_back(*c);
        }
      }
    }
  }
  return out;
}

// A Name that is missing or not a string counts as no name. Names are compared by their raw bytes,
// so the same text in two encodings counts as two names.
std::optional<std::string> configuration_name(const pdf::CosDocument& document, const pdf::CosDictionary& config) {
  pdf::SharedObject h;
  const pdf::CosObject* name = detail::resolved_entry(document, config, "Name", h);
  const pdf::CosString* text = name == nullptr ? nullptr : name->as_string();
  if (text == nullptr) return std::nullopt;
  return text->bytes;
}

bool order_incomplete(const pdf::CosDocument& document, const pdf::CosDictionary& config,
                      const std::vector<pdf::CosObjectId>& groups) {
  const pdf::CosObject* order = config.get("Order");
  // A configuration without an Order is not a defect. The repair relies on this: when the function
  // returns true, the Order entry exists and can be dereferenced.
  if (order == nullptr) return false;
  std::set<pdf::CosObjectId> listed;
  collect_order(document, *order, 0, listed);
  for (const pdf::CosObjectId& g : groups) {
    if (!listed.contains(g)) return true;
  }
  return false;
}

ConfigurationDefects find_defects(const pdf::CosDocument& document, const OptionalContent& content) {
  ConfigurationDefects defects;
  std::set<std::string> names;
  for (const pdf::CosDictionary& config : content.configurations) {
    const auto name = configuration_name(document, config);
    if (!name) {
      defects.unnamed = true;
    } else if (!names.insert(*name).second) {
      // Unnamed configurations never reach the set, so two of them count as unnamed and not as
      // sharing a name.
      defects.shared_name = true;
    }
    if (has_key(config, "AS")) defects.automatic = true;
    if (order_incomplete(document, config, content.groups)) defects.order_incomplete = true;
  }
  return defects;
}

}  // namespace

// Adds nothing when the catalog has no optional content. The findings belong to no page and are
// marked fixable, which matches what repair_optional_content can change.
void check_optional_content(const pdf::CosDocument& document, const pdf::CosDictionary& catalog,
                            std::vector<PdfaFinding>& findings) {
  const auto content = read_optional_content(document, catalog);
  if (!content) return;
  const ConfigurationDefects defects = find_defects(document, *content);
  if (defects.unnamed) {
    add_finding(findings, "6.9", "An optional content configuration has no Name", std::nullopt, std::nullopt, true);
  }
  if (defects.shared_name) {
    add_finding(findings, "6.9", "Two optional content configurations have the same Name", std::nullopt,
                std::nullopt, true);
  }
  if (defects.automatic) {
    add_finding(findings, "6.9", "An optional content configuration switches groups by itself (AS)", std::nullopt,
                std::nullopt, true);
  }
  if (defects.order_incomplete) {
    add_finding(findings, "6.9", "The Order of an optional content configuration leaves out some of its groups",
                std::nullopt, std::nullopt, true);
  }
}

// Returns false and leaves the catalog untouched if there is nothing to repair. The document is
// const and only the catalog passed in changes, so after true the caller has to store it.
bool repair_optional_content(const pdf::CosDocument& document, pdf::CosDictionary& catalog) {
  auto content = read_optional_content(document, catalog);
  if (!content || !find_defects(document, *content).any()) return false;
  pdf::SharedObject holder;
  // The pointer cannot be null here, because read_optional_content has already resolved the same
  // entry.
  pdf::CosDictionary properties = *detail::resolved_dict(document, catalog, "OCProperties", holder);
  // Holds the names present at the start, including those of configurations not yet reached, so
  // that a new name cannot collide with a later one.
  std::set<std::string> taken;
  for (const pdf::CosDictionary& config : content->configurations) {
    if (auto name = configuration_name(document, config)) taken.insert(*name);
  }
  std::set<std::string> used;
  std::uint32_t next = 1;
  pdf::CosArray others;
  for (std::size_t k = 0; k < content->configurations.size(); ++k) {
    pdf::CosDictionary config = content->configurations[k];
    pdf::dict_remove(config, "AS");
    auto name = configuration_name(document, config);
    // The first holder of a name keeps it and later ones are renamed. With no name, "Configuration
    // 1", "X" and "X", the first becomes "Configuration 2" because 1 is taken, and the second "X"
    // becomes "Configuration 3".
    if (!name || used.contains(*name)) {
      std::string fresh;
      do {
        fresh = fmt::format("Configuration {}", next++);
      } while (taken.contains(fresh) || used.contains(fresh));
      pdf::dict_set(config, "Name", pdf::CosObject::string(fresh));
      name = fresh;
    }
    used.insert(*name);
    if (order_incomplete(document, config, content->groups)) {
      // The groups the Order leaves out go at its end, at its top level.
      std::set<pdf::CosObjectId> listed;
      collect_order(document, *config.get("Order"), 0, listed);
      pdf::SharedObject oh;
      const pdf::CosArray* old = resolved(document, *config.get("Order"), oh).as_array();
      // Starts from the existing entries so that their nesting survives, or from an empty array if
      // Order is not one. With groups A, B and C, an Order of [A B] becomes [A B C].
      pdf::CosArray order = old == nullptr ? pdf::CosArray() : *old;
      for (const pdf::CosObjectId& g : content->groups) {
        if (!listed.contains(g)) order.push_back(pdf::CosObject::reference(g.number, g.generation));
      }
      pdf::dict_set(config, "Order", pdf::CosObject::array(std::move(order)));
    }
    // Position 0 goes back to D only if it was read from there; otherwise it belongs with the rest
    // in Configs.
    if (k == 0 && content->has_default) {
      pdf::dict_set(properties, "D", pdf::CosObject::dictionary(std::move(config)));
    } else {
      others.push_back(pdf::CosObject::dictionary(std::move(config)));
    }
  }
  // Configs is not created where it was absent. Where present, it is written anew with its
  // configurations inline, so entries that were not dictionaries disappear.
  if (properties.get("Configs") != nullptr) pdf::dict_set(properties, "Configs", pdf::CosObject::array(std::move(others)));
  pdf::dict_set(catalog, "OCProperties", pdf::CosObject::dictionary(std::move(properties)));
  return true;
}

}  // namespace varnosta::preflight
