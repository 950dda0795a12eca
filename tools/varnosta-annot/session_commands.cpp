/*
 * Runs the commands that work through an editing session: a batch of edits from JSON, the comment
 * list as JSON, and a display copy. For an edit, the JSON is first turned into one engine action,
 * then the file is opened in a session of its own, the action is applied, and the session's
 * committed bytes are returned. Readers of the JSON throw a private refusal type, which batch_of
 * turns into an error text before any engine call. The three commands share open_for_session,
 * whose success guarantees a parsed document, and their session ends with the call.
 */
#include "session_commands.hpp"

#include "engine/apply_batch.hpp"
#include "engine/commit_batch.hpp"
#include "engine/display_copy.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_session.hpp"
#include "engine/history_label.hpp"
#include "engine/open_for_editing.hpp"
#include "json_numbers.hpp"
#include "measure_actions.hpp"
#include "opened_document.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace varnosta::annot_tool {
namespace {

using nlohmann::json;

// A refusal of the actions file, with the place it was found.
struct BadAction {
  // The text shown to the user; batch_of puts the action's position before it when the list holds
  // more than one.
  std::string text;
};

// Absent and null give the fallback, a present value of the wrong type is refused. Looking up a
// key in a value that isn't an object finds nothing in this library, so such a value yields the
// fallback too; callers that need an object must test for it themselves.
template <typename T>
T field(const json& object, const char* key, T fallback) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  if (!tool_args::holds_exactly<T>(*found)) throw BadAction{fmt::format("\"{}\" has the wrong type", key)};
  try {
    return found->get<T>();
  } catch (const json::exception&) {
    throw BadAction{fmt::format("\"{}\" has the wrong type", key)};
  }
}

// Keeps "not given" apart from an empty text: absent or null gives no value, while "" gives a
// value that is empty.
std::optional<std::string> optional_text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw BadAction{fmt::format("\"{}\" must be a text", key)};
  return found->get<std::string>();
}

// Reads any group of exactly four numbers, so the resize and pop-up rectangles go through it as
// well. The order of the corners isn't checked.
annot::LinkArea area_of(const json& value) {
  if (!value.is_array() || value.size() != 4) throw BadAction{"an area is four numbers"};
  annot::LinkArea area{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number()) throw BadAction{"an area is four numbers"};
    area[i] = value[i].get<double>();
  }
  return area;
}

// {"address": "..."} or {"page": N, "fit": 0..5, "zoom": percent}; absent
// or null chooses nothing.
annot::LinkTarget target_of(const json& value) {
  if (value.is_null()) return std::monostate{};
  if (!value.is_object()) throw BadAction{"a target is an object"};
  // An address wins over a page: when both are present, "page", "fit" and "zoom" are not read.
  if (value.contains("address")) return annot::LinkWebTarget{field<std::string>(value, "address", "")};
  annot::LinkPageTarget page;
  page.page = field<std::uint64_t>(value, "page", 0);
  const auto fit = field<unsigned>(value, "fit", 0);
  // The range test has to come before the cast to the enumeration, since a cast doesn't reject a
  // number that has no named value.
  if (fit > 5) throw BadAction{"a fit is 0 to 5"};
  page.fit = static_cast<annot::LinkFit>(fit);
  page.zoom_percent = field<double>(value, "zoom", 100);
  return page;
}

annot::LinkStyle style_of(const json& value) {
  annot::LinkStyle style;
  if (value.is_null()) return style;
  if (!value.is_object()) throw BadAction{"a style is an object"};
  if (value.contains("colour")) {
    const json& c = value["colour"];
    if (!c.is_array() || c.size() != 3) throw BadAction{"a colour is three numbers"};
    style.red = c[0].get<double>();
    style.green = c[1].get<double>();
    style.blue = c[2].get<double>();
  }
  // Each fallback is the value the default style already holds, so a style that names only "width"
  // changes the width and leaves the rest at the defaults.
  style.width = field<double>(value, "width", style.width);
  style.highlight = field<std::uint8_t>(value, "highlight", style.highlight);
  style.border_visible = field<bool>(value, "border_visible", style.border_visible);
  style.dashed = field<bool>(value, "dashed", style.dashed);
  style.underline = field<bool>(value, "underline", style.underline);
  return style;
}

