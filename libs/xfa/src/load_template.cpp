/*
 * Turns XFA template text into either an expanded text or a loaded form. Both public entry points
 * start with the same preparation, which bounds the input, parses it and locates the template
 * element. If the template carries prototype references, an expander writes a new text with them
 * resolved, within an output limit scaled to the input. The loader parses that text again and
 * builds the form from it, falling back to the unexpanded document when expansion or the second
 * parse fails. State from a form packet beside the template is then laid over the form, and
 * problems that do not stop the load are gathered as warnings.
 */
#include "xfa/load_template.hpp"

#include "derived_tables.hpp"
#include "prototypes.hpp"
#include "template_readers.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/xml.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::xfa {
namespace {

constexpr std::uint64_t max_template_bytes = 100663296;
constexpr std::uint64_t max_nesting = 1024;
// Applies to the first parse and to the second parse of the expanded text, so resolving prototypes
// cannot get a larger tree through than the reader would take directly.
constexpr std::uint32_t template_node_limit = 2000000;

// The name alone is not enough: the element must also have a namespace containing "xfa-template"
// or, failing that, a direct subform child. The second test admits templates written without a
// namespace.
bool is_template_element(const XfaXmlDocument& d, std::size_t node) {
  const XfaXmlElement* e = d.element(node);
  if (e == nullptr || e->name != "template") return false;
  if (e->namespace_uri && e->namespace_uri->find("xfa-template") != std::string::npos) return true;
  return find_child_element(d, node, "subform").has_value();
}

// Looks at the root and its direct children only, and the first match in document order wins. This
// covers a bare template as well as one wrapped in an outer packet element.
std::optional<std::size_t> find_template_element(const XfaXmlDocument& d) {
  if (is_template_element(d, d.root)) return d.root;
  ElementChildren kids(d, d.root);
  while (const auto c = kids.next()) {
    if (is_template_element(d, *c)) return c;
  }
  return std::nullopt;
}

// Decides whether the costly expansion and second parse are needed at all. A reference that is
// blank after trimming counts as absent, so use="" or use="  " does not trigger expansion.
bool uses_prototypes(const XfaXmlDocument& d, std::size_t element) {
  DescendantsPreorder walk(d, element);
  while (const auto node = walk.next()) {
    if (!d.is_element(*node)) continue;
    for (const char* name : {"use", "usehref"}) {
      const auto v = attribute_value(d, *node, name);
      if (v && !base::trim_white_space(*v).empty()) return true;
    }
  }
  return false;
}

// The index has meaning only together with this document, so the two travel as one value.
struct Prepared {
  XfaXmlDocument document;
  std::size_t template_element = 0;
};

std::expected<Prepared, XfaError> prepare(std::string_view text) {
  if (text.size() > max_template_bytes) {
    return std::unexpected(XfaError::with_message(fmt::format(
        "the template is {} bytes, past the {} bytes the reader accepts", text.size(), max_template_bytes)));
  }
  // The depth is measured on the raw text before parsing, so overly deep input is refused before a
  // tree is built for it. A depth of exactly 1024 is still accepted.
  const std::uint64_t depth = xml_nesting_depth(text);
  if (depth > max_nesting) {
    return std::unexpected(XfaError::unreadable(fmt::format(
        "the template nests XML elements {} deep, past the {} the reader accepts", depth, max_nesting)));
  }
  auto document = parse_xfa_xml(text, template_node_limit);
  if (!document) return std::unexpected(XfaError::unreadable("template XML: " + document.error()));
  const auto element = find_template_element(*document);
  if (!element) return std::unexpected(XfaError::unreadable("no <template> element"));
  return Prepared{std::move(*document), *element};
}

// Allows the expansion four times the template's own length, held between 1048576 and 67108864
// bytes. A template of 100000 bytes gives 400000 and is raised to the lower bound; one of 1000000
// bytes gets 4000000.
std::uint64_t output_limit_for(const XfaXmlDocument& d, std::size_t element) {
  const auto [start, end] = xfa_element_span(d, element);
  const std::uint64_t length = end - start;
  constexpr std::uint64_t low = 1048576, high = 67108864;
  // Comparing with high / 4 (16777216) first means the multiplication below cannot overflow.
  if (length > high / 4) return high;
  return std::clamp<std::uint64_t>(length * 4, low, high);
}

void add_once(std::vector<std::string>& warnings, std::string text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
}

// The expander records problems as flags, so each kind yields one warning however many elements
// ran into it. Callers run this before looking at the expander's error, so the flags are reported
// for a failed expansion too.
void flag_warnings(const detail::PrototypeExpander& x, std::vector<std::string>& warnings) {
  if (x.reference_to_other_document) {
    add_once(warnings, "a prototype reference (usehref) points to another document; it is not followed");
  }
  if (x.reference_names_nothing) {
    add_once(warnings,
             "a prototype reference (use or usehref) names nothing of its kind in the template; the element is "
             "read without it");
  }
  if (x.reference_loop_cut) add_once(warnings, "a prototype reference leads back to itself; the loop is cut there");
  if (x.chain_too_long) {
    add_once(warnings, fmt::format("a chain of prototypes is longer than {}; the farthest are left out", 32));
  }
}

}  // namespace

