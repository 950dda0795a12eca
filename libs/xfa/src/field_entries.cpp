/*
 * Turns laid-out XFA widgets into the annotations and fields of a PDF form.
 * write_widget_annotation builds the entries that all kinds share, and write_field_entries adds
 * those of the kind and reports flags and naming back in FieldEntries. With these the annotation
 * is completed, stored and linked into the field tree. FormWriteContext carries the state from
 * widget to widget: radio groups, parents of signatures, names in use, top-level fields and the
 * field count. Radio buttons and nested signatures hang below a parent that is made on first use
 * and stored with an empty Kids array, while the ids of its kids gather in the context.
 */
#include "base/utf8.hpp"
#include "forms/number_arrays.hpp"
#include "pdf/text_string.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_fields.hpp"
#include "xfa/writer_helpers.hpp"

#include "text_faces.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace varnosta::xfa {

namespace {

// Bits of the Ff entry, each 1 shifted left by its bit position less one: ff_radio is bit 16, so
// 32768. From ff_multiline on, a bit has its meaning only together with the right field type.
constexpr std::uint64_t ff_read_only = 1, ff_required = 2, ff_multiline = 4096, ff_password = 8192,
                        ff_no_toggle_to_off = 16384, ff_radio = 32768, ff_pushbutton = 65536, ff_combo = 131072,
                        ff_edit = 262144, ff_multi_select = 2097152, ff_do_not_scroll = 8388608;
// Caps the MaxLen entry only; the value itself is not shortened.
constexpr std::uint64_t max_written_length = 100000;
constexpr std::size_t max_link_chars = 2048;
constexpr std::size_t max_signature_parts = 32;

// Encodes as a PDF text string. Entries that must keep their bytes, such as DA and URI, use
// CosObject::string instead.
pdf::CosObject text(std::string_view s) { return pdf::CosObject(pdf::encode_text_string(s)); }
pdf::CosObject ref(pdf::CosObjectId id) { return pdf::CosObject::reference(id.number, id.generation); }
pdf::CosObject name(std::string_view s) { return pdf::new_name_object(s); }

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::vector<std::string> non_empty_lines(std::string_view text_value) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The last line needs no line feed, because its end is set to the size and the next start then
  // lies past it. "a", two line feeds and "b" give two lines; empty text gives none.
  while (start <= text_value.size()) {
    std::size_t end = text_value.find('\n', start);
    if (end == std::string_view::npos) end = text_value.size();
    if (end > start) lines.emplace_back(text_value.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Empty parts are kept so that place_signature can refuse them: "a..b" gives three parts, and an
// empty path gives one empty part.
std::vector<std::string> split_dots(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    parts.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// `on` must not be "Off", or both states would share one key; state_name_from_value sees to that.
pdf::CosObject check_appearances(pdf::CosDocument& document, const std::string& on, double w, double h) {
  pdf::CosDictionary normal;
  pdf::dict_set(normal, on, empty_appearance_xobject(document, w, h));
  pdf::dict_set(normal, "Off", empty_appearance_xobject(document, w, h));
  pdf::CosDictionary ap;
  pdf::dict_set(ap, "N", pdf::CosObject::dictionary(std::move(normal)));
  return pdf::CosObject::dictionary(std::move(ap));
}

void write_alignment(pdf::CosDictionary& field, std::uint8_t align) {
  // 1 is centred and 2 is right-aligned. Left is the default in PDF, so it and any other value
  // write nothing.
  if (align == 1 || align == 2) pdf::dict_set(field, "Q", pdf::CosObject::integer(align));
}

// The chain of non-terminal fields above a signature; false when the
// signature stays a top-level field.
bool place_signature(FormWriteContext& ctx, const WidgetRecord& widget, pdf::CosDictionary& field,
                     FieldEntries& entries) {
  // The checks come before the first change, so a false return leaves the context and the field
  // untouched. A path of one part has no parent to hang below.
  const std::vector<std::string> parts = split_dots(widget.som_path);
  if (parts.size() < 2 || parts.size() > max_signature_parts) return false;
  for (const std::string& p : parts) {
    if (p.empty()) return false;
  }
  std::string prefix;
  // Every shorter prefix must be a parent made here before or a name nobody uses, and the whole
  // path must be unused. The parents are looked up first because they are listed in names_in_use
  // too. For "a.b.sig" with "a" already a parent, only "a.b" and "a.b.sig" have to be free.
  for (std::size_t n = 1; n <= parts.size(); ++n) {
    prefix = n == 1 ? parts[0] : prefix + "." + parts[n - 1];
    if (n < parts.size() && ctx.field_parents.find(prefix) != nullptr) continue;
    if (ctx.names_in_use.contains(prefix)) return false;
  }
  std::optional<std::string> previous;
  std::optional<pdf::CosObjectId> previous_id;
  // Walks all parts but the last and creates only the missing levels. After "form.page.sig", the
  // path "form.page.sig2" finds both parents and adds none.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string full = previous ? *previous + "." + parts[i] : parts[i];
    pdf::CosObjectId id;
    if (const FieldGroup* existing = ctx.field_parents.find(full)) {
      id = existing->parent;
    } else {
      pdf::CosDictionary node;
      pdf::dict_set(node, "T", text(parts[i]));
      pdf::dict_set(node, "Kids", pdf::CosObject::array({}));
      pdf::dict_set(node, std::string(keys::node), pdf::CosObject::boolean(true));
      if (previous_id) pdf::dict_set(node, "Parent", ref(*previous_id));
      id = pdf::add_new_object(ctx.document, pdf::CosObject::dictionary(std::move(node)));
      // The previous level was found or added in the turn before, so its entry exists here. Only a
      // node without a parent is listed as a top-level field.
      if (previous) {
        ctx.field_parents[*previous].kids.push_back(id);
      } else {
        ctx.top_level_fields.push_back(id);
      }
      ctx.field_parents[full] = FieldGroup{id, {}};
      ctx.names_in_use.insert(full);
    }
    previous = full;
    previous_id = id;
  }
  pdf::dict_set(field, "T", text(parts.back()));
  // At least two parts were required above, so the loop ran and the id is set.
  pdf::dict_set(field, "Parent", ref(*previous_id));
  // This keeps write_widget_annotation from writing its own name over T and from listing the
  // signature at the top level; the parent's name tells it where to add the kid.
  entries.own_field = false;
  entries.parent_full_name = previous;
  return true;
}

// The buttons of a group share one parent, found by the group name. The first button creates it,
// so the font of that button decides the parent's DA.
std::expected<void, pdf::PdfError> write_radio(FormWriteContext& ctx, const WidgetRecord& widget,
                                               pdf::CosDictionary& field, FieldEntries& entries) {
  const std::string& group = widget.kind.group_name;
  pdf::CosObjectId parent;
  if (const FieldGroup* existing = ctx.radio_groups.find(group)) {
    parent = existing->parent;
    // Required is a property of the group, so one required button is enough. The parent is already
    // stored, so it is copied, changed and replaced under the same id.
    if (widget.required != 0) {
      const pdf::SharedObject stored = pdf::get_object(ctx.document, parent.number, parent.generation);
      pdf::CosObject copy = stored ? *stored : pdf::CosObject::null();
      pdf::CosDictionary* dict = copy.as_dictionary();
      if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
      if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(parent));
      const std::int64_t ff = pdf::dict_get_integer(*dict, "Ff").value_or(0);
      pdf::dict_set(*dict, "Ff", pdf::CosObject::integer(ff | static_cast<std::int64_t>(ff_required)));
      auto replaced = pdf::replace_object(ctx.document, parent.number, parent.generation, std::move(copy));
      if (!replaced) return std::unexpected(replaced.error());
    }
  } else {
    pdf::CosDictionary dict;
    pdf::dict_set(dict, "FT", name("Btn"));
    // The bits are distinct, so adding them equals combining them: 49152 for a plain group and
    // 49154 for a required one.
    pdf::dict_set(dict, "Ff", pdf::CosObject::integer(static_cast<std::int64_t>(
                                  ff_radio + ff_no_toggle_to_off + (widget.required != 0 ? ff_required : 0))));
    pdf::dict_set(dict, "T", text(group));
    pdf::dict_set(dict, "V", name("Off"));
    pdf::dict_set(dict, "DA", pdf::CosObject::string(default_appearance(
                                  {widget.font_size, widget.font_r, widget.font_g, widget.font_b, widget.family,
                                   widget.bold, widget.italic})));
    pdf::dict_set(dict, "Kids", pdf::CosObject::array({}));
    const std::size_t dot = widget.som_path.rfind('.');
    // The group gets the path of its button without the last step: "form.group.b1" gives
    // "form.group". A path without a dot is taken whole.
    pdf::dict_set(dict, std::string(keys::som),
                  text(dot == std::string::npos ? widget.som_path : widget.som_path.substr(0, dot)));
    parent = pdf::add_new_object(ctx.document, pdf::CosObject::dictionary(std::move(dict)));
    ctx.radio_groups[group] = FieldGroup{parent, {}};
    ctx.top_level_fields.push_back(parent);
    ++ctx.fields_written;
  }
  pdf::dict_set(field, "Parent", ref(parent));
  // The value is stored as it is because the state name made from it can lose characters.
  pdf::dict_set(field, std::string(keys::on), text(widget.kind.on_value));
  const std::string state = state_name_from_value(widget.kind.on_value);
  // Having a value at all means that the button is on; its text is not looked at.
  pdf::dict_set(field, "AS", name(widget.value ? state : "Off"));
  // If several buttons of a group are on, the one written last is recorded.
  if (widget.value) ctx.radio_values[group] = state;
  pdf::dict_set(field, "AP", check_appearances(ctx.document, state, widget.w, widget.h));
  // write_widget_annotation has set DA already; without it the button inherits that of the parent.
  pdf::dict_remove(field, "DA");
  // With no parent name set, the annotation is linked through its radio group instead.
  entries.own_field = false;
  return {};
}

void write_push_button(const WidgetRecord& widget, pdf::CosDictionary& field, pdf::CosDictionary& mk,
                       FieldEntries& entries) {
  pdf::dict_set(field, "FT", name("Btn"));
  pdf::dict_set(mk, "CA", text(widget.kind.label));
  entries.field_flags |= ff_pushbutton;
  pdf::CosDictionary action;
  // A local copy, because a link that cannot be used turns the button into a Script one below. It
  // then gets the click mark and no action.
  ButtonActionKind kind = widget.action.kind;
  std::string url;
  if (kind == ButtonActionKind::OpenUrl) {
    // A button may open only what a text link may: a javascript: or file:
    // target would otherwise become a live action.
    url = trim_unicode_white_space(widget.action.text);
    if (url.empty() || !is_usable_link_target(url)) kind = ButtonActionKind::Script;
  }
  switch (kind) {
    case ButtonActionKind::Reset: pdf::dict_set(action, "S", name("ResetForm")); break;
    case ButtonActionKind::Print:
      pdf::dict_set(action, "S", name("Named"));
      pdf::dict_set(action, "N", name("Print"));
      break;
    case ButtonActionKind::SaveAs:
      pdf::dict_set(action, "S", name("Named"));
      pdf::dict_set(action, "N", name("SaveAs"));
      break;
    case ButtonActionKind::OpenUrl:
      pdf::dict_set(action, "S", name("URI"));
      pdf::dict_set(action, "URI", pdf::CosObject::string(url));
      break;
    case ButtonActionKind::Script: pdf::dict_set(field, std::string(keys::click), pdf::CosObject::boolean(true)); break;
    case ButtonActionKind::None: break;
  }
  // Script and None leave the action empty, so the A entry is left out.
  if (!action.empty()) pdf::dict_set(field, "A", pdf::CosObject::dictionary(std::move(action)));
}

}  // namespace

std::string trim_unicode_white_space(std::string_view s) {
  // The start of each character is recorded first, since the end of the text is trimmed backwards
  // and UTF-8 is decoded only forwards. The result is cut from the original bytes, so malformed
  // ones inside it stay as they were.
  std::vector<std::pair<std::size_t, char32_t>> chars;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    chars.emplace_back(at, base::decode_utf8_lossy(s, pos));
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && u_isUWhiteSpace(static_cast<UChar32>(chars[first].second))) ++first;
  while (last > first && u_isUWhiteSpace(static_cast<UChar32>(chars[last - 1].second))) --last;
  if (first == last) return {};
  const std::size_t begin = chars[first].first;
  // The text ends where the first trimmed character begins. For "ab" with one space on each side,
  // the cut runs from 1 to 3.
  const std::size_t end = last < chars.size() ? chars[last].first : s.size();
  return std::string(s.substr(begin, end - begin));
}

