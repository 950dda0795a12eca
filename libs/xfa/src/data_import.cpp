/*
 * Replaces a document's XFA form data with the contents of an XML data file. The text passes size
 * and nesting checks and is parsed, and then the elements to import are picked by what the root
 * is: an XDP, a datasets element, a data element or the form's bare data root. They are copied
 * into an edit tree under one shared budget, and the tree goes to the datasets writer. Only that
 * last step touches the PDF document, so a file refused earlier leaves it as it was.
 */
#include "xfa/data_import.hpp"

#include "xfa/data_edit.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/xml.hpp"

#include <fmt/format.h>

#include <utility>

namespace varnosta::xfa {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::uint32_t import_node_limit = 1000000;

XfaError too_deep() {
  return XfaError::with_message(fmt::format("the data file nests more than {} levels deep", import_depth_limit));
}

bool is_data_namespace(const std::optional<std::string>& uri) { return !uri || *uri == xfa_data_namespace; }

bool is_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Copies elements into the edit's tree, charging every element and every
// name, value and text to one budget.
class ImportConverter {
 public:
  explicit ImportConverter(const XfaXmlDocument& document) : document_(document) {}

  // Recursive, one call per element, with text and attributes charged before they are kept. The
  // first refusal is handed up through the callers, so no partial tree comes out.
  std::expected<ImportedDataElement, XfaError> convert(std::size_t node, std::uint32_t depth) {
    if (depth > import_depth_limit) return std::unexpected(too_deep());
    if (budget_.nodes_left == 0) return std::unexpected(XfaError::with_message("the data file holds too many nodes"));
    --budget_.nodes_left;
    ++converted_;
    const XfaXmlElement& element = *document_.element(node);
    ImportedDataElement out;
    out.name = element.name;
    out.namespace_uri = element.namespace_uri;
    if (!charge(element.name.size() + (element.namespace_uri ? element.namespace_uri->size() : 0))) {
      return std::unexpected(too_large());
    }
    for (const XfaXmlAttribute& a : element.attributes) {
      if (!charge(a.name.size() + (a.namespace_uri ? a.namespace_uri->size() : 0) + a.value.size())) {
        return std::unexpected(too_large());
      }
      // Declarations are charged but not copied: elements and attributes already carry their
      // namespace in namespace_uri.
      if (a.name == "xmlns" || a.namespace_uri == xmlns_namespace_uri) continue;
      out.attributes.push_back({a.name, a.namespace_uri, a.value});
    }
    for (const std::size_t child : element.children) {
      if (const XfaXmlText* text = document_.text(child)) {
        if (!charge(text->text.size())) return std::unexpected(too_large());
        // Text around child elements is joined into one string: a, then a child, then b gives
        // "ab", with the child kept apart.
        out.text += text->text;
        continue;
      }
      auto converted = convert(child, depth + 1);
      if (!converted) return std::unexpected(std::move(converted.error()));
      out.children.push_back(std::move(*converted));
    }
    // The indentation of a formatted file is not data.
    if (!out.children.empty() && is_white_space(out.text)) out.text.clear();
    return out;
  }

  std::uint64_t converted() const { return converted_; }

 private:
  // A fresh budget is asked for the figure because budget_ has been drawn down by the time this
  // message is built.
  static XfaError too_large() {
    return XfaError::with_message(
        fmt::format("the data file expands to more than {} MB", ImportBudget{}.bytes_left / 1048576));
  }

  bool charge(std::uint64_t bytes) {
    // Comparing before subtracting keeps the remainder from going below zero; a charge equal to
    // the remainder still passes and leaves 0.
    if (bytes > budget_.bytes_left) return false;
    budget_.bytes_left -= bytes;
    return true;
  }

