/*
 * Runs the XFA library on a text or a document and renders the outcome as text, with results in a
 * Listing's out and, for most commands, warnings in its errors. The first helpers turn template
 * nodes into JSON and call one another down the tree, from containers to items to fields and their
 * values. The listing functions share a pattern: call the library, return failed on an error,
 * otherwise format line by line. The editing commands first turn their input into XfaDataEdit
 * values, then pass them to write_datasets and report what it did.
 */
#include "xfa_commands.hpp"

#include "xfa/data_dates.hpp"
#include "xfa/data_values.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/typed_passwords.hpp"
#include "xfa/xfa_form.hpp"
#include "forms/read_form_fields.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/packets.hpp"
#include "xfa/load_template.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xml.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace varnosta::xfa_tool {
namespace {

using nlohmann::json;
using namespace varnosta::xfa;

// Joins namespace and name into one text: subform in urn:x becomes {urn:x}subform. Without a
// namespace the bare name is returned, so the two cases stay distinct.
std::string clark(const std::string& name, const std::optional<std::string>& ns) {
  return ns ? "{" + *ns + "}" + name : name;
}

// An unset value becomes null and its key is still written, so an object has the same keys whether
// or not its optional values are set.
template <typename T>
json opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// An unset colour is null, which keeps it apart from black, written as [0, 0, 0] for zero
// components.
json color(const std::optional<XfaColor>& c) {
  if (!c) return nullptr;
  return json::array({c->r, c->g, c->b});
}

// Enumerations are written as their numbers here and in the helpers below, so reordering an
// enumeration changes the listing even when the template is the same.
json edge(const Edge& e) {
  return {{"thickness", e.thickness}, {"color", color(e.color)}, {"presence", static_cast<int>(e.presence)},
          {"stroke", static_cast<int>(e.stroke)}};
}

// No border at all gives null, while a border without edges gives an object with empty arrays.
// Edges and corners keep the order they are stored in.
json border(const std::optional<Border>& b) {
  if (!b) return nullptr;
  json edges = json::array(), corners = json::array();
  for (const Edge& e : b->edges) edges.push_back(edge(e));
  for (const Corner& c : b->corners) {
    corners.push_back({{"radius", c.radius}, {"presence", static_cast<int>(c.presence)}, {"inverted", c.inverted}});
  }
  return {{"edges", edges}, {"corners", corners}, {"fill", color(b->fill)}, {"presence", static_cast<int>(b->presence)}};
}

// The order is top, right, bottom, left, and a reader of the listing has only the position to go
// by.
json margin(const Margin& m) { return json::array({m.top, m.right, m.bottom, m.left}); }

json font(const XfaFont& f) {
  return {{"size", opt(f.size)}, {"color", color(f.color)}, {"horizontal_scale", opt(f.horizontal_scale)},
          {"typeface", opt(f.typeface)}, {"weight", f.weight}, {"posture", f.posture}, {"underline", f.underline}};
}

json para(const XfaPara& p) {
  return {{"line_height", opt(p.line_height)}, {"margin_left", opt(p.margin_left)},
          {"margin_right", opt(p.margin_right)}, {"space_above", opt(p.space_above)},
          {"space_below", opt(p.space_below)}, {"text_indent", opt(p.text_indent)},
          {"v_align", static_cast<int>(p.v_align)}, {"h_align", static_cast<int>(p.h_align)}};
}

// Recurses into the children without a depth limit of its own, so it relies on the loaded tree
// being of reasonable depth.
json script_property(const ScriptProperty& p) {
  json children = json::array();
  for (const ScriptProperty& c : p.children) children.push_back(script_property(c));
  return {{"name", p.name}, {"attributes", p.attributes}, {"children", children},
          {"text", p.text ? json(*p.text) : json(nullptr)}};
}

// Shared by containers, areas, fields, draws and exclusion groups. It dereferences
// script_properties without a test, so a node must have it set even when it has no script
// elements.
json properties(const NodeProperties& p) {
  json elements = json::array();
  for (const ScriptProperty& e : p.script_properties->elements) elements.push_back(script_property(e));
  return {{"x", opt(p.x)}, {"y", opt(p.y)}, {"w", opt(p.w)}, {"h", opt(p.h)}, {"min_w", opt(p.min_w)},
          {"max_w", opt(p.max_w)}, {"min_h", opt(p.min_h)}, {"max_h", opt(p.max_h)}, {"font", font(p.font)},
          {"para", para(p.para)}, {"border", border(p.border)}, {"margin", margin(p.margin)}, {"name", opt(p.name)},
          {"id", opt(p.id)}, {"relevant_print", p.relevant_print}, {"relevant_other", opt(p.relevant_other)},
          {"traverse_first", opt(p.traverse_first)}, {"traverse_next", opt(p.traverse_next)},
          {"script_properties", {{"attributes", p.script_properties->attributes}, {"elements", elements}}},
          {"anchor_x", p.anchor_x}, {"anchor_y", p.anchor_y}, {"col_span", p.col_span},
          {"presence", static_cast<int>(p.presence)}, {"rotate", p.rotate}};
}

// The single key of the result tells which alternative the variant held; no value gives null.
json value(const TemplateValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return nullptr;
  if (const auto* t = std::get_if<std::string>(&v)) return {{"text", *t}};
  if (const auto* rich = std::get_if<std::vector<RichParagraph>>(&v)) {
    json paragraphs = json::array();
    for (const RichParagraph& p : *rich) {
      json runs = json::array();
      for (const RichRun& r : p.runs) {
        runs.push_back({{"size", opt(r.size)}, {"scale", opt(r.scale)}, {"text", r.text}, {"embed", opt(r.embed)},
                        {"link", r.link ? json(*r.link) : json(nullptr)}, {"bold", r.bold}, {"italic", r.italic},
                        {"underline", r.underline}});
      }
      paragraphs.push_back({{"runs", runs}, {"alignment", static_cast<int>(p.alignment)}});
    }
    return {{"rich_text", paragraphs}};
  }
  if (const auto* i = std::get_if<TemplateImage>(&v)) {
    // Gives the number of bytes instead of the picture itself, which keeps the line short; two
    // pictures of equal size look alike here.
    return {{"image", {{"content_type", i->content_type}, {"bytes", i->data.size()}, {"href", opt(i->href)}}}};
  }
  if (const auto* l = std::get_if<TemplateLine>(&v)) return {{"line", {{"edge", edge(l->edge)}, {"rising", l->rising}}}};
  // The last alternative is taken without a test. If the variant gains another one, std::get
  // throws here until a branch for it is added above.
  const auto& r = std::get<TemplateRectangle>(v);
  return {{"rectangle", border(*r.border)}};
}

json event(const EventScript& e) {
  return {{"activity", e.activity}, {"script", e.script}, {"is_formcalc", e.is_formcalc}};
}

json events(const std::vector<EventScript>& list) {
  json out = json::array();
  for (const EventScript& e : list) out.push_back(event(e));
  return out;
}

json field(const FieldNode& f) {
  // Stays null for a field without a caption, so the key is there in both cases.
  json caption = nullptr;
  if (f.caption) {
    caption = {{"reserve", opt(f.caption->reserve)}, {"value", value(f.caption->value)}, {"font", font(f.caption->font)},
               {"para", para(f.caption->para)}, {"presence", static_cast<int>(f.caption->presence)},
               {"placement", static_cast<int>(f.caption->placement)}};
  }
  // Calculate and validate hold one script each and become null when unset, unlike events, which
  // is a list and becomes an empty array.
  return {{"properties", properties(f.properties)}, {"ui_kind", static_cast<int>(f.ui_kind)},
          {"check_size", opt(f.check_size)}, {"max_chars", opt(f.max_chars)},
          {"widget_border", border(f.widget_border)}, {"widget_margin", margin(f.widget_margin)},
          {"caption", caption}, {"display_items", f.display_items}, {"save_items", f.save_items},
          {"events", events(f.events)}, {"tool_tip", opt(f.tool_tip)}, {"ui_picture", opt(f.ui_picture)},
          {"bind_picture", opt(f.bind_picture)}, {"calculate", f.calculate ? event(*f.calculate) : json(nullptr)},
          {"validate", f.validate ? event(*f.validate) : json(nullptr)},
          {"validate_message", opt(f.validate_message)}, {"format_picture", opt(f.format_picture)},
          {"value", value(f.value)}, {"round_check", f.round_check}, {"multi_line", f.multi_line},
          {"no_scroll", f.no_scroll}, {"required", f.required}, {"list_open", f.list_open},
          {"multi_select", f.multi_select}, {"text_entry", f.text_entry}, {"numeric", f.numeric},
          {"bind_elsewhere", f.bind_elsewhere}, {"keep_intact", f.keep_intact},
          {"access", static_cast<int>(f.access)}};
}

// Declared ahead because container and items call each other: a container lists its children, and
// a child may be a container.
json items(const std::vector<TemplateItem>& list);

json occur(const Occur& o) {
  return {{"bounded", o.bounded}, {"max", o.max}, {"min", o.min}, {"initial", o.initial}};
}

json container(const ContainerNode& c) {
  // Null means the container has no page areas at all; an empty array means it has the list but
  // nothing in it.
  json pages = nullptr;
  if (c.page_areas) {
    pages = json::array();
    for (const PageArea& p : *c.page_areas) {
      json areas = json::array();
      // Each content area is four numbers in the order x, y, width, height.
      for (const ContentArea& a : p.content_areas) areas.push_back(json::array({a.x, a.y, a.w, a.h}));
      pages.push_back({{"occur_bounded", p.occur_bounded}, {"occur_max", p.occur_max}, {"occur_min", p.occur_min},
                       {"content_areas", areas}, {"children", items(p.children)}, {"name", opt(p.name)},
                       {"width", p.width}, {"height", p.height}});
    }
  }
  return {{"properties", properties(c.properties)}, {"occur", occur(c.occur)}, {"children", items(c.children)},
          {"events", events(c.events)}, {"column_widths", c.column_widths}, {"page_areas", pages},
          {"overflow_leader", opt(c.overflow_leader)}, {"break_before", c.break_before},
          {"break_after", c.break_after}, {"is_subform_set", c.is_subform_set},
          {"layout", static_cast<int>(c.layout)}};
}

// Puts the tag beside the payload, since the payload's keys alone do not name the kind. The
// accessors give null for other kinds, so the tests pick the matching one, and an item that none
// matches keeps a null payload.
json items(const std::vector<TemplateItem>& list) {
  json out = json::array();
  for (const TemplateItem& item : list) {
    json payload;
    if (const ContainerNode* c = item.subform()) payload = container(*c);
    if (const AreaNode* a = item.area()) payload = {{"properties", properties(a->properties)}, {"children", items(a->children)}};
    if (const FieldNode* f = item.field()) payload = field(*f);
    if (const DrawNode* d = item.draw()) payload = {{"properties", properties(d->properties)}, {"value", value(d->value)}};
    if (const ExclGroupNode* g = item.excl_group()) {
      json fields = json::array();
      for (const FieldNode& f : g->fields) fields.push_back(field(f));
      payload = {{"properties", properties(g->properties)}, {"fields", fields}, {"events", events(g->events)},
                 {"tool_tip", opt(g->tool_tip)}, {"required", g->required}, {"layout", static_cast<int>(g->layout)}};
    }
    out.push_back({{"tag", item.tag()}, {"item", payload}});
  }
  return out;
}

// Gives the common shape of a failure: ok false, nothing in out, and the text with a line end in
// errors.
Listing failed(std::string text) {
  Listing l;
  l.ok = false;
  l.errors = std::move(text) + "\n";
  return l;
}

}  // namespace