// Returns a copy of the member, or null when it is absent, so the readers that take a whole value
// handle both cases alike. It also avoids indexing a constant object with a missing key, which is
// undefined in this library.
json member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? json() : *found;
}

// Three numbers, or null or absent for none.
std::optional<std::array<double, 3>> colour_of(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array() || value.size() != 3) throw BadAction{"a colour is three numbers"};
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!value[i].is_number()) throw BadAction{"a colour is three numbers"};
    out[i] = value[i].get<double>();
  }
  return out;
}

// A list of [x, y] pairs.
std::vector<annot::Point> points_of(const json& value) {
  if (!value.is_array()) throw BadAction{"points are a list of [x, y] pairs"};
  std::vector<annot::Point> out;
  out.reserve(value.size());
  for (const json& p : value) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
      throw BadAction{"points are a list of [x, y] pairs"};
    }
    out.emplace_back(p[0].get<double>(), p[1].get<double>());
  }
  return out;
}

// Builds the engine action for one JSON object. Page and annotation are read before the kind is
// looked at, so a wrong type in either refuses the action even for a kind that doesn't use them.
// Both default to 0 when absent.
engine::EditAction action_of(const json& value) {
  if (!value.is_object()) throw BadAction{"an action is an object"};
  const std::string kind = field<std::string>(value, "kind", "");
  const auto page = field<std::uint64_t>(value, "page", 0);
  const auto annotation = field<std::uint64_t>(value, "annotation", 0);
  // The measurement and 3D kinds are tried first. A refusal from there is thrown again as this
  // unit's own type, so it gets the same position prefix as the others; an empty success means the
  // kind belongs to the tests below.
  if (auto measured = measure_action_of(value); !measured) {
    throw BadAction{measured.error()};
  } else if (*measured) {
    return std::move(**measured);
  }
  if (kind == "SetNoteIcon") {
    engine::SetNoteIcon edit;
    edit.page = page;
    edit.annotation = annotation;
    edit.author = optional_text(value, "author");
    edit.subject = optional_text(value, "subject");
    // 14 is both the default and the upper limit: an icon of 20 is lowered to 14 instead of being
    // refused. The limit is applied before the cast, which would otherwise wrap 256 to 0.
    edit.icon = static_cast<std::uint8_t>(std::min<unsigned>(field<unsigned>(value, "icon", 14), 14));
    return edit;
  }
  if (kind == "AddLink") {
    return engine::AddLink{page, area_of(member(value, "area")), target_of(member(value, "target")),
                           style_of(member(value, "style"))};
  }
  if (kind == "ChangeLinkProperties") {
    engine::ChangeLinkProperties edit;
    edit.page = page;
    edit.annotation = annotation;
    // Only keys that are present set a part of the change. A null differs from an absent key here:
    // a null target sets the empty target, a null style sets the default style, and a null area is
    // refused.
    if (value.contains("area")) edit.area = area_of(value["area"]);
    if (value.contains("target")) edit.target = target_of(value["target"]);
    if (value.contains("style")) edit.style = style_of(value["style"]);
    return edit;
  }
  if (kind == "DeleteLink") return engine::DeleteLink{page, annotation};
  if (kind == "RemoveAllLinks") {
    engine::RemoveAllLinks edit;
    // Absent and null leave the page list as the action makes it, while an empty list is assigned
    // as an empty list.
    if (value.contains("pages") && !value["pages"].is_null()) {
      edit.pages = field<std::vector<std::uint64_t>>(value, "pages", {});
    }
    return edit;
  }
  if (kind == "CreateWebLinks") {
    engine::CreateWebLinks edit;
    const json requests = member(value, "requests");
    if (!requests.is_array()) throw BadAction{"\"requests\" is a list"};
    for (const json& r : requests) {
      annot::WebLinkRequest request;
      request.page = field<std::uint64_t>(r, "page", 0);
      request.address = field<std::string>(r, "address", "");
      // An entry that isn't an object is refused here: its page and address quietly take their
      // fallbacks, but its "rects" comes out null and fails the list test.
      const json rects = member(r, "rects");
      if (!rects.is_array()) throw BadAction{"\"rects\" is a list"};
      for (const json& rect : rects) request.rects.push_back(area_of(rect));
      edit.requests.push_back(std::move(request));
    }
    edit.style = style_of(member(value, "style"));
    return edit;
  }
  if (kind == "DeleteComment") return engine::DeleteComment{page, annotation};
  if (kind == "MoveComment") {
    return engine::MoveComment{page, annotation, field<double>(value, "dx", 0), field<double>(value, "dy", 0)};
  }
  if (kind == "EraseInk") {
    // An absent "path" arrives as null and is refused by points_of, so the path is required, while
    // "reach" falls back to 1.
    return engine::EraseInk{page, annotation, points_of(member(value, "path")), field<double>(value, "reach", 1)};
  }
  if (kind == "ReshapeComment") return engine::ReshapeComment{page, annotation, points_of(member(value, "points"))};
  if (kind == "ResizeComment") {
    const annot::LinkArea rect = area_of(member(value, "rect"));
    return engine::ResizeComment{page, annotation, {rect[0], rect[1], rect[2], rect[3]}};
  }
  if (kind == "SetCommentPopUp") {
    engine::SetCommentPopUp edit;
    edit.page = page;
    edit.annotation = annotation;
    // Rectangle and open state are independent. Without a rectangle that part stays unset, and
    // without "open" the value 2 leaves the state as it is, so an action can change either one
    // alone.
    if (value.contains("rect") && !value["rect"].is_null()) {
      const annot::LinkArea r = area_of(value["rect"]);
      edit.rect = annot::Rect{r[0], r[1], r[2], r[3]};
    }
    edit.open = field<std::uint32_t>(value, "open", 2);
    if (edit.open > 2) throw BadAction{"\"open\" is 0 (close), 1 (open) or 2 (as it is)"};
    return edit;
  }
  if (kind == "ReplaceText") {
    engine::ReplaceText edit;
    edit.page = page;
    const json quads = member(value, "quads");
    if (!quads.is_array()) throw BadAction{"\"quads\" is a list of eight numbers each"};
    for (const json& q : quads) {
      // Each quad is four corners as eight plain numbers. The length is tested first, so the loop
      // can index all eight entries.
      if (!q.is_array() || q.size() != 8) throw BadAction{"\"quads\" is a list of eight numbers each"};
      annot::Quad quad{};
      for (std::size_t i = 0; i < 8; ++i) {
        if (!q[i].is_number()) throw BadAction{"\"quads\" is a list of eight numbers each"};
        quad[i] = q[i].get<double>();
      }
      edit.quads.push_back(quad);
    }
    edit.text = field<std::string>(value, "text", "");
    edit.author = field<std::string>(value, "author", "");
    return edit;
  }
  if (kind == "EditComment") return engine::EditComment{page, annotation, field<std::string>(value, "text", "")};
  if (kind == "SetFontSize") return engine::SetFontSize{page, annotation, field<double>(value, "size", 12)};
  if (kind == "SetLineEndings") {
    engine::SetLineEndings edit;
    edit.page = page;
    edit.annotation = annotation;
    edit.style.colour = colour_of(member(value, "colour"));
    // The tests for presence matter because the field's fallback would otherwise store an opacity
    // of 1 for a key that was left out. Absent and null leave the style's part unset.
    if (value.contains("opacity") && !value["opacity"].is_null()) edit.style.opacity = field<double>(value, "opacity", 1);
    if (value.contains("width") && !value["width"].is_null()) edit.style.width = field<double>(value, "width", 1);
    if (value.contains("endings") && !value["endings"].is_null()) {
      std::vector<annot::LineEnding> endings;
      for (const unsigned e : field<std::vector<unsigned>>(value, "endings", {})) {
        // Checked before the cast to the enumeration. One value above 9 refuses the whole action,
        // so no partial list of endings gets through.
        if (e > 9) throw BadAction{"a line ending is 0 to 9"};
        endings.push_back(static_cast<annot::LineEnding>(e));
      }
      edit.style.endings = std::move(endings);
    }
    return edit;
  }
  // An absent or null "fill" is passed on as no colour and isn't refused, unlike a list of the
  // wrong length.
  if (kind == "SetFillColour") return engine::SetFillColour{page, annotation, colour_of(member(value, "fill"))};
  if (kind == "SetCommentColours") {
    const auto colour = colour_of(member(value, "colour"));
    // The main colour is required here, so null and absent are refused, while the fill may be left
    // out. The test also makes the dereference in the next statement valid.
    if (!colour) throw BadAction{"\"colour\" is three numbers"};
    return engine::SetCommentColours{page, annotation, *colour, colour_of(member(value, "fill"))};
  }
  if (kind == "SetBorderColour") return engine::SetBorderColour{page, annotation, colour_of(member(value, "colour"))};
  if (kind == "SetBorderShape") {
    const auto shape = field<unsigned>(value, "shape", 0);
    if (shape > 2) throw BadAction{"a border shape is 0 (rectangle), 1 (oval) or 2 (circle)"};
    return engine::SetBorderShape{page, annotation, static_cast<std::uint8_t>(shape)};
  }
  if (kind == "ReplyToComment") {
    engine::ReplyToComment edit;
    edit.page = page;
    edit.annotation = annotation;
    edit.text = field<std::string>(value, "text", "");
    edit.options.author = optional_text(value, "author");
    return edit;
  }
  if (kind == "SetReviewStatus") {
    engine::SetReviewStatus edit;
    edit.page = page;
    edit.annotation = annotation;
    const auto state = field<unsigned>(value, "state", 0);
    if (state > 4) throw BadAction{"a review state is 0 to 4"};
    edit.state = static_cast<annot::ReviewState>(state);
    edit.text = field<std::string>(value, "author", "");
    return edit;
  }
  // Reached when no test above matched, which includes an action without a "kind", whose name is
  // then shown as empty.
  throw BadAction{fmt::format("unknown action kind \"{}\"", kind)};
}

