/*
 * Holds a loaded XFA template in memory as value types for the layout, data and page code to read.
 * XfaForm owns the root container, containers and areas own vectors of TemplateItem, and an item
 * boxes one node, so the tree recurses down to fields and draws. The five node types share
 * NodeProperties, which records what was given on the node itself; absent optionals and
 * Unspecified values are left for style inheritance to settle against the parent. Build and change
 * the tree first, and ask for the name indexes only once it is final.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The loaded XFA template: a tree of containers, fields and drawings with
// their page sets. Plain owned data; nothing points back into the XML.
// Lengths are points; tri-state bytes are 0 no, 1 yes, 2 not specified.
namespace varnosta::xfa {

enum class UiKind : std::uint8_t {
  Text = 0, Numeric, DateTime, CheckButton, ChoiceList, Button, Signature, Image, Barcode, Password,
  Unknown,
};
enum class PresenceKind : std::uint8_t { Visible = 0, Invisible, Hidden, Inactive };
enum class AccessKind : std::uint8_t { Open = 0, ReadOnly, Protected, NonInteractive };
enum class LayoutKind : std::uint8_t { Position = 0, Tb, LrTb, RlTb, Table, Row };
// The numbers match ParaSpec::h_align, where 4 also means not given, so renumbering one side
// requires changing the other.
enum class HAlign : std::uint8_t { Left = 0, Center, Right, Justify, Unspecified };
// Unspecified is 3 here, while ParaSpec::v_align knows only 0 to 2, so it has to be settled before
// a value is stored there.
enum class VAlign : std::uint8_t { Top = 0, Middle, Bottom, Unspecified };
enum class StrokeKind : std::uint8_t { Solid = 0, Dashed, Dotted, Raised };
enum class CaptionPlacement : std::uint8_t { Left = 0, Right, Top, Bottom, Inline };

struct XfaColor {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const XfaColor&, const XfaColor&) = default;
};

// A default edge is a visible, solid, half-point black line, not an absent one.
struct Edge {
  double thickness = 0.5;
  XfaColor color;
  PresenceKind presence = PresenceKind::Visible;
  StrokeKind stroke = StrokeKind::Solid;
  friend bool operator==(const Edge&, const Edge&) = default;
};

struct Corner {
  double radius = 0;
  PresenceKind presence = PresenceKind::Visible;
  bool inverted = false;
  friend bool operator==(const Corner&, const Corner&) = default;
};

// A default border therefore has four visible edges and no fill. Nodes hold an optional Border so
// that "no border" stays distinct from this default. The border has a presence of its own besides
// those of its edges and corners.
struct Border {
  Edge edges[4];      // top, right, bottom, left
  Corner corners[4];  // from the top left, clockwise
  std::optional<XfaColor> fill;
  PresenceKind presence = PresenceKind::Visible;
  friend bool operator==(const Border&, const Border&) = default;
};

struct Margin {
  double top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const Margin&, const Margin&) = default;
};

// Font settings as given on one node, before inheritance. An empty optional or a 2 means nothing
// was given, which differs from an explicit 0: weight 0 is a stated "not bold", while weight 2
// states nothing.
struct XfaFont {
  std::optional<double> size;
  std::optional<XfaColor> color;
  std::optional<double> horizontal_scale;
  std::optional<std::string> typeface;
  std::uint8_t weight = 2;
  std::uint8_t posture = 2;
  std::uint8_t underline = 2;
  friend bool operator==(const XfaFont&, const XfaFont&) = default;
};

// Absent lengths differ from zero: a margin_left of 0 is a setting of the node, an empty one
// leaves the question to the parent ParaSpec.
struct XfaPara {
  std::optional<double> line_height;
  std::optional<double> margin_left, margin_right, space_above, space_below, text_indent;
  VAlign v_align = VAlign::Unspecified;
  HAlign h_align = HAlign::Unspecified;
  friend bool operator==(const XfaPara&, const XfaPara&) = default;
};

struct RichRun {
  std::optional<double> size;
  std::optional<double> scale;
  std::string text;
  std::optional<std::string> embed;
  // Copies of a run share this string instead of duplicating it; null means the run has no link.
  std::shared_ptr<const std::string> link;
  std::uint8_t bold = 2;
  std::uint8_t italic = 2;
  std::uint8_t underline = 2;
  // Written by hand because a defaulted comparison would compare the link addresses, making two
  // runs with equal but separately stored links differ.
  friend bool operator==(const RichRun& a, const RichRun& b) {
    // The first test requires both links to be null or both set, so once a.link is known to be
    // set, b.link can be dereferenced too.
    const bool links = (a.link == nullptr) == (b.link == nullptr) && (a.link == nullptr || *a.link == *b.link);
    return links && a.size == b.size && a.scale == b.scale && a.text == b.text && a.embed == b.embed &&
           a.bold == b.bold && a.italic == b.italic && a.underline == b.underline;
  }
};

struct RichParagraph {
  std::vector<RichRun> runs;
  HAlign alignment = HAlign::Unspecified;
  friend bool operator==(const RichParagraph&, const RichParagraph&) = default;
};

struct TemplateImage {
  std::string content_type;
  std::vector<std::uint8_t> data;
  std::optional<std::string> href;
  friend bool operator==(const TemplateImage&, const TemplateImage&) = default;
};

struct TemplateLine {
  Edge edge;
  bool rising = false;
  friend bool operator==(const TemplateLine&, const TemplateLine&) = default;
};

// A rectangle's border, boxed.
struct TemplateRectangle {
  // Set by the constructors and emptied only by a move. A moved-from rectangle may be destroyed or
  // assigned to, but copying from it or comparing it would dereference null.
  std::unique_ptr<Border> border;
  TemplateRectangle() : border(std::make_unique<Border>()) {}
  explicit TemplateRectangle(Border b) : border(std::make_unique<Border>(std::move(b))) {}
  TemplateRectangle(const TemplateRectangle& o) : border(std::make_unique<Border>(*o.border)) {}
  TemplateRectangle& operator=(const TemplateRectangle& o) {
    // The new border is made before the old one is released, so self-assignment works and a failed
    // allocation leaves this rectangle unchanged.
    border = std::make_unique<Border>(*o.border);
    return *this;
  }
  // The moves must be requested explicitly, since the declared copy operations suppress the
  // implicit ones and moves would then fall back to deep copies.
  TemplateRectangle(TemplateRectangle&&) noexcept = default;
  TemplateRectangle& operator=(TemplateRectangle&&) noexcept = default;
  friend bool operator==(const TemplateRectangle& a, const TemplateRectangle& b) {
    return *a.border == *b.border;
  }
};

// None, plain text, rich text, image, line, rectangle (in that order).
using TemplateValue = std::variant<std::monostate, std::string, std::vector<RichParagraph>,
                                   TemplateImage, TemplateLine, TemplateRectangle>;

struct Caption {
  std::optional<double> reserve;
  TemplateValue value;
  XfaFont font;
  XfaPara para;
  PresenceKind presence = PresenceKind::Visible;
  CaptionPlacement placement = CaptionPlacement::Left;
  friend bool operator==(const Caption&, const Caption&) = default;
};

struct EventScript {
  std::string activity;
  std::string script;
  // Starts true, so a script counts as FormCalc unless it is marked otherwise.
  bool is_formcalc = true;
  friend bool operator==(const EventScript&, const EventScript&) = default;
};

// One element of a generic property tree that contains itself through children. Attributes are a
// list of pairs, so their order is kept, duplicate names are possible, and two elements with the
// same attributes in a different order compare unequal.
struct ScriptProperty {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<ScriptProperty> children;
  // Null text and empty text are different values to the comparison below.
  std::shared_ptr<const std::string> text;
  friend bool operator==(const ScriptProperty& a, const ScriptProperty& b) {
    const bool texts = (a.text == nullptr) == (b.text == nullptr) && (a.text == nullptr || *a.text == *b.text);
    return texts && a.name == b.name && a.attributes == b.attributes && a.children == b.children;
  }
};

struct ScriptProperties {
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<ScriptProperty> elements;
  friend bool operator==(const ScriptProperties&, const ScriptProperties&) = default;
};

struct NodeProperties {
  std::optional<double> x, y, w, h, min_w, max_w, min_h, max_h;
  XfaFont font;
  XfaPara para;
  std::optional<Border> border;
  Margin margin;
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::uint8_t relevant_print = 2;
  std::optional<std::string> relevant_other;
  std::optional<std::string> traverse_first, traverse_next;
  // Starts as an empty object rather than null. Copies of a node share it, which works because it
  // is const: to change the properties, put a new object in place instead of editing the shared
  // one.
  std::shared_ptr<const ScriptProperties> script_properties = std::make_shared<const ScriptProperties>();
  double anchor_x = 0, anchor_y = 0;
  std::uint64_t col_span = 1;
  PresenceKind presence = PresenceKind::Visible;
  std::uint8_t rotate = 0;
  // Lists the members by hand so that script_properties is compared by content. A member added to
  // this struct must be added here as well; otherwise nodes that differ only in it compare equal,
  // and so do the fields, draws and containers built on them.
  friend bool operator==(const NodeProperties& a, const NodeProperties& b) {
    const bool scripts = (a.script_properties == nullptr) == (b.script_properties == nullptr) &&
                         (a.script_properties == nullptr || *a.script_properties == *b.script_properties);
    return scripts && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.min_w == b.min_w &&
           a.max_w == b.max_w && a.min_h == b.min_h && a.max_h == b.max_h && a.font == b.font &&
           a.para == b.para && a.border == b.border && a.margin == b.margin && a.name == b.name &&
           a.id == b.id && a.relevant_print == b.relevant_print && a.relevant_other == b.relevant_other &&
           a.traverse_first == b.traverse_first && a.traverse_next == b.traverse_next &&
           a.anchor_x == b.anchor_x && a.anchor_y == b.anchor_y && a.col_span == b.col_span &&
           a.presence == b.presence && a.rotate == b.rotate;
  }
};

// The defaults describe exactly one instance: bounded, with min, max and initial all 1.
struct Occur {
  bool bounded = true;
  std::uint64_t max = 1, min = 1, initial = 1;
  friend bool operator==(const Occur&, const Occur&) = default;
};

struct ContentArea {
  double x = 0, y = 0, w = 1, h = 1;
  // What break targets name it by.
  std::optional<std::string> id, name;
  friend bool operator==(const ContentArea&, const ContentArea&) = default;
};

// A field with its widget, data binding, scripts and value. widget_border and widget_margin belong
// to the widget inside the field and are separate from the border and margin in properties.
struct FieldNode {
  NodeProperties properties;
  UiKind ui_kind = UiKind::Text;
  std::optional<double> check_size;
  std::optional<std::uint64_t> max_chars;
  std::optional<Border> widget_border;
  Margin widget_margin;
  std::optional<Caption> caption;
  // Display and save texts are two separate lists, and nothing in this struct keeps them equally
  // long, so code that pairs them by position has to check both sizes.
  std::vector<std::string> display_items;
  std::vector<std::string> save_items;
  std::vector<EventScript> events;
  std::optional<std::string> tool_tip;
  std::optional<std::string> ui_picture;
  std::optional<std::string> bind_picture;
  std::optional<EventScript> calculate;
  std::optional<EventScript> validate;
  std::optional<std::string> validate_message;
  std::optional<std::string> format_picture;
  TemplateValue value;
  bool round_check = false;
  bool multi_line = false;
  bool no_scroll = false;
  bool required = false;
  bool list_open = false;
  bool multi_select = false;
  bool text_entry = false;
  bool numeric = false;
  bool bind_elsewhere = false;
  // <bind match="global"> without a reference: the field shares the data
  // value of its name that stands outside the record when its own place in
  // the data holds none.
  bool bind_global = false;
  // <bind match="none">: the field binds no data node.
  bool bind_none = false;
  // <bind ref="…">: the reference naming the data node the field holds.
  std::optional<std::string> bind_ref;
  bool keep_intact = false;
  AccessKind access = AccessKind::Open;
  friend bool operator==(const FieldNode&, const FieldNode&) = default;
};

struct DrawNode {
  NodeProperties properties;
  TemplateValue value;
  friend bool operator==(const DrawNode&, const DrawNode&) = default;
};

// Holds its fields directly rather than as TemplateItem, so a group cannot contain subforms, draws
// or other groups.
struct ExclGroupNode {
  NodeProperties properties;
  std::vector<FieldNode> fields;
  std::vector<EventScript> events;
  std::optional<std::string> tool_tip;
  bool required = false;
  LayoutKind layout = LayoutKind::Position;
  friend bool operator==(const ExclGroupNode&, const ExclGroupNode&) = default;
};

// Declared ahead because the types are mutually recursive: an item points to these nodes, and they
// in turn hold vectors of items.
struct ContainerNode;
struct AreaNode;

// The numbers must follow the order of the alternatives in TemplateItem::Payload, because kind()
// casts the variant index: an AreaNode sits at index 1 and so reports Area. TraversalKind orders
// its values differently (ExclGroup is 2 there, but 4 here), so the two need a mapping, not a
// cast.
enum class TemplateItemKind : std::uint8_t { Subform = 0, Area = 1, Field = 2, Draw = 3, ExclGroup = 4 };

// A subform (or subform set), area, field, draw or exclusion group, boxed.
// Copies are deep.
class TemplateItem {
 public:
  using Payload = std::variant<std::unique_ptr<ContainerNode>, std::unique_ptr<AreaNode>,
                               std::unique_ptr<FieldNode>, std::unique_ptr<DrawNode>,
                               std::unique_ptr<ExclGroupNode>>;

  explicit TemplateItem(ContainerNode node);
  explicit TemplateItem(AreaNode node);
  explicit TemplateItem(FieldNode node);
  explicit TemplateItem(DrawNode node);
  explicit TemplateItem(ExclGroupNode node);
  // Copying has to be written out because the unique_ptr payload cannot be copied by default.
  TemplateItem(const TemplateItem& other);
  TemplateItem& operator=(const TemplateItem& other);
  // A moved-from item still reports its old kind, but its pointer is null, so the matching
  // accessor returns null as well.
  TemplateItem(TemplateItem&&) noexcept = default;
  TemplateItem& operator=(TemplateItem&&) noexcept = default;
  // Only declared here: destroying the payload needs the complete ContainerNode and AreaNode,
  // which are defined further down.
  ~TemplateItem();

  TemplateItemKind kind() const { return static_cast<TemplateItemKind>(payload_.index()); }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(payload_.index()); }

  // This accessor and those below return null when the item is of another kind, so callers can
  // test the pointer instead of calling kind() first. The item keeps ownership.
  ContainerNode* subform() { return get<0>(); }
  const ContainerNode* subform() const { return get<0>(); }
  AreaNode* area() { return get<1>(); }
  const AreaNode* area() const { return get<1>(); }
  FieldNode* field() { return get<2>(); }
  const FieldNode* field() const { return get<2>(); }
  DrawNode* draw() { return get<3>(); }
  const DrawNode* draw() const { return get<3>(); }
  ExclGroupNode* excl_group() { return get<4>(); }
  const ExclGroupNode* excl_group() const { return get<4>(); }

  NodeProperties& properties();
  // The reference, like the one name() returns, leads into the boxed node on the heap. It stays
  // valid when the item is moved, for instance as a vector grows, but not once the node is
  // destroyed.
  const NodeProperties& properties() const;
  // The item's name (absent when it has none).
  const std::optional<std::string>& name() const { return properties().name; }

  friend bool operator==(const TemplateItem& a, const TemplateItem& b);

 private:
  // Returns a non-const pointer even from a const item, since the constness of a unique_ptr does
  // not reach what it points to; the public const overloads add the const back.
  template <std::size_t I>
  typename std::variant_alternative_t<I, Payload>::element_type* get() const {
    auto* p = std::get_if<I>(&payload_);
    return p != nullptr ? p->get() : nullptr;
  }
  Payload payload_;
};

// Unlike Occur, this starts with occur_bounded false and a maximum of 0, so test occur_bounded
// before reading occur_max as a limit.
struct PageArea {
  bool occur_bounded = false;
  std::uint64_t occur_max = 0;
  std::uint64_t occur_min = 0;
  std::vector<ContentArea> content_areas;
  std::vector<TemplateItem> children;
  std::optional<std::string> name;
  std::optional<std::string> id;
  // The default of 612 by 792 points is US Letter: 8.5 × 72 and 11 × 72.
  double width = 612;
  double height = 792;
  friend bool operator==(const PageArea&, const PageArea&) = default;
};

struct ContainerNode {
  NodeProperties properties;
  Occur occur;
  std::vector<TemplateItem> children;
  std::vector<EventScript> events;
  std::vector<double> column_widths;
  // An absent list and a present but empty one are different states.
  std::optional<std::vector<PageArea>> page_areas;
  std::optional<std::string> overflow_leader;
  bool break_before = false;
  bool break_after = false;
  // The page area or content area a break before or after names ("#id" or
  // a name), when it names one.
  std::optional<std::string> break_before_target;
  std::optional<std::string> break_after_target;
  // Subforms and subform sets share this type, and both report TemplateItemKind::Subform; only
  // this flag tells them apart.
  bool is_subform_set = false;
  bool bind_none = false;  // <bind match="none">: no data level of its own
  LayoutKind layout = LayoutKind::Position;
  friend bool operator==(const ContainerNode&, const ContainerNode&) = default;
};

struct AreaNode {
  NodeProperties properties;
  std::vector<TemplateItem> children;
  friend bool operator==(const AreaNode&, const AreaNode&) = default;
};

// Per item list, name -> positions of the items of that name, built once.
class SomNameIndexes;

// The loaded template.
struct XfaForm {
  ContainerNode root;
  // (field id, 0 page number | 1 page count), in walk order.
  std::vector<std::pair<std::string, std::uint8_t>> page_number_fields;
  std::set<std::string> embed_names;
  std::set<std::vector<std::string>> embed_paths;

  // These members are defined elsewhere because SomNameIndexes is incomplete here, and a
  // unique_ptr to it can be destroyed only where the type is complete.
  XfaForm();
  XfaForm(const XfaForm& other);
  XfaForm& operator=(const XfaForm& other);
  XfaForm(XfaForm&&) noexcept;
  XfaForm& operator=(XfaForm&&) noexcept;
  ~XfaForm();

  // The name indexes of the form's item lists, made on first use. The form
  // must not change afterwards (copies start with an empty slot).
  const SomNameIndexes& som_name_indexes() const;

 private:
  // Kept behind a pointer because a std::once_flag can be neither copied nor moved, while the form
  // must support both. Mutable, like the indexes, so that a const form can fill them on first use.
  mutable std::unique_ptr<std::once_flag> once_;
  // Holds positions within the item lists, so inserting, removing or reordering items after it is
  // built would make lookups point at the wrong items.
  mutable std::unique_ptr<SomNameIndexes> indexes_;
};

}  // namespace varnosta::xfa