// One prefixed line for each warning, and an empty string for none, so callers can append the
// result without testing first.
std::string warnings_text(const std::vector<std::string>& warnings) {
  std::string out;
  for (const std::string& w : warnings) out += "warning: " + w + "\n";
  return out;
}

// Without dump the outcome is one line of totals; with it, one JSON array per element in document
// order and no totals. A text that does not parse gives a failure in both modes.
Listing xml_listing(std::string_view text, bool dump) {
  auto document = parse_xfa_xml(text, 2000000);
  if (!document) return failed(document.error());
  Listing l;
  std::uint64_t elements = 0, texts = 0;
  DescendantsPreorder walk = descendants_preorder(*document);
  while (const auto node = walk.next()) {
    const XfaXmlElement* e = document->element(*node);
    // The walk visits text nodes too, and a null element is how they show themselves.
    if (e == nullptr) {
      ++texts;
      continue;
    }
    ++elements;
    if (!dump) continue;
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const XfaXmlAttribute& a : e->attributes) attributes.emplace_back(clark(a.name, a.namespace_uri), a.value);
    // Sorted so that the listing does not depend on the order in which the source wrote the
    // attributes. Names are compared in their {namespace}name form.
    std::sort(attributes.begin(), attributes.end());
    // The third entry is the text directly under this element; nested elements get lines of their
    // own.
    json line = json::array({clark(e->name, e->namespace_uri), attributes, direct_text(*document, e->children)});
    l.out += line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  }
  if (!dump) l.out = fmt::format("{} elements, {} text nodes\n", elements, texts);
  return l;
}

