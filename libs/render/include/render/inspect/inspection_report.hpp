#pragma once

#include "annot/annotation_info.hpp"
#include "brenvik/object_id.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The structure report of one state of a PDF file: a plain value that owns
// everything in it and refers back to no document or reader.
namespace varnosta::render {

using brenvik::ObjectId;

// The view of a destination. `NoDestination` marks that there is none;
// `PageOnly` a destination whose view name is missing or unknown.
enum class ViewKind : std::uint8_t { NoDestination, PageOnly, XYZ, Fit, FitH, FitV, FitR };

// The view kind with its numbers: XYZ (left, top, zoom), FitH (top), FitV
// (left), FitR (left, bottom, right, top).
struct DestinationView {
  ViewKind kind = ViewKind::NoDestination;
  std::array<std::optional<float>, 4> numbers{};
  friend bool operator==(const DestinationView&, const DestinationView&) = default;
};

struct Destination {
  std::uint64_t page = 0;
  DestinationView view;
  friend bool operator==(const Destination&, const Destination&) = default;
};

enum class LayerState : std::uint8_t { On, Off, Toggle };

// What an action does, in summary.
struct GoToAction {
  Destination destination;
  friend bool operator==(const GoToAction&, const GoToAction&) = default;
};
struct UriAction {
  std::string uri;
  friend bool operator==(const UriAction&, const UriAction&) = default;
};
struct ScriptAction {
  std::string source;
  friend bool operator==(const ScriptAction&, const ScriptAction&) = default;
};
struct SetLayerStateAction {
  std::vector<std::pair<LayerState, ObjectId>> changes;
  bool preserve_radio_buttons = true;
  friend bool operator==(const SetLayerStateAction&, const SetLayerStateAction&) = default;
};
struct OpenFileAction {
  std::string file;
  // An explicit destination in that file, or a named one.
  std::optional<std::variant<Destination, std::string>> destination;
  bool launch = false;
  std::optional<bool> new_window;
  friend bool operator==(const OpenFileAction&, const OpenFileAction&) = default;
};
// Any other action: its type's name (empty when it did not fit the budget).
struct NamedAction {
  std::string name;
  friend bool operator==(const NamedAction&, const NamedAction&) = default;
};
using ActionInfo =
    std::variant<GoToAction, UriAction, ScriptAction, SetLayerStateAction, OpenFileAction, NamedAction>;

struct PageInfo {
  std::string label;
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  float width = 612;
  float height = 792;
  std::int16_t rotation = 0;
  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

struct OutlineEntry {
  std::optional<std::uint64_t> page;
  std::string title;
  std::vector<OutlineEntry> children;
  std::optional<ActionInfo> target;
  std::optional<std::array<float, 3>> colour;
  DestinationView view;
  bool open = false;
  bool italic = false;
  bool bold = false;
  friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

enum class FieldKind : std::uint8_t { Text, CheckBox, RadioButton, PushButton, ComboBox, ListBox, Signature, Other };

struct FormFieldInfo {
  std::optional<std::uint64_t> page;
  std::string name;
  std::optional<std::string> value;
  std::optional<std::string> alternate_name;
  std::optional<std::array<float, 4>> rect;
  bool has_action = false;
  FieldKind kind = FieldKind::Other;
  friend bool operator==(const FormFieldInfo&, const FormFieldInfo&) = default;
};

// One annotation of a page (links are listed apart): the comment list's
// record.
using annot::AnnotationInfo;
using annot::AnnotationKey;
using annot::AnnotationPopup;

// The two passes that complete a sorted comment list: reply links kept only
// where a chain of replies ends without a cycle (Group replies to another
// page dropped), then a StrikeOut grouped with a Caret given the Caret's
// text when it has none.
void collect_key_pair_set(std::vector<AnnotationInfo>& records);
void collect_key_pair_map(std::vector<AnnotationInfo>& records);

struct LinkInfo {
  std::vector<std::array<float, 8>> quads;
  ActionInfo target;
  std::uint64_t page_index = 0;
  std::uint64_t annot_index = 0;
  std::array<float, 4> rect{};
  friend bool operator==(const LinkInfo&, const LinkInfo&) = default;
};

struct LayerInfo {
  std::string name;
  ObjectId group;
  bool visible = true;
  bool default_visible = true;
  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

// One item of the layer panel's order, at its nesting depth: a group label
// or the index of a layer in `layers`.
struct LayerOrderItem {
  std::uint32_t depth = 0;
  std::variant<std::string, std::size_t> item;
  friend bool operator==(const LayerOrderItem&, const LayerOrderItem&) = default;
};

struct FontInfo {
  std::string name;
  std::string subtype;
  std::optional<std::string> encoding;
  std::optional<std::string> substitute;
  std::optional<std::string> reason;
  bool embedded = false;
  bool subset = false;
  friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

// Where an embedded file was found: the document's name tree, or a file
// attachment annotation.
enum class EmbeddedFileSource : std::uint8_t { NameTree, Annotation };

struct EmbeddedFileInfo {
  std::optional<std::uint64_t> size;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> key;
  bool has_description = false;
  EmbeddedFileSource source = EmbeddedFileSource::NameTree;
  // The file attachment annotation's key, for that source.
  std::optional<AnnotationKey> annotation;
  friend bool operator==(const EmbeddedFileInfo&, const EmbeddedFileInfo&) = default;
};

enum class CollectionView : std::uint8_t { Details = 0, Tile = 1, Hidden = 2, Custom = 3 };

struct CollectionInfo {
  std::optional<std::size_t> initial_document;
  CollectionView view = CollectionView::Details;
  friend bool operator==(const CollectionInfo&, const CollectionInfo&) = default;
};

enum class TransitionStyle : std::uint8_t {
  Split, Blinds, Box, Wipe, Dissolve, Glitter, R, Fly, Push, Cover, Uncover, Fade, NoEffect,
};

struct TransitionInfo {
  std::optional<float> display_duration;
  std::uint64_t page = 0;
  // None for /Di /None, else the angle.
  std::optional<std::uint16_t> direction;
  float duration = 1;
  float scale = 1;
  bool horizontal = true;
  bool inward = true;
  bool rectangular_only = false;
  TransitionStyle style = TransitionStyle::R;
  friend bool operator==(const TransitionInfo&, const TransitionInfo&) = default;
};

struct InspectionReport {
  std::optional<CollectionInfo> collection;
  std::vector<std::pair<std::string, std::string>> other_info;
  std::string version;
  std::vector<PageInfo> pages;
  std::vector<OutlineEntry> outline;
  std::vector<AnnotationInfo> annotations;
  std::vector<FormFieldInfo> fields;
  std::vector<LinkInfo> links;
  std::vector<LayerInfo> layers;
  std::vector<std::vector<ObjectId>> radio_groups;
  std::vector<LayerOrderItem> layer_order;
  std::vector<FontInfo> fonts;
  std::vector<EmbeddedFileInfo> embedded_files;
  std::vector<TransitionInfo> transitions;
  std::vector<std::string> notices;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> base_uri;
  Destination open_destination;
  std::uint64_t file_size = 0;
  bool encrypted = false;
  bool marked = false;
  bool has_actions = false;
  bool outline_truncated = false;
  std::optional<bool> xfa_dynamic;
  friend bool operator==(const InspectionReport&, const InspectionReport&) = default;
};

// The report is a plain value: copying it copies everything in it.
inline InspectionReport clone_inspection_report(const InspectionReport& report) { return report; }
inline std::vector<PageInfo> clone_page_infos(const std::vector<PageInfo>& pages) { return pages; }

// The six information texts in the order Title, Author, Subject, Keywords,
// Creator, Producer.
inline std::array<const std::optional<std::string>*, 6> info_texts(const InspectionReport& r) {
  return {&r.title, &r.author, &r.subject, &r.keywords, &r.creator, &r.producer};
}

}  // namespace varnosta::render
