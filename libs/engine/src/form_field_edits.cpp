/*
 * Carries out the form field edits of a batch on the working document. run_form_field_edit picks
 * the case by the action's kind, hands the work to the forms library and turns its errors into
 * engine errors. Image and deletion edits go further when the form also carries XFA: the picture
 * is written into the form's data too, and a deletion can remove the XFA. The batch context
 * carries state from one edit to the next, such as the loaded XFA form, the last written packet,
 * notices and messages. No JavaScript runs here; calls that want a script host get one that passes
 * values through.
 */
#include "form_field_edits.hpp"

#include "engine/form_refresh.hpp"
#include "engine/form_script_steps.hpp"
#include "engine/xfa_removal.hpp"

#include "create/images_to_pdf.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/field_patch.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/tab_order.hpp"
#include "xfa/image_data.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_kind.hpp"

#include <fmt/format.h>

namespace varnosta::engine {

namespace {

using Result = std::expected<void, EngineError>;

// Moves a forms error into an engine error, so that the cases below can return the library's
// result in one line.
Result from_form(std::expected<void, forms::FormError> result) {
  if (!result) return std::unexpected(EngineError::form(std::move(result.error())));
  return {};
}

// As from_form, for calls that return a value the batch has no use for; the value is dropped. A
// case that needs it, such as the copy count of a duplicate, unwraps the result itself.
template <typename T>
Result from_form_value(std::expected<T, forms::FormError> result) {
  if (!result) return std::unexpected(EngineError::form(std::move(result.error())));
  return {};
}

// For refusals decided in this code, so that they reach the caller as the same kind of error as
// the library's own.
Result refuse_form(std::string text) { return std::unexpected(EngineError::form(forms::FormError::refused(std::move(text)))); }

// The field whose dictionary, or one of whose widgets, is the object.
const forms::FormField* field_owning(const forms::FormFields& fields, pdf::CosObjectId id) {
  // The pointer leads into the fields passed in, so that list must outlive it. Ids are compared
  // and not names, and the first match in reading order wins.
  for (const forms::FormField& field : fields.fields) {
    if (field.id == id) return &field;
    for (const forms::FieldWidget& widget : field.widgets) {
      if (widget.id == id) return &field;
    }
  }
  return nullptr;
}

// Reads one integer entry of the image's dictionary. A missing, non-integer or negative entry
// gives 0, and one above the 32-bit range is held at the top: 5000000000 becomes 4294967295
// instead of wrapping round to a small number.
std::uint32_t pixel_count(const pdf::CosDocument& document, pdf::CosObjectId image, std::string_view key) {
  const pdf::SharedObject object = pdf::get_object(document, image.number, image.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  const std::optional<std::int64_t> value = dict != nullptr ? pdf::dict_get_integer(*dict, key) : std::nullopt;
  if (!value || *value < 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(*value, UINT32_MAX));
}

// An image field of an XFA form keeps its picture in the form's data as
// well; the form then follows the change.
Result set_xfa_picture(pdf::CosDocument& working, const std::string& name, std::optional<pdf::CosObjectId> field,
                       pdf::CosObjectId image, std::span<const std::uint8_t> picture, BatchContext& context) {
  // The type is judged from the picture's bytes, and an empty answer means a format the form's
  // data can't keep. This comes before the button is changed, so a refusal here leaves the
  // button's image alone.
  const std::string_view content_type = xfa_picture_content_type(picture);
  if (content_type.empty()) {
    return std::unexpected(EngineError::refused(
        fmt::format("{}: an XFA form keeps a PNG, JPEG, GIF, BMP or TIFF picture; choose one of those", name)));
  }
  // The AcroForm button is set first and the XFA data second; the refresh at the end needs both in
  // place.
  if (auto set = from_form(forms::set_button_image(working, name, field, image, pixel_count(working, image, "Width"),
                                                   pixel_count(working, image, "Height")));
      !set) {
    return set;
  }
  const FormScriptServices& services = xfa_script_services();
  // The lookup can give a path for the field that differs from its name. Without an entry the
  // field name itself serves as the path.
  const std::optional<std::pair<std::string, std::string>> entry =
      find_field_node_path(services.field_node_paths(working), name);
  const std::string som = entry ? entry->first : name;
  // A form already loaded for the batch is used again; otherwise it is loaded from the working
  // document. It may still be null, and then the path is built from the text alone instead of
  // being resolved against the form.
  std::shared_ptr<const xfa::XfaForm> form = context.xfa_form;
  if (!form) form = services.load_form(working);
  const xfa::SomPath path = form ? xfa::resolve_som_path(*form, som) : xfa::som_path_from_text(som);
  auto written = xfa_picture_write_error(
      xfa::set_image_data(working, path, content_type, picture, writer_record_packet(context.xfa_writer)));
  if (!written) return std::unexpected(std::move(written.error()));
  // A call that succeeds can still report that nothing was written. That is an error as well,
  // since the button would show a picture the data does not hold.
  if (!written->written) {
    return std::unexpected(
        EngineError::write_failed(fmt::format("{}: the picture could not be written into the form's data", name)));
  }
  // Remembers the packet this write produced; the next picture in the batch hands it to the
  // writer. It must be set only after a successful write.
  context.xfa_writer = {1, written->packet.number, written->packet.generation};
  for (std::string& warning : written->warnings) context.script_lists.messages.push_back(std::move(warning));
  return refresh_form_after_data_change(working, context, false);
}

// Packets that can't be read, are absent or have empty text all count as no XFA, and the image
// edit then changes the AcroForm button alone.
bool has_xfa_packets(const pdf::CosDocument& working) {
  auto packets = xfa::read_xfa_packets(working);
  return packets && *packets && !(*packets)->text.empty();
}

// Shared by the edits that name a field and those that name a widget. With no id, the first field
// of that name is taken; with an id, both must match, which separates fields that share a name.
Result set_image(pdf::CosDocument& working, const std::string& name, std::optional<pdf::CosObjectId> field,
                 const SharedBuffer& picture, BatchContext& context) {
  if (!picture) return refuse_form("choose a picture for the image field");
  // The field is checked first, so that a refusal stores no picture.
  const forms::FormFields fields = forms::read_form_fields(working);
  bool found = false;
  for (const forms::FormField& f : fields.fields) {
    if (f.full_name != name || (field && f.id != *field)) continue;
    found = true;
    // Only the first match is judged: if it isn't a push button the edit is refused, and later
    // fields of the same name are not tried.
    if (f.kind != forms::FieldKind::PushButton) {
      return refuse_form(fmt::format("{} is not a button or image field", name));
    }
    break;
  }
  if (!found) return std::unexpected(EngineError::form(forms::FormError::no_such_field(name)));
  // The image becomes an object of the working document here, and its id is what the button then
  // refers to.
  auto inserted = create::insert_image_file(working, name, *picture);
  if (!inserted) return std::unexpected(EngineError::refused(inserted.error().message));
  context.notices.insert(context.notices.end(), inserted->notes.begin(), inserted->notes.end());
  // Uses the field list read before the picture was added. Both conditions must hold for the XFA
  // path; otherwise only the button is set.
  if (has_xfa_packets(working) && image_field_still_exists(fields.fields, name)) {
    return set_xfa_picture(working, name, field, inserted->id, *picture, context);
  }
  return from_form(forms::set_button_image(working, name, field, inserted->id,
                                           pixel_count(working, inserted->id, "Width"),
                                           pixel_count(working, inserted->id, "Height")));
}

// Brings a field value into the list of texts a script change carries. A check box gives "Yes" or
// "Off", a radio group without a chosen state gives "Off", and a choice can give several texts or
// none. What remains is a choice given by position, which is refused because no option list is at
// hand to look the texts up in.
std::expected<std::vector<std::string>, EngineError> value_texts(const forms::FieldValueInput& value) {
  if (const auto* text = std::get_if<forms::TextValue>(&value)) return std::vector<std::string>{text->text};
  if (const auto* check = std::get_if<forms::CheckValue>(&value)) {
    return std::vector<std::string>{check->checked ? "Yes" : "Off"};
  }
  if (const auto* radio = std::get_if<forms::RadioValue>(&value)) {
    return std::vector<std::string>{radio->state.value_or("Off")};
  }
  if (const auto* choice = std::get_if<forms::ChoiceValue>(&value)) return choice->texts;
  return std::unexpected(EngineError::form(
      forms::FormError::refused("a script step gives a field its value as texts, not as positions")));
}

// Keeps three answers apart: no flag leaves the field as it is, while false actively clears it.
forms::FlagChange flag_change(const std::optional<bool>& flag) {
  if (!flag) return forms::FlagChange::Keep;
  return *flag ? forms::FlagChange::Set : forms::FlagChange::Clear;
}

// The colour as a script array, the space name first: 0.5, 0.25, 0.75 becomes "RGB", "0.5",
// "0.25", "0.75".
std::vector<std::string> rgb_words(const std::array<double, 3>& rgb) {
  return {"RGB", fmt::format("{}", rgb[0]), fmt::format("{}", rgb[1]), fmt::format("{}", rgb[2])};
}

// No value means the colour is left alone, whereas "T" is a change that makes it transparent;
// mixing the two up would wipe colours nobody asked to change.
std::optional<std::vector<std::string>> colour_words(const forms::PatchColour& colour) {
  switch (colour.kind) {
    case forms::PatchColourKind::Unchanged: return std::nullopt;
    case forms::PatchColourKind::Transparent: return std::vector<std::string>{"T"};
    case forms::PatchColourKind::Rgb: return rgb_words(colour.rgb);
  }
  return std::nullopt;
}

// No style given means no change, so the answer is empty instead of falling back to "solid".
std::optional<std::string> border_style_word(std::optional<forms::BorderStyle> given) {
  if (!given) return std::nullopt;
  switch (*given) {
    case forms::BorderStyle::Solid: return "solid";
    case forms::BorderStyle::Dashed: return "dashed";
    case forms::BorderStyle::Beveled: return "beveled";
    case forms::BorderStyle::Inset: return "inset";
    case forms::BorderStyle::Underline: return "underline";
  }
  return std::nullopt;
}

// A field deleted from the AcroForm of a form that also carries XFA lives
// on in the XFA: its template still draws it and its data still holds its
// value, which an XFA viewer shows. The XFA packets are not edited to
// match, so a form whose AcroForm stands for it loses its XFA, as
// flattening does, with the same notices; a dynamic form that was never
// laid out keeps its fields in the XFA only, and the deletion is refused.
Result follow_deletion_in_xfa(pdf::CosDocument& working, const std::string& name, BatchContext& context) {
  // Called after the deletion, and does nothing for a document that gives no XFA kind here.
  const std::optional<xfa::XfaKind> kind = xfa::is_dynamic_xfa_form(working);
  if (!kind) return Result{};
  const forms::FormFields fields = forms::read_form_fields(working);
  // The fields are read again because removing one widget may leave the field with others. While a
  // field of that name remains, the XFA still describes something real and is kept.
  if (std::any_of(fields.fields.begin(), fields.fields.end(),
                  [&](const forms::FormField& field) { return field.full_name == name; })) {
    return Result{};
  }
  // By now the AcroForm deletion has been made in working, so the error, not the document's state,
  // tells the caller that the edit did not go through.
  if (!has_static_form(*kind)) {
    return refuse_form(fmt::format("{} belongs to a dynamic XFA form that was not laid out; deleting it from the "
                                   "AcroForm would leave it and its value in the XFA",
                                   name));
  }
  return remove_xfa(working, context);
}

}  // namespace

// The flag is shared with the batch and read afresh at each call, so a stop set halfway through is
// seen. With no flag, the host never counts as stopped.
bool BatchScriptHost::is_stopped() const { return stop_ != nullptr && stop_->load(); }

// The script text, field and document are ignored; the outcome depends only on the event and the
// value passed in.
forms::ScriptOutcome BatchScriptHost::run_event(forms::ScriptEvent event, std::string_view, const forms::FormField&,
                                                std::string_view value, std::span<const forms::FormField>,
                                                const pdf::CosDocument&) const {
  return forms::pass_through_format(event, value);
}

// No value, since there was no earlier script run to repeat.
std::optional<forms::ScriptOutcome> BatchScriptHost::rerun_event(forms::ScriptEvent, std::string_view,
                                                                 const forms::FormField&, std::string_view,
                                                                 std::span<const forms::FormField>,
                                                                 const pdf::CosDocument&) const {
  return std::nullopt;
}

// Gives one change for each step, in the same order. What a step leaves unset stays unset in the
// change, so applying it does not touch that property. The first value that can't be put as texts
// fails the whole list, and no partial list is returned.
std::expected<std::vector<forms::ScriptFieldChange>, EngineError> script_changes_of_steps(
    std::span<const forms::JavaScriptStep> steps) {
  std::vector<forms::ScriptFieldChange> changes;
  for (const forms::JavaScriptStep& step : steps) {
    forms::ScriptFieldChange change;
    change.name = step.field_name;
    if (step.value) {
      auto texts = value_texts(*step.value);
      if (!texts) return std::unexpected(texts.error());
      change.value = std::move(*texts);
    }
    change.read_only = flag_change(step.read_only);
    change.required = flag_change(step.required);
    // Hidden becomes display 1 and shown becomes 0; a step that says nothing about visibility
    // leaves display empty.
    if (step.hidden) change.display = *step.hidden ? 1 : 0;
    change.tooltip = step.tooltip;
    change.text_size = step.font_size;
    change.button_caption = step.caption;
    if (step.appearance) {
      const forms::AppearancePatch& look = *step.appearance;
      change.border_width = look.border_width;
      change.border_style = border_style_word(look.border_style);
      // The text colour is a plain optional, so it can be set or left alone; the border and fill
      // colours can also be made transparent.
      if (look.text_colour) change.text_color = rgb_words(*look.text_colour);
      change.border_color = colour_words(look.border_colour);
      change.fill_color = colour_words(look.fill_colour);
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

// Must list the same kinds as the switch in run_form_field_edit. A kind added only there would be
// denied here, and one added only here would be promised and then come back with no result.
bool form_field_edit_runs(EditKind kind) {
  switch (kind) {
    case EditKind::FillField:
    case EditKind::ClearForm:
    case EditKind::AddField:
    case EditKind::ChangeFieldProperties:
    case EditKind::SetFieldImage:
    case EditKind::SetWidgetImage:
    case EditKind::DuplicateField:
    case EditKind::DeleteField:
    case EditKind::DeleteWidget:
    case EditKind::SetPageTabOrder:
    case EditKind::SetDocumentJavaScript:
    case EditKind::SetFieldScript:
    case EditKind::RunJavaScript:
    case EditKind::SetAnnotationOrder:
      return true;
    default:
      return false;
  }
}

// The outer optional says whether the kind belongs here, and the inner result says whether the
// edit worked. Each case reads the action through the type that goes with its kind without testing
// the pointer, so kind and content must agree.
std::optional<std::expected<void, EngineError>> run_form_field_edit(pdf::CosDocument& working,
                                                                    const EditAction& action,
                                                                    BatchContext& context) {
  // One host serves the whole edit and is passed on through its base class to the calls that
  // expect to run scripts.
  const BatchScriptHost host(context);
  const forms::ScriptHost& inert = host;
  switch (action.kind()) {
    case EditKind::FillField: {
      const auto& fill = *action.get_if<FillField>();
      // A date typed into a laid-out XFA form is written as the field's
      // display picture shows it, so that the data reads it back.
      if (const auto* text = std::get_if<forms::TextValue>(&fill.value);
          text != nullptr && xfa::read_layout_record(working)) {
        if (std::optional<std::string> date =
                xfa_date_value_for_fill(working, context.xfa_form.get(), fill.field_name, text->text)) {
          const forms::FieldValueInput value = forms::TextValue{std::move(*date)};
          return from_form(forms::fill_fields_by_name(working, fill.field_name, value, inert));
        }
      }
      auto filled = forms::fill_fields_by_name(working, fill.field_name, fill.value, inert);
      // A dynamic XFA form that could not be laid out has no fields to
      // fill: its values live in the XFA data alone.
      if (!filled && (filled.error().kind == forms::FormErrorKind::NoFormFields ||
                      filled.error().kind == forms::FormErrorKind::NoSuchField)) {
        if (const std::optional<xfa::XfaKind> kind = xfa::is_dynamic_xfa_form(working);
            kind && !has_static_form(*kind)) {
          return std::unexpected(EngineError::unavailable(
              fmt::format("Fill in {}: filling a dynamic XFA form that was not laid out is not available in this build",
                          fill.field_name)));
        }
      }
      return from_form(std::move(filled));
    }
    case EditKind::ClearForm:
      // Checked before anything is cleared, so a batch with a script run gets a refusal and not a
      // half-cleared form.
      if (context.script_run) {
        return std::unexpected(
            EngineError::unavailable("Clear form: clearing a form with its scripts is not available in this build"));
      }
      return from_form_value(forms::clear_form_inert(working, action.get_if<ClearForm>()->field_names));
    case EditKind::AddField: {
      const auto& add = *action.get_if<AddField>();
      // Exactly one rectangle is accepted; none or several are refused before a field is created,
      // which also makes the index 0 below valid.
      if (add.widgets.size() != 1) return refuse_form("a new field takes one widget rectangle");
      return from_form_value(forms::create_field(working, add.page, add.widgets[0].rect, add.kind, add.field_name));
    }
    case EditKind::ChangeFieldProperties: {
      const auto& change = *action.get_if<ChangeFieldProperties>();
      auto patched = forms::patch_field(working, change.field_name, std::nullopt, change.patch);
      if (!patched) return std::unexpected(EngineError::form(std::move(patched.error())));
      // The name patch_field returns is kept in the context, where later steps of the batch can
      // read it.
      context.patched_field_name = std::move(*patched);
      return Result{};
    }
    case EditKind::SetFieldImage: {
      const auto& image = *action.get_if<SetFieldImage>();
      return set_image(working, image.field_name, std::nullopt, image.picture, context);
    }
    case EditKind::SetWidgetImage: {
      const auto& image = *action.get_if<SetWidgetImage>();
      const forms::FormFields fields = forms::read_form_fields(working);
      // The widget was chosen on the page; an edit since may have taken it
      // from the field the person picked.
      const forms::FormField* owner = field_owning(fields, image.widget);
      // The widget must still belong to a field, and that field must have the name stored in the
      // action. A widget now owned by another field is refused rather than given the picture.
      if (owner == nullptr || owner->full_name != image.field_name) {
        return std::unexpected(EngineError::refused("the selected image field is no longer available"));
      }
      // The id goes along with the name, so that of several fields with one name only the widget's
      // owner is changed.
      return set_image(working, owner->full_name, owner->id, image.picture, context);
    }
    case EditKind::DuplicateField: {
      const auto& duplicate = *action.get_if<DuplicateField>();
      auto copies = forms::duplicate_field(working, duplicate.field_name, duplicate.pages);
      if (!copies) return std::unexpected(EngineError::form(std::move(copies.error())));
      // No copies made means each requested page already had the field; that is refused so that
      // the edit doesn't pass as a change.
      if (*copies == 0) return refuse_form(fmt::format("{} is already on those pages", duplicate.field_name));
      return Result{};
    }
    case EditKind::DeleteField: {
      const std::string& name = action.get_if<DeleteField>()->field_name;
      // The AcroForm goes first: the XFA step decides by whether the name is still among the
      // fields, so in the other order it would always find it.
      if (auto deleted = from_form(forms::delete_field(working, name)); !deleted) return deleted;
      return follow_deletion_in_xfa(working, name, context);
    }
    case EditKind::DeleteWidget: {
      // Deleting a field's only widget deletes the field.
      const auto& remove = *action.get_if<DeleteWidget>();
      // When other widgets remain, the field keeps its name in the form and the XFA step leaves
      // everything as it is.
      if (auto deleted = from_form(forms::delete_widget(working, remove.field_name, remove.widget_index)); !deleted) {
        return deleted;
      }
      return follow_deletion_in_xfa(working, remove.field_name, context);
    }
    case EditKind::SetPageTabOrder: {
      const auto& tabs = *action.get_if<SetPageTabOrder>();
      // The number is turned into an enum below, so only 0 to 3 may pass; 4 is refused with its
      // value in the message.
      if (tabs.order > 3) return refuse_form(fmt::format("tab order {} is not row, column, structure or none", tabs.order));
      return from_form(forms::set_page_tabs(working, tabs.pages, static_cast<forms::TabOrder>(tabs.order)));
    }
    case EditKind::SetAnnotationOrder: {
      const auto& order = *action.get_if<SetAnnotationOrder>();
      // Has to come before the first id is read, because front() on an empty list is undefined.
      if (order.order.empty()) return refuse_form("choose the field to move");
      const forms::FormFields fields = forms::read_form_fields(working);
      // The id may be that of the field or of one of its widgets; either way the move is made by
      // the owner's full name.
      const forms::FormField* owner = field_owning(fields, order.order.front());
      if (owner == nullptr) {
        return std::unexpected(
            EngineError::form(forms::FormError::no_such_field(forms::object_id_debug_text(order.order.front()))));
      }
      return from_form(forms::set_annotation_order(working, owner->full_name, order.flag));
    }
    case EditKind::SetDocumentJavaScript: {
      const auto& script = *action.get_if<SetDocumentJavaScript>();
      return from_form(forms::edit_document_javascript(working, script.name, script.script));
    }
    case EditKind::SetFieldScript: {
      const auto& script = *action.get_if<SetFieldScript>();
      // The script is stored first and the fields are recalculated afterwards, with the host that
      // runs no script. If storing fails, nothing is recalculated.
      if (auto set = forms::set_field_script(working, script.field_name, script.event, script.script); !set) {
        return std::unexpected(EngineError::form(std::move(set.error())));
      }
      return from_form_value(forms::recalculate_fields(working, inert, nullptr));
    }
    case EditKind::RunJavaScript: {
      // The steps are converted in full before the working document is touched, so a bad value in
      // the last step leaves the earlier ones unapplied too.
      auto changes = script_changes_of_steps(action.get_if<RunJavaScript>()->steps);
      if (!changes) return std::unexpected(changes.error());
      return from_form(forms::run_javascript(working, *changes, inert));
    }
    default:
      // Tells the caller that the kind isn't handled here, which is neither success nor failure.
      return std::nullopt;
  }
}

}  // namespace varnosta::engine