// Measures the raw text without building a document first, so it has no failure path here.
Listing depth_listing(std::string_view text) {
  Listing l;
  l.out = fmt::format("{}\n", xml_nesting_depth(text));
  return l;
}

// Fails in two ways. When the expansion itself returns an error there is nothing else to show;
// when it returns a result that carries an error, the warnings gathered so far are printed ahead
// of it.
Listing expand_listing(std::string_view text) {
  auto expanded = expand_template_text(text);
  if (!expanded) return failed(fmt_xfa_error(expanded.error()));
  Listing l;
  l.errors = warnings_text(expanded->warnings);
  if (expanded->error) {
    l.ok = false;
    l.errors += "the template's prototypes " + *expanded->error + "\n";
    return l;
  }
  // The text is unset when the expansion produced no new one, and the original is then printed.
  l.out = (expanded->text ? *expanded->text : expanded->original) + "\n";
  return l;
}

// The warnings follow the JSON in out, not in errors, so only the first line of the output is to
// be parsed as JSON.
Listing template_listing(std::string_view text) {
  auto loaded = load_template(text);
  if (!loaded) return failed(fmt_xfa_error(loaded.error()));
  const XfaForm& form = loaded->form;
  json page_numbers = json::array();
  for (const auto& [id, kind] : form.page_number_fields) page_numbers.push_back(json::array({id, kind}));
  json doc = {{"root", container(form.root)},
              {"page_number_fields", page_numbers},
              {"embed_names", form.embed_names},
              {"embed_paths", form.embed_paths}};
  Listing l;
  l.out = doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n" + warnings_text(loaded->warnings);
  return l;
}