std::expected<ExpandedTemplate, XfaError> expand_template_text(std::string_view text) {
  auto prepared = prepare(text);
  if (!prepared) return std::unexpected(prepared.error());
  ExpandedTemplate out;
  const auto [start, end] = xfa_element_span(prepared->document, prepared->template_element);
  // The span offsets index the text that was parsed, so this cuts the template out exactly as
  // written, without any packets around it.
  out.original = std::string(text.substr(start, end - start));
  // With no prototypes the expanded text is left unset, and the caller has the original to work
  // with.
  if (!uses_prototypes(prepared->document, prepared->template_element)) return out;
  detail::PrototypeExpander x(prepared->document, prepared->template_element,
                              output_limit_for(prepared->document, prepared->template_element));
  detail::expand_template(x);
  flag_warnings(x, out.warnings);
  if (x.error) {
    out.error = *x.error;
  } else {
    out.text = std::move(x.output);
  }
  return out;
}

std::expected<LoadedTemplate, XfaError> load_template(std::string_view text) {
  auto prepared = prepare(text);
  if (!prepared) return std::unexpected(prepared.error());
  // This reference points into the prepared value, which has to stay alive and unmoved until the
  // end: the form packet is read from it even when an expanded document replaces it as the source
  // of the template.
  const XfaXmlDocument& original = prepared->document;
  std::vector<std::string> warnings;

  std::optional<XfaXmlDocument> expanded;
  if (uses_prototypes(original, prepared->template_element)) {
    detail::PrototypeExpander x(original, prepared->template_element,
                                output_limit_for(original, prepared->template_element));
    detail::expand_template(x);
    flag_warnings(x, warnings);
    if (x.error) {
      // A failed expansion does not fail the load. The variable for the expanded document stays
      // empty, which sends the code below back to the original.
      warnings.push_back(fmt::format("the template's prototypes {}; it is read without resolving them", *x.error));
    } else {
      auto reread = parse_xfa_xml(x.output, template_node_limit);
      if (reread) {
        expanded = std::move(*reread);
      } else {
        warnings.push_back(fmt::format(
            "the template with its prototypes resolved could not be read again ({}); it is read without them",
            reread.error()));
      }
    }
  }
  const XfaXmlDocument& d = expanded ? *expanded : original;
  // The expander's output has the template as its root element, while in the original it may sit
  // one level down. An element index from one document must not be used with the other.
  const std::size_t template_element = expanded ? expanded->root : prepared->template_element;

  const auto root_subform = find_child_element(d, template_element, "subform");
  if (!root_subform) return std::unexpected(XfaError::unreadable("the template has no root subform"));
  LoadedTemplate loaded;
  XfaForm& form = loaded.form;
  form.root = detail::parse_container(d, *root_subform, warnings, 0, detail::layout_from_attribute);
  // A page set inside the root subform takes precedence; one placed directly under the template is
  // read only when the subform supplied none.
  if (!form.root.page_areas) {
    if (const auto page_set = find_child_element(d, template_element, "pageSet")) {
      form.root.page_areas = detail::parse_page_set(d, *page_set, warnings, 0);
    }
  }

  // Form packets are siblings of the template, so they are searched for in the original document;
  // the expanded text covers the template alone.
  ElementChildren top(original, original.root);
  while (const auto c = top.next()) {
    const XfaXmlElement* e = original.element(*c);
    if (e->name != "form" || !e->namespace_uri || e->namespace_uri->find("xfa-form") == std::string::npos) continue;
    if (const auto sub = find_child_element(original, *c, "subform")) {
      // The template's presence is kept unless the packet states one. The children's state is
      // applied in either case.
      if (const auto presence = attribute_value(original, *sub, "presence")) {
        form.root.properties.presence = detail::parse_presence(presence);
      }
      detail::apply_form_packet_state(form.root.children, original, *sub, 0);
    }
    // Only the first matching form packet counts, even if it holds no subform.
    break;
  }

  // The two walks over the root as one Subform item at depth 0: its
  // children and page areas at depth 1. They only read, so they run over
  // the root itself rather than over a copy of it.
  detail::collect_page_number_fields(form.root.children, form.page_number_fields, 1);
  detail::collect_embed_names(form.root.children, form.embed_names, 1);
  if (form.root.page_areas) {
    for (const PageArea& page : *form.root.page_areas) {
      detail::collect_page_number_fields(page.children, form.page_number_fields, 1);
      detail::collect_embed_names(page.children, form.embed_names, 1);
    }
  }
  // The names gathered above are compared with field ids, and each field that matches is also
  // recorded by the sequence of step names along its path. Listing the paths is skipped when
  // nothing was gathered.
  if (!form.embed_names.empty()) {
    for (const FieldSomPath& f : list_field_som_paths(form)) {
      if (!form.embed_names.contains(f.id)) continue;
      std::vector<std::string> names;
      for (SomStep& s : resolve_som_path(form, f.path)) names.push_back(std::move(s.name));
      form.embed_paths.insert(std::move(names));
    }
  }
  // Moved last because the parsing steps above keep appending to the local list.
  loaded.warnings = std::move(warnings);
  return loaded;
}

}  // namespace varnosta::xfa
