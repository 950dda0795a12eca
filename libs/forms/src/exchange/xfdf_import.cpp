// XFDF documents: comments with their appearances, pop-ups and replies,
// imported to the pages they name or pasted onto one page under new names,
// and the field values of the fields element.
#include "base/utf8.hpp"
#include "exchange_internal.hpp"
#include "forms/exchange/comments.hpp"
#include "forms/exchange/xfdf.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>

namespace varnosta::forms {

namespace {

using pdf::CosObject;
using pdf::CosObjectId;

// The fields element is read at depth 0 and every named field makes a call one deeper, even a
// field without children. 64 nested fields are therefore accepted, and the 65th fails.
constexpr std::size_t xfdf_field_depth = 64;
// Decoded appearance bytes allowed for all comments of one import together. Four appearances of
// the full 16 MiB each use it up.
constexpr std::uint64_t appearance_bytes = std::uint64_t{64} << 20;

// Left column in lower case, because pdf_subtype lowers the element name before comparing. An
// element not listed here is skipped by import_xfdf.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> xfdf_annot_kinds = {{
    {"text", "Text"},           {"freetext", "FreeText"},   {"line", "Line"},         {"square", "Square"},
    {"circle", "Circle"},       {"polygon", "Polygon"},     {"polyline", "PolyLine"}, {"highlight", "Highlight"},
    {"underline", "Underline"}, {"squiggly", "Squiggly"},   {"strikeout", "StrikeOut"}, {"stamp", "Stamp"},
    {"caret", "Caret"},         {"ink", "Ink"},             {"fileattachment", "FileAttachment"},
    {"sound", "Sound"},         {"redact", "Redact"},
}};

std::optional<std::string_view> pdf_subtype(std::string_view element_name) {
  const std::string lower = base::ascii_lower(xml::xml_local_name(element_name));
  for (const auto& [xfdf, subtype] : xfdf_annot_kinds) {
    if (xfdf == lower) return subtype;
  }
  return std::nullopt;
}

// A non-empty run of decimal digits after an optional "+", without
// overflow.
std::optional<std::size_t> page_attribute(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tests for overflow before multiplying. With a 64-bit size_t and value 1844674407370955161,
    // the digit 5 still fits and gives the maximum, while the digit 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Looks at direct children only and compares local names with case, ignoring any namespace prefix.
// Further matches after the first are never seen.
const xml::XmlElement* first_child(const xml::XmlElement& element, std::string_view local) {
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* child = node.element();
    if (child != nullptr && xml::xml_local_name(child->name) == local) return child;
  }
  return nullptr;
}

// An entry that is absent, or is not a flat array of numbers, is left as it was.
void shift_entry(pdf::CosDictionary& dict, std::string_view key, double dx, double dy) {
  const CosObject* value = dict.get(key);
  if (value == nullptr) return;
  if (std::optional<CosObject> shifted = shift_coordinates(*value, dx, dy)) {
    pdf::dict_set(dict, std::string(key), std::move(*shifted));
  }
}

// InkList is handled apart from the other keys because it is an array of paths: shift_coordinates
// refuses an array whose items are arrays. A path that can't be shifted is cloned unchanged, so
// the list keeps its length and order.
void shift_comment(pdf::CosDictionary& dict, double dx, double dy) {
  for (std::string_view key : {"Rect", "QuadPoints", "Vertices", "L", "CL"}) shift_entry(dict, key, dx, dy);
  const CosObject* ink = dict.get("InkList");
  if (ink == nullptr || ink->as_array() == nullptr) return;
  pdf::CosArray paths;
  for (const CosObject& path : *ink->as_array()) {
    std::optional<CosObject> shifted = shift_coordinates(path, dx, dy);
    paths.push_back(shifted ? std::move(*shifted) : pdf::clone_object(path));
  }
  pdf::dict_set(dict, "InkList", CosObject::array(std::move(paths)));
}