// Prints tab-separated columns: kind, path, id, and a fourth only for hidden objects. A missing id
// leaves its column empty, so the columns after it do not shift.
Listing fields_listing(std::string_view text) {
  auto loaded = load_template(text);
  if (!loaded) return failed(fmt_xfa_error(loaded.error()));
  Listing l;
  for (const ObjectSomPath& o : list_object_som_paths(loaded->form)) {
    // The group test comes first; a field inside an exclusion group is then a member, and the rest
    // are plain fields.
    const char* kind = o.kind == TemplateItemKind::ExclGroup ? "exclGroup" : o.group_member ? "member" : "field";
    l.out += fmt::format("{}\t{}\t{}{}\n", kind, o.path, o.id.value_or(""), o.hidden ? "\thidden" : "");
  }
  l.errors = warnings_text(loaded->warnings);
  return l;
}

// Prints the path as resolved against the loaded form, so the line can differ from the path passed
// in.
Listing som_listing(std::string_view text, std::string_view path) {
  auto loaded = load_template(text);
  if (!loaded) return failed(fmt_xfa_error(loaded.error()));
  Listing l;
  l.out = som_path_text(resolve_som_path(loaded->form, path)) + "\n";
  return l;
}

namespace {

// Prints leaves only; an element with children shows up just as part of their paths. The starting
// node's own name is not printed, because the caller passes an empty path.
void list_data(const XfaDataNode& node, const std::string& path, Listing& l, std::uint32_t depth) {
  std::map<std::string, std::uint64_t> seen;
  for (const XfaDataNode& child : node.children) {
    // Counts by name among siblings, starting at 0: children a, b, a become a[0], b[0], a[1].
    const std::uint64_t index = seen[child.name]++;
    const std::string child_path = fmt::format("{}{}{}[{}]", path, path.empty() ? "" : ".", child.name, index);
    if (child.children.empty()) {
      // Written as a JSON string, so tabs and line breaks in the text are escaped and cannot break
      // the two-column line.
      l.out += child_path + "\t" + json(child.text).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    } else if (depth < 64) {
      list_data(child, child_path, l, depth + 1);
    }
  }
}

}  // namespace