// Accepts http and https with a host, and whatever is_mailto recognises with something after the
// colon. Control characters anywhere, or more than max_link_chars code points, refuse the target
// before the scheme is looked at.
bool is_usable_link_target(std::string_view target) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < target.size();) {
    if (++count > max_link_chars) return false;
    if (is_control(base::decode_utf8_lossy(target, pos))) return false;
  }
  const std::size_t colon = target.find(':');
  // A relative target has no scheme and is refused, as is an empty one.
  if (colon == std::string_view::npos) return false;
  std::string scheme(target.substr(0, colon));
  // Schemes do not depend on case, so "HTTPS" has to match too.
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const std::string_view rest = target.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (!rest.starts_with("//")) return false;
    const std::string_view after = rest.substr(2);
    // The backslash also ends the authority, because browsers read it as a slash in these schemes.
    const std::string_view authority = after.substr(0, after.find_first_of("/\\?#"));
    const std::size_t at = authority.rfind('@');
    // User information ends at the last '@', so "user@host:80" leaves "host:80".
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.starts_with("[")) return true;
    // ":80" is a port without a host and is refused.
    return host.find(':') != 0 && !host.empty();
  }
  if (is_mailto(scheme)) return !rest.empty();
  return false;
}

// Returns the literal with its quotes, ready to be put into a script. Line breaks, including
// U+2028 and U+2029, become escapes because they could end the literal.
std::string quote_js_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = base::decode_utf8_lossy(s, pos);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (is_control(c) || c == 0x2028 || c == 0x2029) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    } else {
      base::append_utf8(out, c);
    }
  }
  return out + "\"";
}