// The page number a user reads, for any index.
std::string one_based(std::size_t index) {
  // Adding 1 to the largest index would wrap to 0, so the result is written out as text.
  if (index == std::numeric_limits<std::size_t>::max()) return "18446744073709551616";
  return std::to_string(index + 1);
}

}  // namespace

// Items at even positions are x and those at odd positions y: [10 20 30 40] moved by 5 and -5
// becomes [15 15 35 35]. Integers come back as reals. One item that is not a number rejects the
// whole array, so no caller gets a half-shifted one.
std::optional<CosObject> shift_coordinates(const CosObject& value, double dx, double dy) {
  const pdf::CosArray* array = value.as_array();
  if (array == nullptr) return std::nullopt;
  pdf::CosArray out;
  out.reserve(array->size());
  for (std::size_t k = 0; k < array->size(); ++k) {
    const CosObject& item = (*array)[k];
    double n = 0;
    if (const std::int64_t* i = item.as_integer()) n = static_cast<double>(*i);
    else if (const double* r = item.as_real()) n = *r;
    else return std::nullopt;
    out.push_back(CosObject::real(n + (k % 2 == 0 ? dx : dy)));
  }
  return CosObject::array(std::move(out));
}

namespace exchange_detail {

// Flattens nested fields into entries with dotted names, parents before children: a field "a"
// holding a field "b" with value "1" yields only "a.b". A field without a name is skipped along
// with everything inside it. On failure, out keeps the entries gathered so far.
std::expected<void, ExchangeError> read_xfdf_fields(const xml::XmlElement& element, const std::string& parent,
                                                    std::size_t depth, std::vector<ImportedEntry>& out) {
  if (depth > xfdf_field_depth) {
    return std::unexpected(
        ExchangeError::unreadable(fmt::format("XFDF fields nest more than {} deep", xfdf_field_depth)));
  }
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* field = node.element();
    if (field == nullptr || xml::xml_local_name(field->name) != "field") continue;
    const std::optional<std::string_view> name = xml::xml_attribute_value(field->attributes, "name");
    if (!name) continue;
    std::string full = parent.empty() ? std::string(*name) : parent + "." + std::string(*name);
    std::vector<std::string> values;
    bool container = false;
    for (const xml::XmlNode& child_node : field->children) {
      const xml::XmlElement* child = child_node.element();
      if (child == nullptr) continue;
      const std::string_view local = xml::xml_local_name(child->name);
      if (local == "value") values.push_back(xml::xml_direct_text(*child));
      else if (local == "value-richtext" || local == "field") container = true;
    }
    // A field with neither values nor nested content still gets an entry, with an empty value
    // list. One that holds only child fields or rich text gets none, while one with both a value
    // and child fields is reported and then descended into.
    if (!values.empty() || !container) out.push_back({full, std::move(values)});
    if (auto nested = read_xfdf_fields(*field, full, depth + 1, out); !nested) return nested;
  }
  return {};
}