// One JSON pair of name and text per packet, in the order they were read. A packet without a name
// gets null.
Listing packets_listing(const pdf::CosDocument& document) {
  auto packets = read_xfa_packet_list(document);
  if (!packets) return failed(fmt_xfa_error(packets.error()));
  // The read can succeed and still find no form, so the inner optional needs its own test before
  // it is dereferenced twice below.
  if (!*packets) return failed(fmt_xfa_error(XfaError::not_xfa_form()));
  Listing l;
  for (const XfaPacket& p : **packets) {
    l.out += json::array({p.name ? json(*p.name) : json(nullptr), p.text}).dump(-1, ' ', false,
                                                                                json::error_handler_t::replace) +
             "\n";
  }
  return l;
}

Listing datasets_listing(const pdf::CosDocument& document) {
  auto packets = read_xfa_packet_list(document);
  if (!packets) return failed(fmt_xfa_error(packets.error()));
  if (!*packets) return failed(fmt_xfa_error(XfaError::not_xfa_form()));
  const FormData data = read_form_data(**packets);
  Listing l;
  l.errors = warnings_text(data.warnings);
  // Datasets without a data element are no failure: out stays empty and the warnings tell what was
  // found.
  if (data.data) list_data(*data.data, "", l, 0);
  return l;
}

// A document without a record is a failure here. The record's warnings go to out with the counts,
// as they are part of what was recorded.
Listing layout_record_listing(const pdf::CosDocument& document) {
  const std::optional<LayoutRecord> record = read_layout_record(document);
  if (!record) return failed("the document has no layout record");
  Listing l;
  l.out = fmt::format("pages {}\nfields {}\n", record->page_count, record->field_count);
  for (const std::string& w : record->warnings) l.out += "warning " + w + "\n";
  return l;
}