std::expected<engine::EditAction, std::string> batch_of(const std::string& text) {
  // The last argument turns off the parser's exceptions: broken JSON gives a discarded value,
  // which the next line tests for.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("the actions are not JSON"));
  if (!parsed.is_array() || parsed.empty()) {
    return std::unexpected(std::string("the actions are a list of one or more objects"));
  }
  try {
    // A single action is returned as it is, so the history label comes from that action and not
    // from the batch name "Edit". Its refusal carries no position, as there is only one.
    if (parsed.size() == 1) return action_of(parsed[0]);
    std::vector<engine::EditAction> actions;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      try {
        actions.push_back(action_of(parsed[i]));
      } catch (const BadAction& bad) {
        // Positions count from 0, so a fault in the third action reads "action 2: ...". The new
        // throw leaves the loop and is caught by the outer handler, so the actions built before it
        // are dropped.
        throw BadAction{fmt::format("action {}: {}", i, bad.text)};
      }
    }
    return engine::RunBatch("Edit", std::move(actions));
  } catch (const BadAction& bad) {
    return std::unexpected(bad.text);
  }
}

// Null stands for "not set", which keeps it apart from an empty string in the output.
json optional_json(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

template <std::size_t N>
json floats(const std::array<float, N>& values) {
  // JSON numbers are stored as doubles, so a float is printed with the digits of its widened
  // value: 0.1 comes out as 0.10000000149011612. A comparison of the output should allow for that.
  return json(std::vector<float>(values.begin(), values.end()));
}

json id_json(const std::optional<pdf::CosObjectId>& id) {
  // An object id becomes a pair of number and generation, such as [12, 0], or null for an
  // annotation without an id.
  return id ? json::array({id->number, id->generation}) : json();
}

std::string list_json(const std::vector<render::AnnotationInfo>& list) {
  json out = json::array();
  for (const render::AnnotationInfo& a : list) {
    json quads = json::array();
    for (const auto& q : a.quads) quads.push_back(floats(q));
    json points = json::array();
    for (const auto& p : a.points) points.push_back(floats(p));
    json popup;
    // The pop-up's id is written inside the pop-up object, so it appears only when there is a
    // pop-up; otherwise the whole member is null.
    if (a.popup) popup = {{"rect", floats(a.popup->rect)}, {"open", a.popup->open}, {"id", id_json(a.popup_id)}};
    out.push_back({{"subtype", a.subtype},
                   {"page", a.page_index},
                   {"index", a.annot_index},
                   {"id", id_json(a.id)},
                   {"rect", floats(a.rect)},
                   {"quads", quads},
                   {"points", points},
                   {"author", optional_json(a.author)},
                   {"contents", optional_json(a.contents)},
                   {"modified", optional_json(a.modified)},
                   {"name", optional_json(a.name)},
                   {"in_reply_to_name", optional_json(a.in_reply_to_name)},
                   {"state", optional_json(a.state)},
                   {"state_model", optional_json(a.state_model)},
                   {"intent", optional_json(a.intent)},
                   {"colour", a.colour ? floats(*a.colour) : json()},
                   {"reply_to", a.reply_to ? json::array({a.reply_to->first, a.reply_to->second}) : json()},
                   {"callout", a.callout ? floats(*a.callout) : json()},
                   {"popup", popup},
                   {"reply_group", a.reply_group},
                   {"locked", a.locked},
                   {"fill_sign", a.fill_sign},
                   {"no_rotate", a.no_rotate}});
  }
  // Indents by one space and ends with a line break, so the text can go to stdout unchanged. Each
  // entry has the same keys, with null for a missing value, so readers need no test for absent
  // keys.
  return out.dump(1) + "\n";
}

}  // namespace