// Places comments first, then links replies, finishes the placer and last applies field values.
// Most flaws in a single comment skip it or add a warning; an error return stops the import and
// undoes nothing already done to working or summary.
std::expected<void, ExchangeError> import_xfdf(pdf::CosDocument& working, std::string_view text, const XfdfMode& mode,
                                               ImportSummary& summary) {
  auto root = read_exchange_xml(text);
  if (!root) return std::unexpected(root.error());
  if (xml::xml_local_name(root->name) != "xfdf") return std::unexpected(ExchangeError{ExchangeErrorKind::NotFormData, {}, {}});
  CommentPlacer placer(working);
  const std::vector<CosObjectId>& pages = placer.pages();
  const bool paste = mode.paste_page.has_value();
  // Pasting needs the page list at once, so a numbering failure ends it here. A plain import
  // reports the same failure only when a comment names a page, which lets a file with just field
  // values through.
  if (paste && placer.page_numbering_failure())
    return std::unexpected(*placer.page_numbering_failure());
  if (paste && *mode.paste_page >= pages.size()) {
    return std::unexpected(
        ExchangeError::unreadable(fmt::format("page {} is not in the document", one_based(*mode.paste_page))));
  }
  XmlNamespaces namespaces;
  append_namespace_declarations(*root, namespaces);

  const xml::XmlElement* annots = first_child(*root, "annots");
  // Maps names in the file to the new ones. It is filled before any comment is placed, because a
  // reply may stand ahead of the comment it answers.
  std::unordered_map<std::string, std::string> renamed;
  const auto new_name = [&](std::size_t number) { return fmt::format("{}-{}", *mode.prefix, number); };
  if (paste && mode.prefix && annots != nullptr) {
    std::size_t number = 0;
    for (const xml::XmlNode& node : annots->children) {
      const xml::XmlElement* comment = node.element();
      if (comment == nullptr) continue;
      // Every child element is counted, even one of an unsupported kind, and the placing loop
      // below counts the same way. With prefix "p", a third element is "p-3" in both loops even if
      // the second is skipped; the two counts must stay in step.
      ++number;
      if (const auto name = xml::xml_attribute_value(comment->attributes, "name")) {
        // emplace keeps the first of two comments with the same name, so replies to that name
        // follow the first one.
        renamed.emplace(std::string(*name), new_name(number));
      }
    }
  }

  std::unordered_map<std::string, CosObjectId> placed_names;
  // Links wait until every comment is placed, since the target's object id may not exist yet when
  // the reply is read.
  std::vector<std::pair<CosObjectId, std::string>> replies;
  std::uint64_t appearance_left = appearance_bytes;
  if (annots != nullptr) {
    append_namespace_declarations(*annots, namespaces);
    std::size_t number = 0;
    for (const xml::XmlNode& node : annots->children) {
      const xml::XmlElement* comment = node.element();
      if (comment == nullptr) continue;
      ++number;
      const std::optional<std::string_view> subtype = pdf_subtype(comment->name);
      if (!subtype) continue;
      std::size_t page = 0;
      if (paste) {
        page = *mode.paste_page;
      } else {
        const auto attribute = xml::xml_attribute_value(comment->attributes, "page");
        const std::optional<std::size_t> index = attribute ? page_attribute(*attribute) : std::nullopt;
        if (index && placer.page_numbering_failure())
          return std::unexpected(*placer.page_numbering_failure());
        // The attribute is a zero-based index. A comment whose page is missing, malformed or past
        // the last page is skipped without a warning.
        if (!index || *index >= pages.size()) continue;
        page = *index;
      }
      const CosObjectId page_id = pages[page];
      std::optional<pdf::CosDictionary> dict = read_xfdf_annot(*comment, namespaces, *subtype, page_id);
      if (!dict) continue;
      const std::optional<std::string_view> name = xml::xml_attribute_value(comment->attributes, "name");
      // The appearance element of a redaction is not read, so it uses none of the budget and gives
      // no warning.
      if (*subtype != "Redact") {
        if (const xml::XmlElement* appearance = find_child_element(*comment, "appearance")) {
          auto payload = read_appearance_payload(*appearance, appearance_left);
          if (const AppearanceValue* value = std::get_if<AppearanceValue>(&payload)) {
            pdf::dict_set(*dict, "AP", store_appearance(*value, working));
          } else {
            const std::string who = name ? std::string(*name) : base::ascii_lower(xml::xml_local_name(comment->name));
            // A bad appearance costs the comment only its AP entry. The warning names the comment,
            // or its element kind when it has no name, and the import goes on.
            summary.warnings.push_back(fmt::format("{}: {}", who, std::get<std::string>(payload)));
          }
        }
      }
      // Replaces whatever name read_xfdf_annot set, using the same new_name as the first loop, so
      // that renamed and placed_names agree.
      if (paste && mode.prefix) pdf::dict_set(*dict, "NM", CosObject(pdf::encode_text_string(new_name(number))));
      if (paste && mode.offset) shift_comment(*dict, (*mode.offset)[0], (*mode.offset)[1]);
      auto id = placer.add_imported_annotation(page_id, std::move(*dict));
      if (!id) return std::unexpected(id.error());
      // Assignment lets a later comment with the same name replace an earlier one as reply target.
      if (paste && mode.prefix) placed_names[new_name(number)] = *id;
      else if (name) placed_names[std::string(*name)] = *id;
      if (const auto reply_to = xml::xml_attribute_value(comment->attributes, "inreplyto")) {
        // A pasted reply is kept only if its target is in renamed, so it never attaches to a
        // comment the document held under the file's old name. Without a prefix that map is empty
        // and no reply is linked.
        if (!paste) {
          replies.emplace_back(*id, std::string(*reply_to));
        } else if (auto target = renamed.find(std::string(*reply_to)); target != renamed.end()) {
          replies.emplace_back(*id, target->second);
        }
      }
      if (const xml::XmlElement* popup = find_child_element(*comment, "popup")) {
        const auto rect = xml::xml_attribute_value(popup->attributes, "rect");
        std::vector<double> numbers = rect ? parse_number_list(*rect) : std::vector<double>{};
        // A pop-up whose rectangle is missing or does not have exactly four numbers is ignored,
        // and its comment stays.
        if (numbers.size() == 4) {
          if (paste && mode.offset) {
            // Moves the pop-up by the same offset as its comment: k 0 and 2 take the x part, 1 and
            // 3 the y part.
            for (std::size_t k = 0; k < 4; ++k) numbers[k] += (*mode.offset)[k % 2];
          }
          const bool open = xml::xml_attribute_value(popup->attributes, "open") == "yes";
          if (auto attached = placer.attach_popup(page_id, *id, numbers, open); !attached) {
            return std::unexpected(ExchangeError{ExchangeErrorKind::Pdf, {}, attached.error()});
          }
        }
      }
      ++summary.comments_added;
    }
  }
  for (const auto& [comment, name] : replies) {
    std::optional<CosObjectId> target;
    // Comments placed by this import take precedence over annotations found by name through the
    // placer, so a file with its own thread is linked within itself.
    if (auto found = placed_names.find(name); found != placed_names.end()) target = found->second;
    else target = placer.find_annotation_by_nm(name);
    // A comment that replies to itself is left without IRT.
    if (!target || *target == comment) continue;
    if (auto linked = link_reply(working, comment, *target); !linked) return linked;
  }
  if (auto finished = placer.finish(); !finished) return finished;
  if (mode.read_fields) {
    if (const xml::XmlElement* fields = first_child(*root, "fields")) {
      std::vector<ImportedEntry> entries;
      // All entries are read before the first is applied, so fields nested too deeply leave every
      // field value untouched, though the comments are already placed.
      if (auto read = read_xfdf_fields(*fields, "", 0, entries); !read) return read;
      apply_imported_values(working, entries, summary);
    }
  }
  return {};
}

}  // namespace exchange_detail

// Reads field values without a document and ignores comments. A file without a fields element
// gives an empty result, not an error, while a root other than xfdf is refused just as in
// import_xfdf.
std::expected<ReadValues, ExchangeError> read_xfdf_values(std::string_view text) {
  auto root = exchange_detail::read_exchange_xml(text);
  if (!root) return std::unexpected(root.error());
  if (xml::xml_local_name(root->name) != "xfdf") return std::unexpected(ExchangeError{ExchangeErrorKind::NotFormData, {}, {}});
  ReadValues read;
  if (const xml::XmlElement* fields = first_child(*root, "fields")) {
    if (auto done = exchange_detail::read_xfdf_fields(*fields, "", 0, read.entries); !done) {
      return std::unexpected(done.error());
    }
  }
  return read;
}

}  // namespace varnosta::forms