// Several date pictures come in one argument, divided by bars, and are passed on in that order.
// The value is written in the output picture, or the command fails when none of them reads it.
Listing date_listing(std::string_view pictures, std::string_view output, std::string_view value) {
  std::vector<std::string> list;
  for (std::size_t start = 0;;) {
    const std::size_t bar = pictures.find('|', start);
    // With a|b the first round takes a and restarts at 2; the second finds no bar and takes the
    // rest. Two bars in a row give an empty entry, and an empty argument gives a list of one.
    list.emplace_back(pictures.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  const std::optional<std::string> written = reformat_date_value(list, value, output);
  if (!written) return failed("the value does not read exactly in any of the date pictures");
  Listing l;
  l.out = *written + "\n";
  return l;
}

namespace {

// Refuses other JSON types with a message of its own before the text is parsed into a path.
SomPath json_path(const json& value) {
  if (!value.is_string()) throw std::invalid_argument("a path must be a string");
  SomPath path = som_path_from_text(value.get<std::string>());
  return path;
}

// The caller starts at depth 1, so 64 levels are accepted and the 65th throws. Only the name is
// required. Errors travel as exceptions up to write_listing.
ImportedDataElement json_element(const json& value, int depth) {
  if (depth > 64) throw std::invalid_argument("the elements nest too deeply");
  if (!value.is_object()) throw std::invalid_argument("an element must be an object");
  ImportedDataElement e;
  e.name = value.at("name").get<std::string>();
  // A null namespace counts as a missing one, so input may spell out the key either way.
  if (value.contains("namespace") && !value.at("namespace").is_null()) e.namespace_uri = value.at("namespace").get<std::string>();
  if (value.contains("text")) e.text = value.at("text").get<std::string>();
  if (value.contains("attributes")) {
    for (const json& a : value.at("attributes")) {
      // An attribute is an array of name, namespace or null, and value. All three places must
      // exist, since at throws on a short array.
      ImportedAttribute attribute;
      attribute.name = a.at(0).get<std::string>();
      if (!a.at(1).is_null()) attribute.namespace_uri = a.at(1).get<std::string>();
      attribute.value = a.at(2).get<std::string>();
      e.attributes.push_back(std::move(attribute));
    }
  }
  if (value.contains("children")) {
    for (const json& c : value.at("children")) e.children.push_back(json_element(c, depth + 1));
  }
  return e;
}

// Turns one JSON edit into the matching alternative of XfaDataEdit. An unknown kind throws, so a
// misspelt edit stops the command instead of being skipped.
XfaDataEdit json_edit(const json& value) {
  const std::string kind = value.at("kind").get<std::string>();
  if (kind == "values") {
    ValuesEdit edit;
    for (const json& v : value.at("values")) {
      XfaDataValue d;
      // The path is kept both as given and parsed; the text serves for messages and listings, the
      // parsed form for finding the node.
      d.path_text = v.at("path").get<std::string>();
      d.path = json_path(v.at("path"));
      if (d.path.empty()) throw std::invalid_argument("a value's path is empty");
      d.value = v.at("value").get<std::string>();
      d.create_empty = v.value("create_empty", false);
      edit.values.push_back(std::move(d));
    }
    return edit;
  }
  if (kind == "remove") return RemoveEdit{json_path(value.at("path"))};
  if (kind == "replace-data") {
    ReplaceDataEdit edit;
    for (const json& e : value.at("elements")) edit.elements.push_back(json_element(e, 1));
    return edit;
  }
  if (kind == "typed-content") {
    return TypedContentEdit{json_path(value.at("path")), value.at("content_type").get<std::string>(),
                            value.at("content").get<std::string>()};
  }
  throw std::invalid_argument("unknown edit kind \"" + kind + "\"");
}

// Tells three outcomes apart: written, nothing to do, and nothing written for a reason given in
// the warnings. Only the last of these sets ok to false; a library error is returned as a failure
// before.
Listing written_listing(const pdf::PdfResult<DatasetsWriteOutcome>& written) {
  if (!written) return failed(written.error().text());
  Listing l;
  l.errors = warnings_text(written->warnings);
  if (!written->written) {
    // Without a warning the data already held what the edits ask for.
    if (written->warnings.empty()) {
      // Assigning loses nothing, because errors is empty when there are no warnings. The Listing
      // stays ok.
      l.errors = "the data already holds this; nothing was changed\n";
    } else {
      l.errors += "nothing was written\n";
      l.ok = false;
    }
    return l;
  }
  l.out = fmt::format("packet {} {}\n", written->packet.number, written->packet.generation);
  return l;
}

}  // namespace

// All edits are read before the document is handed on, so one bad edit in the list means that none
// is applied. They are then written in one call.
Listing write_listing(pdf::CosDocument& document, std::string_view edits_json) {
  std::vector<XfaDataEdit> edits;
  try {
    const json parsed = json::parse(edits_json);
    if (!parsed.is_array()) return failed("the edits must be a JSON array");
    for (const json& e : parsed) edits.push_back(json_edit(e));
  } catch (const std::exception& e) {
    return failed(fmt::format("the edits cannot be read: {}", e.what()));
  }
  return written_listing(write_datasets(document, edits, std::nullopt));
}

// Copies what the form fields hold into the XFA data. A document that is not an XFA form ends
// here, but a template that fails to load for another reason does not: the values are then carried
// without it, and a warning says so.
Listing carry_listing(pdf::CosDocument& document) {
  auto loaded = load_form_template(document);
  if (!loaded && loaded.error().kind == XfaErrorKind::NotXfaForm) return failed(fmt_xfa_error(loaded.error()));
  // Null when the template did not load, which carry_field_values_to_data is given as it is. The
  // pointer borrows from loaded, which must stay alive.
  const XfaForm* form = loaded ? loaded->form.get() : nullptr;
  std::vector<XfaDataValue> values = carry_field_values_to_data(document, collect_field_values(document), form);
  // Done before the edit is built, so the dropped entries never reach the writer.
  drop_empty_copies(values);
  std::vector<std::vector<XfaDataValue>> lists;
  std::vector<std::optional<SomPath>> removals;
  append_value_edit(values, lists, removals);
  // An empty list of edits means there was nothing to carry; the test also guards the front call
  // below.
  if (lists.empty()) return failed("the form has no field values to carry");
  Listing l = written_listing(write_datasets(document, {ValuesEdit{std::move(lists.front())}}, std::nullopt));
  // Put ahead of the writer's messages, as the template's failure came first and may explain them.
  if (!loaded) l.errors = "warning: " + fmt_xfa_error(loaded.error()) + "\n" + l.errors;
  return l;
}

// The reverse direction of carry_listing: shows what the data would give to the fields, without
// changing the document.
Listing values_listing(const pdf::CosDocument& document) {
  const std::vector<FieldValue> entries = collect_field_values(document);
  Listing l;
  for (const auto& [name, input] : field_values_from_data(document, entries)) {
    json value;
    std::string kind;
    if (const auto* text = std::get_if<forms::TextValue>(&input)) {
      kind = "text";
      value = text->text;
    } else if (const auto* check = std::get_if<forms::CheckValue>(&input)) {
      kind = "check";
      value = check->checked;
    } else if (const auto* radio = std::get_if<forms::RadioValue>(&input)) {
      kind = "radio";
      // A radio group with no chosen state gives null, which is distinct from any state name.
      value = opt(radio->state);
    } else {
      // Other kinds of input have no line in this listing.
      continue;
    }
    l.out += fmt::format("{}\t{}\t{}\n", name, kind, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return l;
}

// Lists the typed passwords found in the data and, when asked, writes the cleared state into the
// document and checks it. Without clear, or with none found, it stops after the list.
Listing passwords_listing(pdf::CosDocument& document, bool clear) {
  auto found = clear_typed_passwords(document);
  if (!found) return failed(fmt_xfa_error(found.error()));
  Listing l;
  for (const XfaDataValue& v : *found) {
    l.out += fmt::format("{}\t{}\n", v.path_text, json(v.value).dump(-1, ' ', false, json::error_handler_t::replace));
  }
  if (!clear || found->empty()) return l;
  // The list just found goes back as a single values edit, aimed at the datasets object the
  // document has now.
  auto written = write_datasets(document, {ValuesEdit{*found}}, find_datasets_object(document));
  if (!written) return failed(written.error().text());
  l.errors = warnings_text(written->warnings);
  // Searches a second time, after the write, since success is judged by what the document holds. A
  // write that did nothing, a failed search or a value still found each make the command fail.
  auto again = clear_typed_passwords(document);
  if (!written->written || !again || !again->empty()) {
    l.errors += "the XFA datasets password values could not be cleared\n";
    l.ok = false;
  }
  return l;
}

}  // namespace varnosta::xfa_tool