std::expected<void, std::string> open_for_session(OpenedDocument& opened, const std::string& name,
                                                  pdf::SharedBuffer file) {
  // Comes before the open, so the setting already holds while the file is being loaded.
  engine::set_scripts_off(opened.session, true);
  auto id = engine::open_for_editing(opened.session, name, std::move(file));
  if (!id) return std::unexpected(fmt::format("{}: {}", name, brenvik::open_error_text(id.error())));
  auto document = engine::find_document(opened.session, *id);
  // The pointer refers to the document held for this session, so the session has to stay alive as
  // long as the pointer is used; keeping both in one OpenedDocument sees to that.
  if (!document) return std::unexpected(document.error().text());
  opened.id = *id;
  opened.document = *document;
  // Opening can succeed although the file didn't parse; the session then holds a record with a
  // failure text and no document. Turning that into an error here lets callers dereference the
  // document without a test of their own.
  if (!opened.document->document) {
    return std::unexpected(fmt::format("{}: {}", name, opened.document->parse_failure));
  }
  return {};
}

std::expected<EditResult, std::string> edit_document(const std::string& name, pdf::SharedBuffer file,
                                                     const std::string& actions_json) {
  // The actions are parsed before the file is opened, so a bad list is refused without the cost of
  // a session.
  auto action = batch_of(actions_json);
  if (!action) return std::unexpected(action.error());
  OpenedDocument opened;
  if (auto ok = open_for_session(opened, name, std::move(file)); !ok) return std::unexpected(ok.error());
  // Taken before the call below, which moves the action away and leaves nothing reliable to make a
  // label from.
  const std::string label = engine::history_action_label(*action).text;
  auto applied = engine::apply_batch_with_history(opened.session, opened.id, std::move(*action));
  if (!applied) return std::unexpected(applied.error().text());
  // Read after the batch was applied, so these are the bytes with the edit in them.
  return EditResult{opened.document->committed_bytes, label};
}

std::expected<std::string, std::string> comments_json(const std::string& name, pdf::SharedBuffer file) {
  OpenedDocument opened;
  if (auto ok = open_for_session(opened, name, std::move(file)); !ok) return std::unexpected(ok.error());
  return list_json(engine::read_annotation_summary(*opened.document->document));
}

std::expected<pdf::SharedBuffer, std::string> display_copy(const std::string& name, pdf::SharedBuffer file) {
  OpenedDocument opened;
  // The buffer is copied here and not moved, unlike in the other two commands, because it is
  // needed again below.
  if (auto ok = open_for_session(opened, name, file); !ok) return std::unexpected(ok.error());
  engine::SessionDocument& d = *opened.document;
  std::vector<sign::SignatureReport> signatures = d.signatures ? *d.signatures : std::vector<sign::SignatureReport>();
  // Uses the session's committed bytes when there are any and the input file otherwise. When no
  // signature reports are present, an empty list is passed.
  return engine::build_display_copy(*d.document, d.committed_bytes ? d.committed_bytes : file, signatures,
                                    *d.validity_labels, d.form_appearances, d.appearance_cache);
}

}  // namespace varnosta::annot_tool