// Makes a PDF name for the on state of a check box or radio button. "A (1)" gives "A__1_", and
// different values can give the same name, as "a b" and "a/b" both do.
std::string state_name_from_value(std::string_view value) {
  const std::string trimmed = trim_unicode_white_space(value);
  std::string out;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t c = base::decode_utf8_lossy(trimmed, pos);
    // The range test has to come before the cast: U+0128 cut down to one byte would be 0x28 and
    // pass for an opening parenthesis.
    const bool delimiter = c < 0x80 && std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) != std::string_view::npos;
    if (delimiter || u_isUWhiteSpace(static_cast<UChar32>(c)) || is_control(c)) {
      out += '_';
    } else {
      base::append_utf8(out, c);
    }
  }
  // Off is the name of the unchecked state, so a value spelled that way needs another name, as
  // does one with nothing left.
  if (out.empty() || out == "Off") return "Yes";
  return out;
}

// For a multiple selection the value holds one choice per line. One line gives a plain string;
// several, or none, give an array.
pdf::CosObject choice_value_object(bool multi_select, std::string_view value) {
  if (!multi_select) return text(value);
  const std::vector<std::string> lines = non_empty_lines(value);
  if (lines.size() == 1) return text(lines[0]);
  pdf::CosArray items;
  for (const std::string& l : lines) items.push_back(text(l));
  return pdf::CosObject::array(std::move(items));
}