  const XfaXmlDocument& document_;
  ImportBudget budget_;
  std::uint64_t converted_ = 0;
};

// The data element of a datasets element, or the refusal.
std::expected<std::size_t, XfaError> data_of_datasets(const XfaXmlDocument& document, std::size_t datasets) {
  const std::optional<std::size_t> data = NextDataChild(document, datasets).next();
  if (!data) return std::unexpected(XfaError::unreadable("the datasets hold no data element"));
  return *data;
}

struct ChosenElements {
  std::vector<std::size_t> elements;
  std::uint32_t depth = 0;  // of the first level
};

// The branches run from wrapper to bare root, and the first match wins. A data root counts as a
// wrapper even when expected_root is given; that name is compared only for a root without a
// namespace that is none of the wrappers. Without expected_root, such a root is accepted under its
// own name.
std::expected<ChosenElements, XfaError> choose_elements(const XfaXmlDocument& document,
                                                        std::optional<std::string_view> expected_root) {
  const std::size_t root = document.root;
  const XfaXmlElement& element = *document.element(root);
  std::optional<std::size_t> data;
  if (element.name == "xdp") {
    const std::optional<std::size_t> datasets = next_datasets_child(document, root).next();
    if (!datasets) return std::unexpected(XfaError::unreadable("the XDP holds no datasets"));
    auto found = data_of_datasets(document, *datasets);
    if (!found) return std::unexpected(std::move(found.error()));
    data = *found;
  } else if (element.name == "data" && is_data_namespace(element.namespace_uri)) {
    data = root;
  } else if (element.name == "datasets" && is_data_namespace(element.namespace_uri)) {
    auto found = data_of_datasets(document, root);
    if (!found) return std::unexpected(std::move(found.error()));
    data = *found;
  } else if (element.namespace_uri) {
    return std::unexpected(XfaError::unreadable(fmt::format("<{}> is not XFA form data", element.name)));
  } else if (expected_root && *expected_root != element.name) {
    return std::unexpected(XfaError::unreadable(
        fmt::format("the data file's root is <{}>; this form's data root is <{}>", element.name, *expected_root)));
  } else {
    return ChosenElements{{root}, 0};
  }
  // Below a wrapper the children are imported, one level down, hence depth 1. A data element
  // without children gives an empty list, not a refusal.
  ChosenElements out{{}, 1};
  ElementChildren children(document, *data);
  while (const std::optional<std::size_t> child = children.next()) out.elements.push_back(*child);
  return out;
}

}  // namespace

std::expected<ImportOutcome, XfaError> import_data_file(pdf::CosDocument& document, std::string_view text,
                                                        std::optional<std::string_view> expected_root,
                                                        std::optional<pdf::CosObjectId> keep_in_place) {
  if (text.size() > import_text_limit) {
    return std::unexpected(
        XfaError::with_message(fmt::format("the data file is larger than {} MB", import_text_limit / 1048576)));
  }
  while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  // Measured on the raw text, so an overly nested file is refused before the parser sees it.
  if (xml_nesting_depth(text) > import_depth_limit) return std::unexpected(too_deep());
  auto parsed = parse_xfa_xml(text, import_node_limit);
  if (!parsed) return std::unexpected(XfaError::unreadable(fmt::format("the data file is not XML: {}", parsed.error())));
  auto chosen = choose_elements(*parsed, expected_root);
  if (!chosen) return std::unexpected(std::move(chosen.error()));

  // One converter serves the whole import, so its limits and its count span all chosen elements
  // rather than restarting for each.
  ImportConverter converter(*parsed);
  ReplaceDataEdit edit;
  for (const std::size_t element : chosen->elements) {
    auto converted = converter.convert(element, chosen->depth);
    if (!converted) return std::unexpected(std::move(converted.error()));
    edit.elements.push_back(std::move(*converted));
  }

  auto written = write_datasets(document, {XfaDataEdit(std::move(edit))}, keep_in_place);
  if (!written) return std::unexpected(XfaError::from_pdf(std::move(written.error())));
  // The writer can succeed as a call and still write nothing; its first warning then becomes the
  // error text.
  if (!written->written) {
    return std::unexpected(XfaError::unreadable(written->warnings.empty() ? std::string("the data could not be written")
                                                                          : std::move(written->warnings.front())));
  }
  // converted() counts elements at every depth, not just the chosen ones.
  return ImportOutcome{std::move(written->warnings), converter.converted(), written->packet};
}

}  // namespace varnosta::xfa