pdf::CosObject javascript_action(std::string_view script) {
  pdf::CosDictionary d;
  pdf::dict_set(d, "S", name("JavaScript"));
  pdf::dict_set(d, "JS", pdf::CosObject::string(std::string(script)));
  return pdf::CosObject::dictionary(std::move(d));
}

// Adds a new object on each call, so a check box or radio button takes two of them, one per state.
pdf::CosObject empty_appearance_xobject(pdf::CosDocument& document, double w, double h) {
  pdf::CosDictionary d;
  pdf::dict_set(d, "Type", name("XObject"));
  pdf::dict_set(d, "Subtype", name("Form"));
  pdf::dict_set(d, "BBox", pdf::CosObject::array({pdf::CosObject::real(0), pdf::CosObject::real(0),
                                                  pdf::CosObject::real(w), pdf::CosObject::real(h)}));
  return ref(pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_stream(std::move(d), {}))));
}

// Writes the entries of the kind into `field` and returns what the caller must finish: the flags
// and how the field is named. Only the radio case can fail.
std::expected<FieldEntries, pdf::PdfError> write_field_entries(FormWriteContext& ctx, const WidgetRecord& widget,
                                                               pdf::CosDictionary& field, pdf::CosDictionary& mk) {
  FieldEntries entries;
  const WidgetKind kind = widget.kind.kind;
  if (widget.read_only != 0) entries.field_flags |= ff_read_only;
  // This comparison rests on the order in which WidgetKind declares its values; a new kind placed
  // before CheckBox takes the required flag too.
  if (widget.required != 0 && static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(WidgetKind::CheckBox)) {
    entries.field_flags |= ff_required;
  }
  switch (kind) {
    case WidgetKind::Text:
    case WidgetKind::Password:
    case WidgetKind::DateTime: {
      pdf::dict_set(field, "FT", name("Tx"));
      if (widget.multi_line != 0) entries.field_flags |= ff_multiline;
      if (kind == WidgetKind::Password) entries.field_flags |= ff_password;
      if (widget.max_length) {
        pdf::dict_set(field, "MaxLen",
                      pdf::CosObject::integer(static_cast<std::int64_t>(std::min(*widget.max_length, max_written_length))));
      }
      write_alignment(field, widget.align);
      if (widget.value) pdf::dict_set(field, "V", text(*widget.value));
      if (widget.default_value) pdf::dict_set(field, "DV", text(*widget.default_value));
      if (widget.no_scroll != 0) entries.field_flags |= ff_do_not_scroll;
      if (kind == WidgetKind::DateTime) {
        pdf::dict_set(field, std::string(keys::date), pdf::CosObject::boolean(true));
        // The same quoted pattern goes into both scripts: F formats the value shown, and K checks
        // what is typed. A format of yyyy-mm-dd gives AFDate_FormatEx("yyyy-mm-dd"); for the
        // first.
        const std::string pattern = quote_js_string(widget.kind.date_format);
        pdf::CosDictionary aa;
        pdf::dict_set(aa, "F", javascript_action("AFDate_FormatEx(" + pattern + ");"));
        pdf::dict_set(aa, "K", javascript_action("AFDate_KeystrokeEx(" + pattern + ");"));
        pdf::dict_set(field, "AA", pdf::CosObject::dictionary(std::move(aa)));
      }
      break;
    }
    case WidgetKind::Choice: {
      pdf::dict_set(field, "FT", name("Ch"));
      if (widget.kind.list_box == 0) {
        entries.field_flags |= ff_combo;
        // The edit bit has a meaning only for a combo box, so a list box does not get it.
        if (widget.kind.editable != 0) entries.field_flags |= ff_edit;
      }
      const bool multi = widget.kind.multi_select != 0;
      if (multi) entries.field_flags |= ff_multi_select;
      pdf::CosArray opt;
      for (const auto& [save, display] : widget.kind.options) {
        // An option whose saved and shown texts are equal is a single string; otherwise it is a
        // pair with the saved text first.
        if (save == display) {
          opt.push_back(text(save));
        } else {
          opt.push_back(pdf::CosObject::array({text(save), text(display)}));
        }
      }
      pdf::dict_set(field, "Opt", pdf::CosObject::array(std::move(opt)));
      write_alignment(field, widget.align);
      if (widget.value) {
        pdf::dict_set(field, "V", choice_value_object(multi, *widget.value));
        // Split in the same way as in choice_value_object, so that the indexes and V describe the
        // same selection.
        const std::vector<std::string> selected = multi ? non_empty_lines(*widget.value)
                                                        : std::vector<std::string>{*widget.value};
        std::vector<std::int64_t> indexes;
        for (const std::string& s : selected) {
          for (std::size_t i = 0; i < widget.kind.options.size(); ++i) {
            // Values are compared with the saved text, and the first match counts. A value that is
            // no option adds no index.
            if (widget.kind.options[i].first == s) {
              indexes.push_back(static_cast<std::int64_t>(i));
              break;
            }
          }
        }
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        if (!indexes.empty()) {
          pdf::CosArray list;
          for (std::int64_t i : indexes) list.push_back(pdf::CosObject::integer(i));
          pdf::dict_set(field, "I", pdf::CosObject::array(std::move(list)));
        }
      }
      if (widget.default_value) pdf::dict_set(field, "DV", choice_value_object(multi, *widget.default_value));
      break;
    }
    case WidgetKind::Signature: {
      pdf::dict_set(field, "FT", name("Sig"));
      if (!ctx.kept_signatures.empty()) {
        // A signature kept for the same path gets its value and appearance back as clones, and its
        // field becomes read-only.
        if (auto kept = ctx.kept_signatures.find(widget.som_path); kept != ctx.kept_signatures.end()) {
          pdf::dict_set(field, "V", pdf::clone_object(kept->second.value));
          if (kept->second.appearance) pdf::dict_set(field, "AP", pdf::clone_object(*kept->second.appearance));
          entries.field_flags |= ff_read_only;
        }
      }
      // If no chain can be made, the entries stay as they are and the signature is written as a
      // top-level field.
      place_signature(ctx, widget, field, entries);
      break;
    }
    case WidgetKind::Image:
      pdf::dict_set(field, "FT", name("Btn"));
      pdf::dict_set(field, std::string(keys::image), pdf::CosObject::boolean(true));
      entries.field_flags |= ff_pushbutton;
      break;
    case WidgetKind::CheckBox: {
      pdf::dict_set(field, "FT", name("Btn"));
      const std::string state = state_name_from_value(widget.kind.on_value);
      // The presence of a value turns the box on. V and AS get the same name, since a viewer picks
      // the appearance by AS while the field's value is V.
      const std::string shown = widget.value ? state : "Off";
      pdf::dict_set(field, "V", name(shown));
      pdf::dict_set(field, "AS", name(shown));
      // A default that does not mean on writes no DV.
      if (widget.default_value && check_value_is_on(*widget.default_value, state)) pdf::dict_set(field, "DV", name(state));
      pdf::dict_set(field, "AP", check_appearances(ctx.document, state, widget.w, widget.h));
      pdf::CosArray items;
      for (const std::string& i : widget.items) items.push_back(text(i));
      pdf::dict_set(field, std::string(keys::items), pdf::CosObject::array(std::move(items)));
      break;
    }
    case WidgetKind::Radio: {
      // Sets the flags anew: required belongs on the group's parent, where write_radio puts it.
      entries.field_flags = widget.read_only != 0 ? ff_read_only : 0;
      if (auto done = write_radio(ctx, widget, field, entries); !done) return std::unexpected(done.error());
      break;
    }
    case WidgetKind::PushButton: write_push_button(widget, field, mk, entries); break;
  }
  return entries;
}

// The shared entries come before those of the kind, because write_radio removes the DA set here,
// and MK comes after, because a push button adds its caption to it. On an error the annotation
// itself is not added.
std::expected<void, pdf::PdfError> write_widget_annotation(PageWriter& writer, FormWriteContext& ctx,
                                                           double page_height, const WidgetRecord& widget) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", name("Annot"));
  pdf::dict_set(dict, "Subtype", name("Widget"));
  // Annotation flags: 4 prints, 32 hides on screen and 2 hides altogether. Shown and printed gives
  // 4, print only gives 36, screen only gives 0, and neither gives 2.
  const int flags = widget.screen != 0 ? (widget.print != 0 ? 4 : 0) : (widget.print != 0 ? 36 : 2);
  pdf::dict_set(dict, "F", pdf::CosObject::integer(flags));
  pdf::dict_set(dict, "P", ref(writer.page_id));
  // Layout measures y downwards from the top of the page, PDF upwards from the bottom. On a page
  // 800 high, y 100 with height 20 gives a rectangle from 680 to 700.
  const double rect[] = {widget.x, page_height - (widget.y + widget.h), widget.x + widget.w, page_height - widget.y};
  pdf::dict_set(dict, "Rect", forms::pdf_reals_from_f64(rect));
  const AppearanceFont font{widget.font_size, widget.font_r, widget.font_g, widget.font_b,
                            widget.family,    widget.bold,   widget.italic};
  // A value the standard fonts cannot draw takes the embedded face that has
  // all its characters, which the form's resources list.
  const std::optional<std::size_t> face = ctx.text_faces ? ctx.text_faces->widget_face(widget) : std::nullopt;
  pdf::dict_set(dict, "DA", pdf::CosObject::string(face ? default_appearance(ctx.text_faces->embedded()[*face].resource, font)
                                                        : default_appearance(font)));
  if (widget.tooltip) pdf::dict_set(dict, "TU", text(*widget.tooltip));
  pdf::dict_set(dict, std::string(keys::som), text(widget.som_path));
  const WidgetBorderStyle& border = widget.border;
  pdf::CosDictionary bs;
  // Mode 0 means no border, whatever its thickness. Otherwise the width is held between 0.1 and
  // 12, so a drawn border never gets the width 0.
  pdf::dict_set(bs, "W", pdf::CosObject::real(border.mode == 0 ? 0.0 : std::clamp(border.thickness, 0.1, 12.0)));
  pdf::dict_set(bs, "S", name(border.mode == 2 ? "U" : "S"));
  pdf::dict_set(dict, "BS", pdf::CosObject::dictionary(std::move(bs)));
  const bool checkable = widget.kind.kind == WidgetKind::CheckBox || widget.kind.kind == WidgetKind::Radio;
  if (checkable && widget.kind.round != 0) pdf::dict_set(dict, std::string(keys::round), pdf::CosObject::boolean(true));
  pdf::CosDictionary mk;
  // A stroke colour without a border mode is not written, while the fill below does not depend on
  // the mode.
  if (border.stroke && border.mode != 0) {
    const double c[] = {border.stroke->r, border.stroke->g, border.stroke->b};
    pdf::dict_set(mk, "BC", forms::colour_array_from_components(c));
  }
  if (border.fill) {
    const double c[] = {border.fill->r, border.fill->g, border.fill->b};
    pdf::dict_set(mk, "BG", forms::colour_array_from_components(c));
  }
  auto entries = write_field_entries(ctx, widget, dict, mk);
  if (!entries) return std::unexpected(entries.error());
  if (!mk.empty()) pdf::dict_set(dict, "MK", pdf::CosObject::dictionary(std::move(mk)));
  // The flags are complete only after the kind's entries are written. Zero is the default and is
  // left out.
  if (entries->field_flags != 0) {
    pdf::dict_set(dict, "Ff", pdf::CosObject::integer(static_cast<std::int64_t>(entries->field_flags)));
  }
  // A nested signature has its T from place_signature already, and a radio button has none because
  // its parent carries the group name.
  if (entries->own_field) pdf::dict_set(dict, "T", text(widget.field_name));
  const pdf::CosObjectId id = pdf::add_new_object(ctx.document, pdf::CosObject::dictionary(std::move(dict)));
  if (entries->own_field) {
    ctx.top_level_fields.push_back(id);
    ++ctx.fields_written;
  } else if (entries->parent_full_name) {
    // Looked up first, so that the index operator cannot add an empty group.
    if (ctx.field_parents.find(*entries->parent_full_name) != nullptr) {
      ctx.field_parents[*entries->parent_full_name].kids.push_back(id);
    }
    // Takes the full path, so place_signature refuses a later signature with the same one.
    ctx.names_in_use.insert(widget.som_path);
    ++ctx.fields_written;
  } else if (widget.kind.kind == WidgetKind::Radio) {
    // The group was counted when its parent was made, so its buttons do not raise the field count.
    if (ctx.radio_groups.find(widget.kind.group_name) != nullptr) ctx.radio_groups[widget.kind.group_name].kids.push_back(id);
  }
  // The page lists each annotation, whichever way its field was linked.
  writer.annots.push_back(ref(id));
  return {};
}

}  // namespace varnosta::xfa
