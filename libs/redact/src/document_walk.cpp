// The walk over every place of a document that can hold text, scripts,
// actions or embedded files. It starts from the pages, in page-tree order,
// so that what hangs from a page is met there first; then the trailer's
// information dictionary and the catalog. Every indirect object is visited
// once, with the context it was first reached in (a page, an annotation, an
// action, a name tree, a field...); what is reached from nowhere the walk
// knows is still looked at for embedded files and actions by their shape.
#include "redact/document_walk.hpp"

#include "annot/info.hpp"
#include "content/pages.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/writer.hpp"
#include "redact/word_matcher.hpp"
#include "xfa/data_write.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/form_keys.hpp"
#include "xfa/packet_text.hpp"
#include "xml/xml_event_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::redact {

namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

constexpr CosObjectId trailer_holder{0, 0};

// The decoded bytes of one XFA packet that are read, as the XFA reader
// reads them.
constexpr std::uint64_t xfa_packet_limit = 67108864;

// What the object at hand is, as far as the walk knows.
enum class Context : std::uint8_t {
  Generic,
  NameMap,      // a dictionary whose keys are names the document chose
  PropertyMap,  // a resource dictionary of marked-content property lists
  Appearance,   // an AP dictionary
  Info,
  Catalog,
  Page,
  PageTree,  // a node of the page tree above the pages
  AnnotationList,
  Annotation,
  Action,
  Triggers,  // an AA dictionary
  NamesDictionary,
  NameTree,
  NameTreeNames,
  NumberTree,
  NumberTreeNums,
  CatalogDests,
  Destination,  // a destination dictionary (D, the destination itself, and SD)
  Outline,
  OutlineItem,
  AcroForm,
  Field,
  XfaArray,
  FileSpec,
  StructureRoot,
  StructureElement,
  PropertyList,
  Keyed,  // a dictionary of the keys a standard lists (the frame's keys), others another program's
};

// The kind of name tree or number tree at hand; Structure for the
// structure tree's parent tree and ID tree, whose values are elements.
enum class Tree : std::uint8_t {
  Other,
  EmbeddedFiles,
  JavaScript,
  Dests,
  Renditions,
  AlternatePresentations,
  WebCapture,
  Structure
};

// Keys of dictionaries whose own keys are names the document chose.
constexpr std::array<std::string_view, 11> name_map_keys = {"Font",    "XObject",   "ExtGState", "ColorSpace",
                                                            "Pattern", "Shading",   "CharProcs", "RoleMap",
                                                            "ClassMap", "Colorants", "Schema"};

// The keys PDF 1.7 and PDF 2.0 define for the document catalog, for a page
// object and for a node of the page tree above the pages (with the
// attributes its pages inherit). Any other entry is data of another
// program, as the trailer's entries beside those of the file's structure:
// a rewrite keeps it with all it refers to, and any tool reads it. Older
// writers put a resource's ProcSet on the page or its node itself: it
// names procedure sets and holds no data, so it stays with the pages' keys.
constexpr std::array<std::string_view, 32> catalog_keys = {"Type",
                                                           "Version",
                                                           "Extensions",
                                                           "Pages",
                                                           "PageLabels",
                                                           "Names",
                                                           "Dests",
                                                           "ViewerPreferences",
                                                           "PageLayout",
                                                           "PageMode",
                                                           "Outlines",
                                                           "Threads",
                                                           "OpenAction",
                                                           "AA",
                                                           "URI",
                                                           "AcroForm",
                                                           "Metadata",
                                                           "StructTreeRoot",
                                                           "MarkInfo",
                                                           "Lang",
                                                           "SpiderInfo",
                                                           "OutputIntents",
                                                           "PieceInfo",
                                                           "OCProperties",
                                                           "Perms",
                                                           "Legal",
                                                           "Requirements",
                                                           "Collection",
                                                           "NeedsRendering",
                                                           "DSS",
                                                           "AF",
                                                           "DPartRoot"};
constexpr std::array<std::string_view, 34> page_keys = {"Type",
                                                        "Parent",
                                                        "LastModified",
                                                        "Resources",
                                                        "MediaBox",
                                                        "CropBox",
                                                        "BleedBox",
                                                        "TrimBox",
                                                        "ArtBox",
                                                        "BoxColorInfo",
                                                        "Contents",
                                                        "Rotate",
                                                        "Group",
                                                        "Thumb",
                                                        "B",
                                                        "Dur",
                                                        "Trans",
                                                        "Annots",
                                                        "AA",
                                                        "Metadata",
                                                        "PieceInfo",
                                                        "StructParents",
                                                        "ID",
                                                        "PZ",
                                                        "SeparationInfo",
                                                        "Tabs",
                                                        "TemplateInstantiated",
                                                        "PresSteps",
                                                        "UserUnit",
                                                        "VP",
                                                        "AF",
                                                        "OutputIntents",
                                                        "DPart",
                                                        "ProcSet"};
constexpr std::array<std::string_view, 9> page_tree_keys = {
    "Type", "Parent", "Kids", "Count", "Resources", "MediaBox", "CropBox", "Rotate", "ProcSet"};

bool is_listed(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Whether a list of keys written one after another, a space between two,
// holds the key.
bool is_listed(std::string_view keys, std::string_view key) {
  while (!keys.empty()) {
    const std::size_t space = keys.find(' ');
    if (keys.substr(0, space) == key) return true;
    if (space == std::string_view::npos) break;
    keys.remove_prefix(space + 1);
  }
  return false;
}

// The keys ISO 32000-2 defines for an annotation: those of every
// annotation, those of the markup annotations, and those of each subtype.
// An annotation of a subtype no standard defines is a program's own; its
// keys are not told apart. Any other entry of an annotation, a form field
// or an outline item is data of another program, as the catalog's are.
// The keys whose meaning the walk reads wherever they are (metadata, the
// private data of PieceInfo, OPI and Alternates, associated files and
// actions) are counted where they are met, and are not listed again.
// The border style BS stands in for the Border every annotation may have;
// writers put it on subtypes that do not list it (Acrobat on rich media)
// and viewers read it on any, so it is every annotation's key. Acrobat
// turns a stamp or a text box it rotates with a Rotate of its own, which
// readers honour: it is the look of the annotation, no program's data.
constexpr std::string_view annotation_keys =
    "Type Subtype Rect Contents P NM M F AP AS Border BS C StructParent OC AF ca CA BM Lang A";
constexpr std::string_view markup_keys = "T Popup RC CreationDate IRT Subj RT IT ExData";

struct SubtypeKeys {
  std::string_view subtype;
  std::string_view keys;
};

constexpr std::array<SubtypeKeys, 28> annotation_subtype_keys = {{
    {"Text", "Open Name State StateModel"},
    {"Link", "Dest H PA QuadPoints"},
    {"FreeText", "DA Q DS CL BE RD LE Rotate"},
    {"Line", "L LE IC LL LLE Cap LLO CP Measure CO"},
    {"Square", "IC BE RD"},
    {"Circle", "IC BE RD"},
    {"Polygon", "Vertices IC BE Measure Path"},
    {"PolyLine", "Vertices LE IC BE Measure Path"},
    {"Highlight", "QuadPoints"},
    {"Underline", "QuadPoints"},
    {"Squiggly", "QuadPoints"},
    {"StrikeOut", "QuadPoints"},
    {"Caret", "RD Sy"},
    {"Stamp", "Name Rotate"},
    {"Ink", "InkList Path"},
    {"Popup", "Parent Open"},
    {"FileAttachment", "FS Name"},
    {"Sound", "Sound Name"},
    {"Movie", "T Movie"},
    {"Screen", "T MK"},
    {"Widget", "H MK Parent"},
    {"PrinterMark", "MN"},
    {"TrapNet", "LastModified Version AnnotStates FontFauxing"},
    {"Watermark", "FixedPrint"},
    {"Redact", "QuadPoints IC RO OverlayText Repeat DA Q"},
    {"Projection", ""},
    {"3D", "3DD 3DV 3DA 3DI 3DB 3DU"},
    {"RichMedia", "RichMediaSettings RichMediaContent"},
}};

// The keys of a form field of any type (those of variable text, of
// buttons, text and choice fields and of signatures among them). Writers
// (LibreOffice among them) also put the form's default resources DR, and
// the page P and the look MK of the widgets below, on a field that has no
// widget of its own: a resource dictionary, a page and captions, no data.
constexpr std::string_view field_keys =
    "FT Parent Kids T TU TM Ff V DV DA Q DS RV MaxLen Opt TI I Lock SV DR";
constexpr std::string_view widgetless_field_keys = "P MK";

// The keys of an outline item, and of the outline's root. Writers put a
// Type on the items too: a name, no data.
constexpr std::string_view outline_item_keys =
    "Title Parent Prev Next First Last Count Dest A SE C F Type";
constexpr std::string_view outline_root_keys = "Type First Last Count";

// The keys of a destination dictionary: the destination, and its
// structure destination.
constexpr std::string_view destination_keys = "D SD";

// The keys of the viewer preferences, the mark information, the Names
// dictionary (with the XFA form's images, as XFA names them), an article
// thread and its beads, a font (of any kind), a font descriptor, a
// graphics state (with the halftone phase HTP of PDF 1.2) and an
// optional-content group. Writers put a Type on the viewer preferences
// too: a name, no data.
constexpr std::string_view viewer_preferences_keys =
    "Type HideToolbar HideMenubar HideWindowUI FitWindow CenterWindow DisplayDocTitle "
    "NonFullScreenPageMode Direction ViewArea ViewClip PrintArea PrintClip PrintScaling Duplex "
    "PickTrayByPDFSize PrintPageRange NumCopies Enforce";
constexpr std::string_view mark_info_keys = "Marked UserProperties Suspects";
constexpr std::string_view names_keys =
    "Dests AP JavaScript Pages Templates IDS URLS EmbeddedFiles AlternatePresentations "
    "Renditions XFAImages";
constexpr std::string_view thread_keys = "Type F I";
constexpr std::string_view bead_keys = "Type T N V P R";
constexpr std::string_view font_keys =
    "Type Subtype Name BaseFont FirstChar LastChar Widths FontDescriptor Encoding ToUnicode "
    "FontBBox FontMatrix CharProcs Resources DescendantFonts CIDSystemInfo DW W DW2 W2 "
    "CIDToGIDMap";
constexpr std::string_view font_descriptor_keys =
    "Type FontName FontFamily FontStretch FontWeight Flags FontBBox ItalicAngle Ascent Descent "
    "Leading CapHeight XHeight StemV StemH AvgWidth MaxWidth MissingWidth FontFile FontFile2 "
    "FontFile3 CharSet Style Lang FD CIDSet";
constexpr std::string_view graphics_state_keys =
    "Type LW LC LJ ML D RI OP op OPM Font BG BG2 UCR UCR2 TR TR2 HT FL SM SA BM SMask CA ca AIS "
    "TK UseBlackPtComp HTO HTP";
constexpr std::string_view layer_keys = "Type Name Intent Usage";
// The keys of a marked-content property list that tags or marks an
// artifact: what the structure tree finds it by, the texts it stands for,
// its language, and the kind of artifact with its box and the page edges it
// is attached to. Any other entry is another program's.
constexpr std::string_view property_list_keys =
    "Type MCID ActualText Alt E Lang BBox Attached Subtype";
// The keys of a layer's usage, and of the catalog's permissions (the
// usage rights as PDF 1.5 wrote them among them).
constexpr std::string_view usage_keys =
    "CreatorInfo Language Export Zoom Print View User PageElement";
constexpr std::string_view permissions_keys = "DocMDP UR3 UR";
// The keys of the form, and of a transparency group. Writers put a Type
// on the form too: a name, no data.
constexpr std::string_view form_keys = "Type Fields NeedAppearances SigFlags CO DR DA Q XFA";
constexpr std::string_view group_keys = "Type S CS I K";
// The keys of an output intent, of the catalog or of a page: the
// condition it names, its profile (or a reference to one) and the
// description of the device, which PDF/X and PDF/A readers check.
constexpr std::string_view output_intent_keys =
    "Type S OutputCondition OutputConditionIdentifier RegistryName Info DestOutputProfile "
    "DestOutputProfileRef MixingHints SpectralData";

// The keys of a form XObject and of a picture, and those of every stream.
// TeX writes the file, the page and the Info dictionary of a PDF it
// includes beside them (PTEX.FileName, PTEX.PageNumber, PTEX.InfoDict):
// another program's.
constexpr std::string_view form_xobject_keys =
    "Type Subtype FormType BBox Matrix Resources Group Ref StructParent StructParents OC Name "
    "Measure PtData LastModified Subtype2 PS";
constexpr std::string_view picture_keys =
    "Type Subtype Width Height ColorSpace BitsPerComponent Intent ImageMask Mask Decode "
    "Interpolate SMask SMaskInData Matte Name StructParent ID OC Measure PtData";
constexpr std::string_view stream_keys = "Length Filter DecodeParms F FFilter FDecodeParms DL";

// Where a dictionary of listed keys leads to another: a font's descriptor
// and descendants, a thread's first bead, a bead's neighbours and thread.
struct KeyedChild {
  std::string_view parent;
  std::string_view key;
  std::string_view child;
};
constexpr std::array<KeyedChild, 7> keyed_children = {{
    {layer_keys, "Usage", usage_keys},
    {font_keys, "FontDescriptor", font_descriptor_keys},
    {font_keys, "DescendantFonts", font_keys},
    {thread_keys, "F", bead_keys},
    {bead_keys, "N", bead_keys},
    {bead_keys, "V", bead_keys},
    {bead_keys, "T", thread_keys},
}};

// The keys the engine writes itself into the static form it lays an XFA
// form out as (on the form, its pages, fields, widgets, pictures and
// layers), by which it finds its own output again: not another program's.
bool engine_key(std::string_view key) {
  namespace k = xfa::keys;
  static constexpr std::array<std::string_view, 13> keys = {
      k::layout, k::overrides, k::area, k::sha256, k::som, k::node,    k::round,
      k::click,  k::image,     k::date, k::items,  k::on,  k::relevant};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Keys the walk gives a meaning of their own in any dictionary, and the
// engine's own.
bool read_anywhere(std::string_view key) {
  return key == "Metadata" || key == "PieceInfo" || key == "OPI" || key == "Alternates" ||
         key == "AF" || key == "AA" || engine_key(key);
}

enum class PropertyListKind { Layer, Membership, Marks };

// Some writers leave the type out of a layer or of a membership
// dictionary: their own entries tell them.
PropertyListKind property_list_kind(const CosDictionary& list) {
  const std::optional<std::string_view> type = pdf::dict_get_name(list, "Type");
  const bool membership =
      type == "OCMD" || (!type && (list.get("OCGs") != nullptr || list.get("VE") != nullptr));
  if (type == "OCG" || (!type && !membership && list.get("Name") != nullptr))
    return PropertyListKind::Layer;
  return membership ? PropertyListKind::Membership : PropertyListKind::Marks;
}

// Whether an annotation of the subtype may hold the key; an annotation of
// a subtype no standard defines may hold any.
bool annotation_key_known(std::string_view subtype, std::string_view key) {
  if (read_anywhere(key) || is_listed(annotation_keys, key)) return true;
  const auto found = std::find_if(annotation_subtype_keys.begin(), annotation_subtype_keys.end(),
                                  [&](const SubtypeKeys& k) { return k.subtype == subtype; });
  if (found == annotation_subtype_keys.end()) return true;
  if (is_listed(found->keys, key)) return true;
  if (subtype == "Widget" && is_listed(field_keys, key)) return true;
  return annot::is_markup_subtype(subtype) && is_listed(markup_keys, key);
}

bool field_key_known(const CosDictionary& field, std::string_view key) {
  if (read_anywhere(key) || is_listed(field_keys, key)) return true;
  // A field and its one widget written as one dictionary.
  if (pdf::dict_get_name(field, "Subtype") == "Widget") return annotation_key_known("Widget", key);
  return is_listed(widgetless_field_keys, key);
}

// Actions that run something, fetch or send data, or carry a file: met
// where no action is expected, they are still actions.
constexpr std::array<std::string_view, 11> active_actions = {
    "JavaScript", "Launch", "SubmitForm", "ImportData", "Rendition",       "GoToE",
    "GoToR",      "URI",    "Sound",      "Movie",      "RichMediaExecute"};

std::uint16_t bit(HiddenInfoCategory category) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(category)); }

// A requirement handler of the catalog's Requirements (ISO 32000-1 12.10)
// whose S is JS runs its Script when the document opens, to tell whether
// the viewer meets the requirement: it is a script as an action's is.
bool is_active_action(const CosDictionary& dict) {
  const std::optional<std::string_view> s = pdf::dict_get_name(dict, "S");
  if (s && std::find(active_actions.begin(), active_actions.end(), *s) != active_actions.end()) return true;
  if (s == "JS" && dict.get("Script") != nullptr) return true;
  return dict.get("JS") != nullptr && dict.get("S") != nullptr;
}

bool is_action(const CosDictionary& dict) { return pdf::dict_get_name(dict, "S").has_value(); }

// A value looked at before the walk enters it.
struct Child {
  SharedObject keep;                // the loaded object, for a reference
  const CosObject* value = nullptr; // the value (inside `keep` for a reference)
  std::optional<CosObjectId> id;    // the object's id, for a reference
  const CosDictionary* dict() const { return value != nullptr ? value->dictionary_or_stream_dict() : nullptr; }
};

struct Frame {
  SharedObject keep;
  const CosObject* value = nullptr;
  // Where the value is referred to from (the entry that leads here); for a
  // direct value, also where it is.
  PlaceAddress entry;
  // The value's own object, when it is one.
  std::optional<CosObjectId> self;
  Context context = Context::Generic;
  Tree tree = Tree::Other;
  std::uint64_t depth = 0;
  std::uint16_t inside = 0;  // categories of the items it lies in
  std::string_view keys;     // the keys a dictionary of Context::Keyed may hold
  std::optional<std::uint64_t> page;
  // Under a page object that no page tree lists (one a destination or an
  // entry names): its annotations are kept in the file with what they do,
  // though no pass over the pages meets them.
  bool off_tree = false;
};

// The address of a value inside the frame's value.
PlaceAddress address_in(const Frame& frame, PlaceStep step) {
  PlaceAddress out;
  if (frame.self) {
    out.holder = *frame.self;
  } else {
    out = frame.entry;
  }
  out.path.push_back(std::move(step));
  return out;
}

// What an XFA form runs or sends: its scripts, what an event does instead
// of a script, a submission of the form's data to an address and the run
// of a connection to a web service, and that connection itself (a WSDL
// connection of the connection set names the server and its operation).
constexpr std::array<std::string_view, 4> xfa_active_elements = {"script", "submit", "execute",
                                                                 "wsdlConnection"};

// How many start tags of those elements the text holds, with a prefix or
// without; a tag the text's end cuts counts.
std::uint64_t active_tags(std::string_view text) {
  std::uint64_t n = 0;
  for (const std::string_view name : xfa_active_elements) {
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      if (after < text.size() && text[after] != '>' && text[after] != '/' && text[after] != ' ' &&
          text[after] != '\t' && text[after] != '\r' && text[after] != '\n') {
        continue;
      }
      std::size_t before = at;
      if (before > 0 && text[before - 1] == ':') {
        --before;
        while (before > 0 &&
               (std::isalnum(static_cast<unsigned char>(text[before - 1])) != 0 ||
                text[before - 1] == '_' || text[before - 1] == '-' || text[before - 1] == '.')) {
          --before;
        }
      }
      if (before > 0 && text[before - 1] == '<') ++n;
    }
  }
  return n;
}

// Whether the text may hold one of those elements.
bool has_active_tag(std::string_view text) { return active_tags(text) != 0; }

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Every script element, every submission or connection an event makes,
// and every web service connection of the connection set; the text of one
// of these is its attributes' values (the address, the connection's name),
// one to a line, then what it holds (a connection's addresses). The config packet (a packet's
// root, or a child of the whole XDP's) holds settings, no code: its script
// element says which scripts run (XFA 3.3, the config grammar).
std::optional<std::vector<XfaScriptSpan>> scripts_of_parse(std::string_view text, std::uint64_t shift) {
  xml::XmlEventReader reader(text, xml::XmlReadOptions::for_xfa_packets());
  std::vector<XfaScriptSpan> out;
  std::optional<std::size_t> open_depth;
  // Whether the open element's texts are values of their own (a
  // connection's addresses), not one script's pieces.
  bool values_apart = false;
  // The local names of the elements open around the reader.
  std::vector<std::string> open;
  // How many of them the config packet's element is, once it is open.
  std::optional<std::size_t> config_at;
  for (;;) {
    auto event = reader.next_event();
    if (!event) return std::nullopt;
    if (event->kind == xml::XmlEventKind::Eof) break;
    if (event->kind == xml::XmlEventKind::Start) {
      const std::string_view name = local_name(event->name);
      const bool in_event = !open.empty() && open.back() == "event";
      if (!config_at && name == "config" && open.size() <= 1) config_at = open.size() + 1;
      open.emplace_back(name);
      if (open_depth || config_at) continue;
      if (name == "script") {
        open_depth = reader.depth();
        values_apart = false;
        out.push_back({reader.event_offset() - shift, 0, {}});
      } else if ((in_event && (name == "submit" || name == "execute")) ||
                 (name == "wsdlConnection" &&
                  std::find(open.begin(), open.end() - 1, "connectionSet") != open.end() - 1)) {
        open_depth = reader.depth();
        values_apart = true;
        out.push_back({reader.event_offset() - shift, 0, {}});
        for (const xml::XmlAttribute& attribute : event->attributes) {
          if (!out.back().text.empty()) out.back().text += '\n';
          out.back().text += attribute.value;
        }
      }
      continue;
    }
    if (event->kind == xml::XmlEventKind::End && !open.empty()) {
      if (config_at && open.size() == *config_at) config_at.reset();
      open.pop_back();
    }
    if (!open_depth) continue;
    if (event->kind == xml::XmlEventKind::Text || event->kind == xml::XmlEventKind::CData) {
      if (values_apart && !out.back().text.empty()) out.back().text += '\n';
      out.back().text += event->text;
    } else if (event->kind == xml::XmlEventKind::End && reader.depth() + 1 == *open_depth) {
      out.back().end = reader.event_end_offset() - shift;
      open_depth.reset();
    }
  }
  return out;
}

// The decoded data of a stream, within what the caller still allows.
pdf::PdfResult<pdf::ByteBuffer> decode_within(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                              std::uint64_t limit) {
  return pdf::decode_stream(pdf::stream_with_resolved_parameters(document, stream), limit);
}

class Walker {
 public:
  Walker(const pdf::CosDocument& document, const DocumentWalkOptions& options)
      : document_(document), options_(options) {}

  DocumentWalk run() {
    const std::vector<CosObjectId> pages = content::list_page_ids(document_);
    for (std::uint64_t i = 0; i < pages.size(); ++i) page_index_.emplace(pages[i], i);
    for (std::uint64_t i = 0; i < pages.size() && !stopped(); ++i) {
      Child child = look(CosObject::reference(pages[i].number, pages[i].generation));
      if (child.value == nullptr) continue;
      enter_root(std::move(child), Context::Page, i);
    }
    const CosDictionary& trailer = document_.trailer();
    Frame trailer_frame;
    trailer_frame.entry.holder = trailer_holder;
    if (const CosObject* info = trailer.get("Info"); info != nullptr && !stopped()) {
      Child child = look(*info);
      if (child.dict() != nullptr) enter(trailer_frame, std::move(child), PlaceStep::entry("Info"), Context::Info, 0);
      drain();
    }
    if (const CosObject* root = trailer.get("Root"); root != nullptr && !stopped()) {
      Child child = look(*root);
      if (child.dict() != nullptr) enter(trailer_frame, std::move(child), PlaceStep::entry("Root"), Context::Catalog, 0);
      drain();
    }
    // The entries a program put in the trailer beside those of the file's
    // structure, as those it put in the catalog and the pages.
    for (const pdf::DictEntry& e : trailer.entries()) {
      if (stopped()) break;
      if (!pdf::is_trailer_bookkeeping_key(e.key)) foreign_entry(trailer_frame, e);
    }
    walk_foreign();
    walk_behind();
    return std::move(out_);
  }

 private:
  bool stopped() const { return out_.limit != WalkLimit::None; }

  // An entry that another program put in the trailer, the catalog, a page
  // or a node of the page tree: an item of its own, what it holds walked
  // once the document is, so that an object it shares with the document
  // keeps its place there.
  void foreign_entry(const Frame& frame, const pdf::DictEntry& entry) {
    Frame inside_entry = frame;
    inside_entry.inside = emit(frame, address_in(frame, PlaceStep::entry(entry.key)),
                               PlaceKind::ForeignEntry, HiddenInfoCategory::OtherAppData, true);
    foreign_.push_back({std::move(inside_entry), entry.key, &entry.value});
  }

  void walk_foreign() {
    // What the entries hold may reach a page or a catalog with entries of
    // their own, met in turn.
    for (std::size_t i = 0; i < foreign_.size() && !stopped(); ++i) {
      const Foreign entry = foreign_[i];
      generic_value(entry.frame, *entry.value, PlaceStep::entry(entry.key));
      drain();
    }
    foreign_.clear();
  }
  // A reference back to where a value belongs (its parent, its page, the
  // annotation it replies to) leads to an object met there first; one that
  // nothing else leads to (a page no page tree lists, an annotation no page
  // lists) is still written with the file, with what it runs.
  void behind(const Frame& frame, const std::string& key, const CosObject& value) {
    const CosObjectId* ref = value.as_reference();
    if (ref != nullptr && !visited_.contains(*ref)) behind_.push_back({frame, key, &value});
  }

  void walk_behind() {
    for (std::size_t i = 0; i < behind_.size() && !stopped(); ++i) {
      const Foreign entry = behind_[i];
      generic_value(entry.frame, *entry.value, PlaceStep::entry(entry.key));
      drain();
      walk_foreign();
    }
    behind_.clear();
  }

  void stop(WalkLimit limit) {
    if (!stopped()) out_.limit = limit;
    stack_.clear();
  }

  Child look(const CosObject& value) {
    Child child;
    if (const CosObjectId* ref = value.as_reference()) {
      if (visited_.contains(*ref)) return child;
      child.keep = pdf::get_object(document_, ref->number, ref->generation);
      if (!child.keep || child.keep->is_null()) return child;
      child.value = child.keep.get();
      child.id = *ref;
      return child;
    }
    child.value = &value;
    return child;
  }

  void enter_root(Child child, Context context, std::uint64_t page) {
    Frame frame;
    frame.entry.holder = *child.id;
    if (!mark(*child.id)) return;
    frame.keep = std::move(child.keep);
    frame.value = child.value;
    frame.self = child.id;
    frame.context = context;
    frame.page = page;
    stack_.push_back(std::move(frame));
    drain();
  }

  bool mark(CosObjectId id) {
    if (!visited_.insert(id).second) return false;
    if (visited_.size() > options_.limits.objects) {
      stop(WalkLimit::Objects);
      return false;
    }
    return true;
  }

  // Enters a looked-at value under `parent` through `step`.
  void enter(const Frame& parent, Child child, PlaceStep step, Context context,
             std::uint16_t inside, Tree tree = Tree::Other, std::string_view keys = {}) {
    if (child.value == nullptr || stopped()) return;
    const pdf::CosKind kind = child.value->kind();
    if (kind != pdf::CosKind::Dictionary && kind != pdf::CosKind::Array && kind != pdf::CosKind::Stream) return;
    Frame frame;
    frame.entry = address_in(parent, std::move(step));
    frame.context = context;
    frame.tree = tree;
    frame.keys = keys;
    frame.inside = inside;
    frame.page = parent.page;
    frame.off_tree = parent.off_tree;
    if (child.id) {
      if (!mark(*child.id)) return;
      frame.keep = std::move(child.keep);
      frame.self = child.id;
      if (const auto it = page_index_.find(*child.id); it != page_index_.end()) {
        frame.context = Context::Page;
        frame.page = it->second;
        frame.off_tree = false;
      }
    } else {
      frame.keep = parent.keep;
      frame.depth = parent.depth + 1;
      if (frame.depth > options_.limits.depth) {
        stop(WalkLimit::Depth);
        return;
      }
    }
    frame.value = child.value;
    if (frame.context == Context::Generic || frame.context == Context::PageTree) {
      if (const CosDictionary* d = frame.value->as_dictionary()) {
        const auto type = pdf::dict_get_name(*d, "Type");
        if (type == "Page") {
          frame.context = Context::Page;
          frame.page.reset();
          frame.off_tree = true;
        }
        if (type == "Filespec" || d->get("EF") != nullptr) frame.context = Context::FileSpec;
        if (type == "OCG") {
          frame.context = Context::Keyed;
          frame.keys = layer_keys;
        }
      }
    }
    stack_.push_back(std::move(frame));
  }

  // Reports a place; the categories that its contents lie in.
  // The structure elements' ActualTexts are reported with the items too:
  // whether they are hidden depends on what their pages show.
  std::uint16_t emit(const Frame& frame, PlaceAddress address, PlaceKind kind, HiddenInfoCategory category,
                     bool item, std::uint64_t part = 0) {
    const std::uint16_t mask = frame.inside;
    const PlaceRole role = item && (mask & bit(category)) == 0 ? PlaceRole::Item : PlaceRole::Content;
    const bool replacement =
        kind == PlaceKind::StructureText && address.path.back().key == "ActualText";
    if (role == PlaceRole::Content && !options_.contents && !replacement)
      return mask | bit(category);
    if (out_.places.size() >= options_.limits.places) {
      stop(WalkLimit::Places);
      return mask;
    }
    out_.places.push_back({category, kind, role, std::move(address), part, frame.page});
    return mask | bit(category);
  }

  void drain() {
    while (!stack_.empty() && !stopped()) {
      Frame frame = std::move(stack_.back());
      stack_.pop_back();
      visit(frame);
    }
  }

  void visit(const Frame& frame) {
    if (const CosArray* array = frame.value->as_array()) {
      visit_array(frame, *array);
      return;
    }
    const CosDictionary* dict = frame.value->dictionary_or_stream_dict();
    if (dict == nullptr) return;
    // Children are entered in reverse, so that they are visited in order.
    const std::size_t before = stack_.size();
    switch (frame.context) {
      case Context::Info: visit_info(frame, *dict); break;
      case Context::Catalog: visit_catalog(frame, *dict); break;
      case Context::Page: visit_page(frame, *dict); break;
      case Context::PageTree:
        visit_page_tree(frame, *dict);
        break;
      case Context::Annotation: visit_annotation(frame, *dict); break;
      case Context::Action: visit_action(frame, *dict); break;
      case Context::Triggers: visit_triggers(frame, *dict); break;
      case Context::NamesDictionary: visit_names(frame, *dict); break;
      case Context::NameTree: visit_name_tree(frame, *dict); break;
      case Context::NumberTree: visit_number_tree(frame, *dict); break;
      case Context::CatalogDests: visit_catalog_dests(frame, *dict); break;
      case Context::Destination:
        visit_destination(frame, *dict);
        break;
      case Context::Outline: visit_outline(frame, *dict); break;
      case Context::OutlineItem: visit_outline_item(frame, *dict); break;
      case Context::AcroForm: visit_acroform(frame, *dict); break;
      case Context::Field: visit_field(frame, *dict); break;
      case Context::FileSpec: visit_file_spec(frame, *dict); break;
      case Context::StructureRoot: visit_structure_root(frame, *dict); break;
      case Context::StructureElement: visit_structure_element(frame, *dict); break;
      case Context::PropertyList: visit_property_list(frame, *dict); break;
      case Context::Keyed:
        visit_keyed(frame, *dict);
        break;
      case Context::NameMap:
      case Context::PropertyMap:
      case Context::Appearance: visit_map(frame, *dict); break;
      default: visit_generic(frame, *dict); break;
    }
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(std::min(before, stack_.size())), stack_.end());
  }

  void visit_array(const Frame& frame, const CosArray& array) {
    const std::size_t before = stack_.size();
    XfaJoined xfa_joined;
    for (std::uint64_t i = 0; i < array.size() && !stopped(); ++i) {
      const CosObject& element = array[i];
      switch (frame.context) {
        case Context::AnnotationList: annotation_entry(frame, element, i); break;
        case Context::NameTreeNames: name_tree_entry(frame, element, i); break;
        case Context::NumberTreeNums:
          if (i % 2 == 1 && frame.tree == Tree::Structure) {
            enter(frame, look(element), PlaceStep::at(i), Context::StructureElement, frame.inside);
          } else if (i % 2 == 1) {
            Child child = look(element);
            if (child.dict() != nullptr) {
              emit(frame, address_in(frame, PlaceStep::at(i)), PlaceKind::PageLabel, HiddenInfoCategory::DocumentMetadata,
                   true);
            }
          }
          break;
        case Context::XfaArray:
          if (i % 2 == 1) xfa_packet(frame, element, PlaceStep::at(i), &xfa_joined);
          break;
        case Context::Generic:
        case Context::NameMap:
          generic_value(frame, element, PlaceStep::at(i));
          break;
        case Context::StructureElement: {
          Child child = look(element);
          const CosDictionary* d = child.dict();
          if (d != nullptr) {
            const auto type = pdf::dict_get_name(*d, "Type");
            if (type == "MCR") break;
          }
          enter(frame, std::move(child), PlaceStep::at(i), frame.context, frame.inside, frame.tree);
          break;
        }
        default:
          enter(frame, look(element), PlaceStep::at(i), frame.context, frame.inside, frame.tree,
                frame.keys);
          break;
      }
    }
    if (frame.context == Context::XfaArray) xfa_joined_scripts(xfa_joined);
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(std::min(before, stack_.size())), stack_.end());
  }

  // An entry of a dictionary with no meaning of its own here, or an element
  // of an array of such values: embedded files, actions, scripts, metadata,
  // private data and pictures are recognised by their keys, and name maps
  // are entered as such.
  void generic_entry(const Frame& frame, const std::string& key, const CosObject& value) {
    if (key == "Parent" || (key == "P" && value.as_reference() != nullptr)) {
      behind(frame, key, value);
      return;
    }
    const PlaceStep step = PlaceStep::entry(key);
    if (key == "Metadata") {
      Child child = look(value);
      if (value.as_reference() != nullptr && child.value == nullptr) return;  // met already, or missing
      if (child.value != nullptr && child.value->as_stream() != nullptr) {
        emit(frame, address_in(frame, step), PlaceKind::Metadata, HiddenInfoCategory::DocumentMetadata, true);
        if (child.id) mark(*child.id);
      }
      return;
    }
    if (key == "PieceInfo" || key == "OPI" || key == "Alternates") {
      const PlaceKind kind = key == "PieceInfo" ? PlaceKind::PieceInfo : key == "OPI" ? PlaceKind::Opi : PlaceKind::Alternates;
      const std::uint16_t inside = emit(frame, address_in(frame, step), kind, HiddenInfoCategory::OtherAppData, true);
      enter(frame, look(value), step, key == "PieceInfo" ? Context::NameMap : Context::Generic, inside);
      return;
    }
    if (key == "AF") {
      const std::uint16_t inside =
          emit(frame, address_in(frame, step), PlaceKind::AssociatedFiles, HiddenInfoCategory::Attachments, true);
      enter(frame, look(value), step, Context::FileSpec, inside);
      return;
    }
    if (key == "AA") {
      Child child = look(value);
      if (child.dict() == nullptr) return;
      const std::uint16_t inside =
          emit(frame, address_in(frame, step), PlaceKind::AdditionalActions, HiddenInfoCategory::LinksAndScripts, true);
      enter(frame, std::move(child), step, Context::Triggers, inside);
      return;
    }
    if (key == "EF") {
      // A file specification's EF is a dictionary of file streams; the EF
      // of a usage-rights transform is an array of rights.
      Child child = look(value);
      if (child.value != nullptr && child.value->as_dictionary() != nullptr) {
        emit(frame, address_in(frame, step), PlaceKind::EmbeddedFile, HiddenInfoCategory::Attachments, true);
        if (child.id) mark(*child.id);
        return;
      }
      enter(frame, std::move(child), step, Context::Generic, frame.inside);
      return;
    }
    if (key == "RF") return;
    if (key == "CreatorInfo") {
      // A layer's usage: the program that made the layer, and what it
      // says of the layer beside it (what a viewer shows is the layer's
      // Name). Met wherever a layer is, its type written or not.
      emit(frame, address_in(frame, step), PlaceKind::LayerCreator,
           HiddenInfoCategory::DocumentMetadata, true);
      if (const CosObjectId* id = value.as_reference()) mark(*id);
      return;
    }
    if (key == "OnInstantiate") {
      emit(frame, address_in(frame, step), PlaceKind::ThreeDScript, HiddenInfoCategory::LinksAndScripts, true);
      return;
    }
    if (key == "Thumb") {
      emit(frame, address_in(frame, step), PlaceKind::Thumbnail, HiddenInfoCategory::OtherAppData, true);
      return;
    }
    if (key == "ToUnicode") {
      Child child = look(value);
      if (child.value != nullptr && child.value->as_stream() != nullptr) {
        emit(frame, address_in(frame, step), PlaceKind::ToUnicode, HiddenInfoCategory::HiddenText, false);
        if (child.id) mark(*child.id);
      }
      return;
    }
    if (key == "PresSteps") {
      Child child = look(value);
      if (child.dict() == nullptr) return;
      const std::uint16_t inside =
          emit(frame, address_in(frame, step), PlaceKind::NavigationNode, HiddenInfoCategory::LinksAndScripts, true);
      enter(frame, std::move(child), step, Context::Generic, inside);
      return;
    }
    if (key == "A") {
      Child child = look(value);
      if (child.dict() != nullptr && is_action(*child.dict())) {
        const std::uint16_t inside =
            emit(frame, address_in(frame, step), PlaceKind::Action, HiddenInfoCategory::LinksAndScripts, true);
        enter(frame, std::move(child), step, Context::Action, inside);
        return;
      }
      enter(frame, std::move(child), step, Context::Generic, frame.inside);
      return;
    }
    if (key == "Properties") {
      enter(frame, look(value), step, Context::PropertyMap, frame.inside);
      return;
    }
    if (key == "Group") {
      enter(frame, look(value), step, Context::Keyed, frame.inside, Tree::Other, group_keys);
      return;
    }
    if (key == "OutputIntents") {
      enter(frame, look(value), step, Context::Keyed, frame.inside, Tree::Other,
            output_intent_keys);
      return;
    }
    if (key == "AP") {
      enter(frame, look(value), step, Context::Appearance, frame.inside);
      return;
    }
    if (std::find(name_map_keys.begin(), name_map_keys.end(), key) != name_map_keys.end()) {
      // The fonts and graphics states a resource dictionary names.
      const std::string_view keys = key == "Font"        ? font_keys
                                    : key == "ExtGState" ? graphics_state_keys
                                                         : std::string_view{};
      enter(frame, look(value), step, Context::NameMap, frame.inside, Tree::Other, keys);
      return;
    }
    generic_value(frame, value, step);
  }

  // A value that may be an action where none is expected.
  void generic_value(const Frame& frame, const CosObject& value, PlaceStep step) {
    Child child = look(value);
    if (const CosDictionary* d = child.dict(); d != nullptr && is_active_action(*d)) {
      const std::uint16_t inside =
          emit(frame, address_in(frame, step), PlaceKind::Action, HiddenInfoCategory::LinksAndScripts, true);
      enter(frame, std::move(child), std::move(step), Context::Action, inside);
      return;
    }
    enter(frame, std::move(child), std::move(step), Context::Generic, frame.inside);
  }

  void visit_generic(const Frame& frame, const CosDictionary& dict) {
    const std::optional<std::string_view> subtype = pdf::dict_get_name(dict, "Subtype");
    const bool picture = subtype && *subtype == "Image";
    const bool stream = frame.value->as_dictionary() == nullptr;
    const std::string_view keys = !stream                       ? std::string_view{}
                                  : picture                     ? picture_keys
                                  : subtype && *subtype == "Form" ? form_xobject_keys
                                                                : std::string_view{};
    // Code a PostScript printer runs as it prints the page: no reader of
    // PDF draws it. A PostScript XObject goes whole; a form keeps what it
    // draws and loses the code it passes on.
    if (stream && subtype && *subtype == "PS" && frame.self) {
      emit(frame, PlaceAddress{*frame.self, {}}, PlaceKind::PostScript, HiddenInfoCategory::LinksAndScripts, true);
      return;
    }
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      if (picture && e.key == "ID") {
        web_capture_id(frame);
      } else if (stream && subtype && *subtype == "Form" && e.key == "PS") {
        emit(frame, address_in(frame, PlaceStep::entry("PS")), PlaceKind::PostScript,
             HiddenInfoCategory::LinksAndScripts, true);
      } else if (!keys.empty() && !read_anywhere(e.key) && !is_listed(keys, e.key) &&
                 !is_listed(stream_keys, e.key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, e.key, e.value);
      }
    }
  }

  // The ID of a page or a picture: a digest of what web capture took it
  // from, which names its content set in the IDS name tree.
  void web_capture_id(const Frame& frame) {
    emit(frame, address_in(frame, PlaceStep::entry("ID")), PlaceKind::WebCaptureId,
         HiddenInfoCategory::OtherAppData, true);
  }

  // A map of names: every value is entered, its key read as a name.
  void visit_map(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      Child child = look(e.value);
      Context context = frame.keys.empty() ? Context::Generic : Context::Keyed;
      if (frame.context == Context::PropertyMap) context = Context::PropertyList;
      if (frame.context == Context::Appearance && child.value != nullptr && child.value->as_dictionary() != nullptr) {
        context = Context::NameMap;  // appearance states
      }
      if (const CosDictionary* d = child.dict();
          d != nullptr && (context == Context::Generic || context == Context::Keyed) &&
          is_active_action(*d)) {
        const std::uint16_t inside = emit(frame, address_in(frame, PlaceStep::entry(e.key)), PlaceKind::Action,
                                          HiddenInfoCategory::LinksAndScripts, true);
        enter(frame, std::move(child), PlaceStep::entry(e.key), Context::Action, inside);
        continue;
      }
      enter(frame, std::move(child), PlaceStep::entry(e.key), context, frame.inside, Tree::Other,
            frame.keys);
    }
  }

  void text_entry(const Frame& frame, const std::string& key, PlaceKind kind, HiddenInfoCategory category) {
    emit(frame, address_in(frame, PlaceStep::entry(key)), kind, category, false);
  }

  void visit_info(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      Frame entry = frame;
      entry.inside = emit(frame, address_in(frame, PlaceStep::entry(e.key)), PlaceKind::InfoEntry,
                          HiddenInfoCategory::DocumentMetadata, true);
      // An entry is text as a rule; a dictionary or an array written there
      // instead is read by no viewer but keeps what it holds (a script, a
      // file) in the file. It is walked once the catalog is, whose objects
      // it may name.
      if (e.value.as_reference() != nullptr || e.value.as_dictionary() != nullptr || e.value.as_array() != nullptr)
        behind_.push_back({std::move(entry), e.key, &e.value});
    }
  }

  void visit_catalog(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      const PlaceStep step = PlaceStep::entry(key);
      if (key == "Names") {
        enter(frame, look(e.value), step, Context::NamesDictionary, frame.inside);
      } else if (key == "Dests") {
        enter(frame, look(e.value), step, Context::CatalogDests, frame.inside);
      } else if (key == "Outlines") {
        enter(frame, look(e.value), step, Context::Outline, frame.inside);
      } else if (key == "OpenAction") {
        Child child = look(e.value);
        if (child.dict() != nullptr) {
          const std::uint16_t inside =
              emit(frame, address_in(frame, step), PlaceKind::OpenAction, HiddenInfoCategory::LinksAndScripts, true);
          enter(frame, std::move(child), step, Context::Action, inside);
        } else {
          enter(frame, std::move(child), step, Context::Generic, frame.inside);
        }
      } else if (key == "AcroForm") {
        enter(frame, look(e.value), step, Context::AcroForm, frame.inside);
      } else if (key == "Pages") {
        enter(frame, look(e.value), step, Context::PageTree, frame.inside);
      } else if (key == "PageLabels") {
        enter(frame, look(e.value), step, Context::NumberTree, frame.inside);
      } else if (key == "StructTreeRoot") {
        enter(frame, look(e.value), step, Context::StructureRoot, frame.inside);
      } else if (key == "ViewerPreferences" || key == "MarkInfo" || key == "Threads" ||
                 key == "Perms") {
        const std::string_view keys = key == "ViewerPreferences" ? viewer_preferences_keys
                                      : key == "MarkInfo"        ? mark_info_keys
                                      : key == "Perms"           ? permissions_keys
                                                                 : thread_keys;
        enter(frame, look(e.value), step, Context::Keyed, frame.inside, Tree::Other, keys);
      } else if (key == "SpiderInfo") {
        const std::uint16_t inside =
            emit(frame, address_in(frame, step), PlaceKind::WebCapture, HiddenInfoCategory::OtherAppData, true);
        enter(frame, look(e.value), step, Context::Generic, inside);
      } else if (!is_listed(catalog_keys, key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_page(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "Annots") {
        enter(frame, look(e.value), PlaceStep::entry(key), Context::AnnotationList, frame.inside);
      } else if (key == "Contents") {
        // The page's content.
      } else if (key == "B" || key == "Parent") {
        // Beads belong to threads, the page to its tree.
        behind(frame, key, e.value);
      } else if (key == "ID") {
        web_capture_id(frame);
      } else if (!is_listed(page_keys, key) && !engine_key(key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  // A node above the pages, or one of its Kids arrays; its pages were met
  // first.
  void visit_page_tree(const Frame& frame, const CosDictionary& dict) {
    if (pdf::dict_get_name(dict, "Type") != "Pages") {
      visit_generic(frame, dict);
      return;
    }
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "Kids") {
        enter(frame, look(e.value), PlaceStep::entry(key), Context::PageTree, frame.inside);
      } else if (key == "Parent") {
        // Reached from above.
        behind(frame, key, e.value);
      } else if (!read_anywhere(key) && !is_listed(page_tree_keys, key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void annotation_entry(const Frame& frame, const CosObject& element, std::uint64_t index) {
    enter_annotation(frame, look(element), PlaceStep::at(index));
  }

  void enter_annotation(const Frame& frame, Child child, PlaceStep step) {
    const CosDictionary* d = child.dict();
    if (d == nullptr) return;
    const std::string subtype(pdf::dict_get_name(*d, "Subtype").value_or(""));
    std::uint16_t inside = frame.inside;
    const PlaceAddress address = address_in(frame, step);
    if (subtype == "FileAttachment") {
      inside = emit(frame, address, PlaceKind::FileAttachment, HiddenInfoCategory::Attachments, true);
    } else if (subtype == "Link") {
      // A link of a page off the page tree goes from where it is listed,
      // as an action does.
      inside = emit(frame, address, frame.off_tree ? PlaceKind::Action : PlaceKind::Link,
                    HiddenInfoCategory::LinksAndScripts, true);
    } else if (subtype != "Redact" && annot::is_markup_subtype(subtype)) {
      // So does a comment there: no pass over the pages takes it away.
      inside = emit(frame, address, frame.off_tree ? PlaceKind::StrayComment : PlaceKind::Comment,
                    HiddenInfoCategory::Comments, true);
    }
    enter(frame, std::move(child), std::move(step), Context::Annotation, inside);
  }

  // An object the structure tree tags: an annotation that no page lists
  // is still in the file, with its texts and actions (those the pages list
  // were met with their pages, before the tree). An annotation is a
  // dictionary with a Subtype; forms and pictures are met where they are
  // drawn.
  void tagged_object(const Frame& frame, const CosDictionary& reference) {
    const CosObject* target = reference.get("Obj");
    if (target == nullptr) return;
    Child child = look(*target);
    const CosDictionary* d = child.value != nullptr ? child.value->as_dictionary() : nullptr;
    if (d == nullptr || d->get("Subtype") == nullptr || pdf::dict_get_name(*d, "Type") == "XObject")
      return;
    enter_annotation(frame, std::move(child), PlaceStep::entry("Obj"));
  }

  void visit_annotation(const Frame& frame, const CosDictionary& dict) {
    const std::string subtype(pdf::dict_get_name(dict, "Subtype").value_or(""));
    const bool widget = subtype == "Widget";
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      const PlaceStep step = PlaceStep::entry(key);
      if (key == "Contents" || key == "Subj" || key == "RC" || (key == "T" && !widget)) {
        text_entry(frame, key, PlaceKind::CommentText, HiddenInfoCategory::Comments);
      } else if (key == "A") {
        Child child = look(e.value);
        if (child.dict() == nullptr) continue;
        std::uint16_t inside = frame.inside;
        if (subtype != "Link") {
          inside = emit(frame, address_in(frame, step),
                        widget && !frame.off_tree ? PlaceKind::WidgetAction : PlaceKind::AnnotationAction,
                        HiddenInfoCategory::LinksAndScripts, true);
        }
        enter(frame, std::move(child), step, Context::Action, inside);
      } else if (key == "FS") {
        enter(frame, look(e.value), step, Context::FileSpec, frame.inside);
      } else if (key == "Popup") {
        // A pop-up is listed in its page's Annots, or reached only from
        // the annotation it belongs to, where its own actions hide.
        Child child = look(e.value);
        const CosDictionary* popup = child.dict();
        if (popup != nullptr && pdf::dict_get_name(*popup, "Subtype") == "Popup") {
          enter(frame, std::move(child), step, Context::Annotation, frame.inside);
        }
      } else if (key == "Parent" || key == "IRT" || key == "P") {
        // Other annotations and the page, reached where they belong.
        behind(frame, key, e.value);
      } else if (widget && (key == "V" || key == "DV")) {
        text_entry(frame, key, PlaceKind::FieldValue, HiddenInfoCategory::FormFields);
      } else if (widget && key == "Opt") {
        text_entry(frame, key, PlaceKind::FieldOptions, HiddenInfoCategory::FormFields);
      } else if (widget && key == "Kids") {
        enter(frame, look(e.value), step, Context::Field, frame.inside);
      } else if (!annotation_key_known(subtype, key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_action(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      const PlaceStep step = PlaceStep::entry(key);
      if (key == "JS" || key == "URI") {
        text_entry(frame, key, PlaceKind::ActionText, HiddenInfoCategory::LinksAndScripts);
        Child child = look(e.value);
        if (child.id) mark(*child.id);
      } else if (key == "F") {
        Child child = look(e.value);
        if (child.dict() != nullptr) {
          enter(frame, std::move(child), step, Context::FileSpec, frame.inside);
        } else {
          text_entry(frame, key, PlaceKind::ActionText, HiddenInfoCategory::LinksAndScripts);
        }
      } else if (key == "Next") {
        enter(frame, look(e.value), step, Context::Action, frame.inside);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_triggers(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      enter(frame, look(e.value), PlaceStep::entry(e.key), Context::Action, frame.inside);
    }
  }

  void visit_names(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      Tree tree = Tree::Other;
      if (e.key == "EmbeddedFiles") tree = Tree::EmbeddedFiles;
      if (e.key == "JavaScript") tree = Tree::JavaScript;
      if (e.key == "Dests") tree = Tree::Dests;
      if (e.key == "Renditions") tree = Tree::Renditions;
      if (e.key == "AlternatePresentations") tree = Tree::AlternatePresentations;
      // Web capture: the content sets by their digital identifiers and by
      // the addresses they were captured from.
      if (e.key == "IDS" || e.key == "URLS") tree = Tree::WebCapture;
      // A tree no standard defines is another program's, walked as a tree.
      const std::uint16_t inside =
          is_listed(names_keys, e.key)
              ? frame.inside
              : emit(frame, address_in(frame, PlaceStep::entry(e.key)), PlaceKind::ForeignEntry,
                     HiddenInfoCategory::OtherAppData, true);
      enter(frame, look(e.value), PlaceStep::entry(e.key), Context::NameTree, inside, tree);
    }
  }

  void visit_name_tree(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      if (e.key == "Kids") {
        enter(frame, look(e.value), PlaceStep::entry(e.key), Context::NameTree, frame.inside, frame.tree);
      } else if (e.key == "Names") {
        enter(frame, look(e.value), PlaceStep::entry(e.key), Context::NameTreeNames, frame.inside, frame.tree);
      }
    }
  }

  void name_tree_entry(const Frame& frame, const CosObject& element, std::uint64_t index) {
    const PlaceStep step = PlaceStep::at(index);
    if (index % 2 == 0) {
      if (frame.tree == Tree::Dests) {
        emit(frame, address_in(frame, step), PlaceKind::NamedDestination, HiddenInfoCategory::Bookmarks, false);
      }
      return;
    }
    Child child = look(element);
    switch (frame.tree) {
      case Tree::EmbeddedFiles: {
        const std::uint16_t inside =
            emit(frame, address_in(frame, step), PlaceKind::EmbeddedFileEntry, HiddenInfoCategory::Attachments, true);
        enter(frame, std::move(child), step, Context::FileSpec, inside);
        return;
      }
      case Tree::JavaScript: {
        const std::uint16_t inside =
            emit(frame, address_in(frame, step), PlaceKind::DocumentScript, HiddenInfoCategory::LinksAndScripts, true);
        enter(frame, std::move(child), step, Context::Action, inside);
        return;
      }
      case Tree::Renditions:
      case Tree::AlternatePresentations: {
        const PlaceKind kind = frame.tree == Tree::Renditions ? PlaceKind::Rendition : PlaceKind::AlternatePresentation;
        const std::uint16_t inside = emit(frame, address_in(frame, step), kind, HiddenInfoCategory::Attachments, true);
        enter(frame, std::move(child), step, Context::Generic, inside);
        return;
      }
      case Tree::Dests:
        destination_value(frame, element, step);
        return;
      case Tree::Structure:
        enter(frame, std::move(child), step, Context::StructureElement, frame.inside);
        return;
      case Tree::WebCapture: {
        const std::uint16_t inside =
            emit(frame, address_in(frame, step), PlaceKind::WebCapture, HiddenInfoCategory::OtherAppData, true);
        enter(frame, std::move(child), step, Context::Generic, inside);
        return;
      }
      default: {
        // An action a tree of another kind names goes with its name.
        if (const CosDictionary* d = child.dict(); d != nullptr && is_active_action(*d)) {
          const std::uint16_t inside = emit(frame, address_in(frame, step), PlaceKind::NamedAction,
                                            HiddenInfoCategory::LinksAndScripts, true);
          enter(frame, std::move(child), step, Context::Action, inside);
          return;
        }
        enter(frame, std::move(child), step, Context::Generic, frame.inside);
        return;
      }
    }
  }

  void visit_number_tree(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      if (e.key == "Kids") {
        enter(frame, look(e.value), PlaceStep::entry(e.key), Context::NumberTree, frame.inside,
              frame.tree);
      } else if (e.key == "Nums") {
        enter(frame, look(e.value), PlaceStep::entry(e.key), Context::NumberTreeNums, frame.inside,
              frame.tree);
      }
    }
  }

  void visit_catalog_dests(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      emit(frame, address_in(frame, PlaceStep::entry(e.key)), PlaceKind::NamedDestination, HiddenInfoCategory::Bookmarks,
           false);
      destination_value(frame, e.value, PlaceStep::entry(e.key));
    }
  }

  // What a name of a destination stands for: an array, or a dictionary
  // whose D is the destination.
  void destination_value(const Frame& frame, const CosObject& value, PlaceStep step) {
    Child child = look(value);
    const Context context = child.value != nullptr && child.value->as_dictionary() != nullptr
                                ? Context::Destination
                                : Context::Generic;
    enter(frame, std::move(child), std::move(step), context, frame.inside);
  }

  // A destination dictionary that is also an action (a script beside the
  // destination) runs nowhere a reader goes to it, but keeps the script
  // in the file: one item, taken away with every entry beside the
  // destination. Other entries beside it are data of other programs.
  void visit_destination(const Frame& frame, const CosDictionary& dict) {
    if (is_action(dict) || dict.get("JS") != nullptr) {
      Frame action = frame;
      action.inside = emit(frame, frame.self ? PlaceAddress{*frame.self, {}} : frame.entry,
                           PlaceKind::DestinationAction, HiddenInfoCategory::LinksAndScripts, true);
      visit_action(action, dict);
      return;
    }
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      if (read_anywhere(e.key) || is_listed(destination_keys, e.key)) {
        generic_entry(frame, e.key, e.value);
      } else {
        foreign_entry(frame, e);
      }
    }
  }

  void outline_link(const Frame& frame, const std::string& key, const CosObject& value) {
    Child child = look(value);
    if (child.dict() == nullptr) return;
    const PlaceStep step = PlaceStep::entry(key);
    emit(frame, address_in(frame, step), PlaceKind::OutlineItem, HiddenInfoCategory::Bookmarks, true);
    // An item holds no other item of its own category: its children are
    // items in their own right.
    enter(frame, std::move(child), step, Context::OutlineItem, frame.inside);
  }

  void visit_outline(const Frame& frame, const CosDictionary& dict) {
    if (const CosObject* first = dict.get("First")) outline_link(frame, "First", *first);
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      if (read_anywhere(e.key)) {
        generic_entry(frame, e.key, e.value);
      } else if (!is_listed(outline_root_keys, e.key)) {
        foreign_entry(frame, e);
      }
    }
  }

  void visit_outline_item(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "Title") {
        text_entry(frame, key, PlaceKind::OutlineTitle, HiddenInfoCategory::Bookmarks);
      } else if (key == "A") {
        Child child = look(e.value);
        if (child.dict() == nullptr) continue;
        const std::uint16_t inside = emit(frame, address_in(frame, PlaceStep::entry(key)), PlaceKind::OutlineAction,
                                          HiddenInfoCategory::LinksAndScripts, true);
        enter(frame, std::move(child), PlaceStep::entry(key), Context::Action, inside);
      } else if (key == "First" || key == "Next") {
        outline_link(frame, key, e.value);
      } else if (key == "SE") {
        // The structure tree's element, reached from the tree; an action
        // written there instead is run by no reader but keeps its address
        // or script in the file.
        Child child = look(e.value);
        const CosDictionary* d = child.dict();
        if (d != nullptr && pdf::dict_get_name(*d, "Type") != "StructElem" &&
            is_active_action(*d)) {
          generic_value(frame, e.value, PlaceStep::entry(key));
        }
      } else if (key == "Last" || key == "Prev" || key == "Parent") {
        // Reached along First and Next.
        behind(frame, key, e.value);
      } else if (!read_anywhere(key) && !is_listed(outline_item_keys, key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_acroform(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "Fields") {
        enter(frame, look(e.value), PlaceStep::entry(key), Context::Field, frame.inside);
      } else if (key == "XFA") {
        Child child = look(e.value);
        if (child.value != nullptr && child.value->as_array() != nullptr) {
          enter(frame, std::move(child), PlaceStep::entry(key), Context::XfaArray, frame.inside);
        } else {
          xfa_packet(frame, e.value, PlaceStep::entry(key));
        }
      } else if (key == "CO") {
        // The fields in calculation order, reached through Fields.
      } else if (!read_anywhere(key) && !is_listed(form_keys, key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_field(const Frame& frame, const CosDictionary& dict) {
    const bool widget = pdf::dict_get_name(dict, "Subtype") == "Widget";
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      const PlaceStep step = PlaceStep::entry(key);
      if (key == "Kids") {
        enter(frame, look(e.value), step, Context::Field, frame.inside);
      } else if (key == "V" || key == "DV") {
        text_entry(frame, key, PlaceKind::FieldValue, HiddenInfoCategory::FormFields);
      } else if (key == "Opt") {
        text_entry(frame, key, PlaceKind::FieldOptions, HiddenInfoCategory::FormFields);
      } else if (key == "A" && widget) {
        // The pages' annotations were walked first: a widget met here is
        // on no page, where the removal of the pages' actions never goes.
        Child child = look(e.value);
        if (child.dict() == nullptr) continue;
        const std::uint16_t inside = emit(frame, address_in(frame, step), PlaceKind::Action,
                                          HiddenInfoCategory::LinksAndScripts, true);
        enter(frame, std::move(child), step, Context::Action, inside);
      } else if (key == "P") {
        // The page, listed already.
        behind(frame, key, e.value);
      } else if (!field_key_known(dict, key)) {
        foreign_entry(frame, e);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  // The packets of an XFA array as readers take them, one after the other:
  // an element may begin in one packet and end in the next.
  struct XfaJoined {
    std::string text;
    std::uint64_t tags = 0;  // the tags the packets hold one by one
    std::optional<CosObjectId> last;
    Frame packet;
  };

  // A script's tag that only the joined packets hold is cut by a packet's
  // end: packet by packet, it cannot be told apart from the rest.
  void xfa_joined_scripts(const XfaJoined& joined) {
    if (!joined.last || stopped() || active_tags(joined.text) <= joined.tags) return;
    emit(joined.packet, {*joined.last, {}}, PlaceKind::XfaScript,
         HiddenInfoCategory::LinksAndScripts, true, unreadable_part);
  }

  // One packet stream of the XFA entry, and the scripts it holds; in an
  // array, its text joins the packets before it.
  void xfa_packet(const Frame& frame, const CosObject& value, PlaceStep step,
                  XfaJoined* joined = nullptr) {
    Child child = look(value);
    if (child.value == nullptr || child.value->as_stream() == nullptr || !child.id) return;
    if (!mark(*child.id)) return;
    emit(frame, address_in(frame, std::move(step)), PlaceKind::XfaPacket, HiddenInfoCategory::FormFields, false);
    Frame packet;
    packet.entry.holder = *child.id;
    packet.inside = frame.inside;
    // A packet that cannot be decoded may hold scripts nobody can tell
    // apart from the rest.
    auto decoded = decode_within(document_, *child.value->as_stream(), xfa_packet_limit);
    if (!decoded) {
      emit(packet, {*child.id, {}}, PlaceKind::XfaScript, HiddenInfoCategory::LinksAndScripts, true, unreadable_part);
      return;
    }
    if (decoded->size() > options_.limits.decoded_bytes - std::min(decoded_, options_.limits.decoded_bytes)) {
      stop(WalkLimit::DecodedBytes);
      return;
    }
    decoded_ += decoded->size();
    const std::string text = xfa::decode_packet_text_lossy(*decoded);
    if (joined != nullptr) {
      joined->text += text;
      joined->tags += active_tags(text);
      joined->last = *child.id;
      joined->packet = packet;
    }
    const std::optional<std::vector<XfaScriptSpan>> scripts = find_xfa_scripts(text);
    if (!scripts) {
      emit(packet, {*child.id, {}}, PlaceKind::XfaScript, HiddenInfoCategory::LinksAndScripts, true, unreadable_part);
      return;
    }
    for (std::uint64_t n = 0; n < scripts->size() && !stopped(); ++n) {
      emit(packet, {*child.id, {}}, PlaceKind::XfaScript, HiddenInfoCategory::LinksAndScripts, true, n);
    }
  }

  void visit_file_spec(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "F" || key == "UF" || key == "Desc") {
        text_entry(frame, key, PlaceKind::AttachmentName, HiddenInfoCategory::Attachments);
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_structure_root(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "K") {
        enter(frame, look(e.value), PlaceStep::entry(key), Context::StructureElement, frame.inside);
      } else if (key == "ParentTree" || key == "IDTree") {
        // Maps onto the elements, which K reaches first; an element only
        // they name is met there.
        enter(frame, look(e.value), PlaceStep::entry(key),
              key == "ParentTree" ? Context::NumberTree : Context::NameTree, frame.inside,
              Tree::Structure);
      } else if (key == "RoleMap" || key == "ClassMap") {
        // Names.
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_structure_element(const Frame& frame, const CosDictionary& dict) {
    const auto type = pdf::dict_get_name(dict, "Type");
    if (type == "MCR") return;
    if (type == "OBJR") {
      tagged_object(frame, dict);
      return;
    }
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const std::string& key = e.key;
      if (key == "Alt" || key == "ActualText" || key == "E" || key == "T") {
        text_entry(frame, key, PlaceKind::StructureText, HiddenInfoCategory::HiddenText);
      } else if (key == "K") {
        Child child = look(e.value);
        if (const CosDictionary* d = child.dict()) {
          if (pdf::dict_get_name(*d, "Type") == "MCR") continue;
        }
        enter(frame, std::move(child), PlaceStep::entry(key), Context::StructureElement, frame.inside);
      } else if (key == "P" || key == "Pg") {
        // The parent and the page.
        behind(frame, key, e.value);
      } else if (key == "Obj" || key == "C") {
        // The annotation and the class names.
      } else if (key == "A") {
        // Attributes, not an action; an action written there instead is run
        // by no reader but keeps its address or script in the file.
        generic_value(frame, e.value, PlaceStep::entry(key));
      } else {
        generic_entry(frame, key, e.value);
      }
    }
  }

  void visit_keyed(const Frame& frame, const CosDictionary& dict) {
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      const auto child = std::find_if(
          keyed_children.begin(), keyed_children.end(),
          [&](const KeyedChild& c) { return c.parent == frame.keys && c.key == e.key; });
      if (child != keyed_children.end()) {
        enter(frame, look(e.value), PlaceStep::entry(e.key), Context::Keyed, frame.inside,
              Tree::Other, child->child);
      } else if (frame.keys == permissions_keys && e.key != "DocMDP") {
        // Usage rights: a signature by the program that granted them,
        // with its name, version and message. Any change to the file voids
        // it, and readers then lock what it had granted.
        const std::uint16_t inside =
            emit(frame, address_in(frame, PlaceStep::entry(e.key)), PlaceKind::UsageRights,
                 HiddenInfoCategory::OtherAppData, true);
        enter(frame, look(e.value), PlaceStep::entry(e.key), Context::Generic, inside);
      } else if (read_anywhere(e.key) || is_listed(frame.keys, e.key)) {
        generic_entry(frame, e.key, e.value);
      } else {
        foreign_entry(frame, e);
      }
    }
  }

  void visit_property_list(const Frame& frame, const CosDictionary& dict) {
    if (property_list_kind(dict) == PropertyListKind::Layer) {
      Frame layer = frame;
      layer.keys = layer_keys;
      visit_keyed(layer, dict);
      return;
    }
    for (const pdf::DictEntry& e : dict.entries()) {
      if (stopped()) return;
      if (e.key == "ActualText" || e.key == "Alt" || e.key == "E") {
        text_entry(frame, e.key, PlaceKind::MarkedContentText, HiddenInfoCategory::HiddenText);
      } else if (property_list_entry_kept(dict, e.key)) {
        generic_entry(frame, e.key, e.value);
      } else {
        foreign_entry(frame, e);
      }
    }
  }

  const pdf::CosDocument& document_;
  const DocumentWalkOptions& options_;
  DocumentWalk out_;
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> visited_;
  std::unordered_map<CosObjectId, std::uint64_t, pdf::CosObjectIdHash> page_index_;
  std::vector<Frame> stack_;
  // Entries of other programs, met and not yet walked.
  struct Foreign {
    Frame frame;
    std::string key;
    const CosObject* value = nullptr;
  };
  std::vector<Foreign> foreign_;
  std::vector<Foreign> behind_;
  std::uint64_t decoded_ = 0;
};

}  // namespace

bool property_list_entry_kept(const CosDictionary& list, std::string_view key) {
  if (read_anywhere(key)) return true;
  switch (property_list_kind(list)) {
    case PropertyListKind::Layer:
      return is_listed(layer_keys, key);
    // A membership dictionary holds only what names its layers.
    case PropertyListKind::Membership:
      return true;
    case PropertyListKind::Marks:
      break;
  }
  return is_listed(property_list_keys, key);
}

std::strong_ordering operator<=>(const PlaceStep& a, const PlaceStep& b) {
  if (a.element != b.element) return a.element <=> b.element;
  if (a.element) return a.index <=> b.index;
  return a.key <=> b.key;
}

DocumentWalk walk_document(const pdf::CosDocument& document, const DocumentWalkOptions& options) {
  return Walker(document, options).run();
}

RedactionError walk_limit_error(WalkLimit limit, const DocumentWalkLimits& limits) {
  switch (limit) {
    case WalkLimit::Depth: return RedactionError::with_kind(RedactionErrorKind::NestingTooDeep);
    case WalkLimit::Objects:
      return RedactionError(fmt::format(
          "the document has more than {} objects to look through for hidden information, so it can't be shown that "
          "none is left; the operation was refused",
          limits.objects));
    case WalkLimit::Places:
      return RedactionError(fmt::format(
          "the document has more than {} places that can hold hidden information, so it can't be shown that none is "
          "left; the operation was refused",
          limits.places));
    case WalkLimit::DecodedBytes:
      return RedactionError(fmt::format(
          "the document's XFA form is more than the {} bytes that may be read to find its scripts; the operation was "
          "refused",
          limits.decoded_bytes));
    case WalkLimit::None: break;
  }
  return RedactionError(std::string());
}

std::optional<std::vector<XfaScriptSpan>> find_xfa_scripts(std::string_view packet_text) {
  if (!has_active_tag(packet_text)) return std::vector<XfaScriptSpan>{};
  if (auto scripts = scripts_of_parse(packet_text, 0)) return scripts;
  // A packet taken out of a whole XDP may use the two prefixes that the
  // XDP declared.
  std::string wrapped(xfa::packet_wrapper_open);
  wrapped += packet_text;
  wrapped += xfa::packet_wrapper_close;
  return scripts_of_parse(wrapped, xfa::packet_wrapper_open.size());
}

namespace {

// The value at an address, as stored (not resolved), inside `root`.
const CosObject* find_in(const CosObject& root, std::span<const PlaceStep> path) {
  const CosObject* at = &root;
  for (const PlaceStep& step : path) {
    if (step.element) {
      const CosArray* array = at->as_array();
      if (array == nullptr || step.index >= array->size()) return nullptr;
      at = &(*array)[step.index];
    } else {
      const CosDictionary* dict = at->dictionary_or_stream_dict();
      if (dict == nullptr) return nullptr;
      at = dict->get(step.key);
      if (at == nullptr) return nullptr;
    }
  }
  return at;
}

CosObject* find_in_mut(CosObject& root, std::span<const PlaceStep> path) {
  CosObject* at = &root;
  for (const PlaceStep& step : path) {
    if (step.element) {
      CosArray* array = at->as_array();
      if (array == nullptr || step.index >= array->size()) return nullptr;
      at = &(*array)[step.index];
    } else {
      CosDictionary* dict = at->as_dictionary();
      if (dict == nullptr) {
        if (pdf::CosStream* s = at->as_stream()) dict = &s->dict;
      }
      if (dict == nullptr) return nullptr;
      at = dict->get_mut(step.key);
      if (at == nullptr) return nullptr;
    }
  }
  return at;
}

CosObject holder_object(const pdf::CosDocument& document, CosObjectId holder) {
  if (holder == trailer_holder) return CosObject::dictionary(document.trailer());
  const SharedObject loaded = pdf::get_object(document, holder.number, holder.generation);
  return loaded ? *loaded : CosObject{};
}

constexpr std::uint64_t text_object_limit = 4096;
constexpr std::uint64_t text_depth_limit = 64;

// Keys whose values lead to other pages, annotations, outline items or the
// tree above: not part of what a place says.
bool leads_elsewhere(std::string_view key, const CosObject& value, const CosDictionary& dict) {
  static constexpr std::array<std::string_view, 14> keys = {
      "Parent", "Pg", "Popup", "IRT", "Kids", "First", "Last", "Prev", "Dest", "D", "SE", "Resources", "AP", "Obj"};
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
  // An annotation's or an element's page or parent; a label's prefix.
  if (key == "P" && value.as_reference() != nullptr) return true;
  // An outline item's Next is its sibling; an action's, the next action.
  return key == "Next" && !dict.get("S");
}

struct TextCollector {
  const pdf::CosDocument& document;
  pdf::DecodeBudget& budget;
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> seen;
  std::string out;

  void add(std::string_view text) {
    if (text.empty()) return;
    if (!out.empty()) out.push_back('\n');
    out.append(text);
  }

  std::expected<void, RedactionError> collect(const CosObject& value, std::uint64_t depth) {
    if (depth > text_depth_limit) return {};
    if (const CosObjectId* ref = value.as_reference()) {
      if (!seen.insert(*ref).second || seen.size() > text_object_limit) return {};
      const SharedObject loaded = pdf::get_object(document, ref->number, ref->generation);
      if (!loaded) return {};
      if (const CosDictionary* d = loaded->as_dictionary()) {
        const auto type = pdf::dict_get_name(*d, "Type");
        if (type == "Page" || type == "Pages" || type == "Catalog" || type == "Annot") return {};
      }
      return collect(*loaded, depth + 1);
    }
    if (const pdf::CosString* s = value.as_string()) {
      add(decode_pdf_text_string(s->bytes));
    } else if (const pdf::CosName* n = value.as_name(); n != nullptr && depth == 0) {
      // Names and numbers say something only as the place's own value, not
      // as the kinds, flags and boxes beside a text.
      add(n->bytes);
    } else if (const std::int64_t* i = value.as_integer(); i != nullptr && depth == 0) {
      add(fmt::format("{}", *i));
    } else if (const double* r = value.as_real(); r != nullptr && depth == 0) {
      add(fmt::format("{}", *r));
    } else if (const CosArray* array = value.as_array()) {
      for (const CosObject& element : *array) {
        if (auto done = collect(element, depth + 1); !done) return done;
      }
    } else if (const pdf::CosStream* stream = value.as_stream()) {
      auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
      if (!decoded) return std::unexpected(RedactionError::from_pdf(std::move(decoded.error())));
      add(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    } else if (const CosDictionary* dict = value.as_dictionary()) {
      for (const pdf::DictEntry& e : dict->entries()) {
        if (e.key == "Type" || e.key == "S" || e.key == "Subtype" || leads_elsewhere(e.key, e.value, *dict)) continue;
        if (auto done = collect(e.value, depth + 1); !done) return done;
      }
    }
    return {};
  }
};

// The packet stream of an XFA place, decoded, as text.
std::expected<std::optional<xfa::PacketText>, RedactionError> packet_of(const pdf::CosDocument& document,
                                                                       CosObjectId holder, pdf::DecodeBudget* budget) {
  const SharedObject loaded = pdf::get_object(document, holder.number, holder.generation);
  const pdf::CosStream* stream = loaded ? loaded->as_stream() : nullptr;
  if (stream == nullptr) return std::optional<xfa::PacketText>{};
  auto decoded = budget != nullptr ? pdf::decode_stream_budgeted(*budget, document, *stream)
                                   : decode_within(document, *stream, xfa_packet_limit);
  if (!decoded) return std::unexpected(RedactionError::from_pdf(std::move(decoded.error())));
  if (auto text = xfa::decode_packet_text(*decoded)) return text;
  return xfa::PacketText{xfa::decode_packet_text_lossy(*decoded), {}};
}

RedactionError unreadable_scripts() {
  return RedactionError(
      "the XFA form's scripts can't be told apart from the rest of the form, so they can't be removed; the operation "
      "was refused");
}

bool is_tree_entry(PlaceKind kind) {
  return kind == PlaceKind::EmbeddedFileEntry || kind == PlaceKind::DocumentScript ||
         kind == PlaceKind::Rendition || kind == PlaceKind::AlternatePresentation ||
         kind == PlaceKind::PageLabel || kind == PlaceKind::WebCapture ||
         kind == PlaceKind::NamedAction;
}

// Takes one place out of its holder's copy.
void remove_from(CosObject& holder, const DocumentPlace& place) {
  const std::vector<PlaceStep>& path = place.address.path;
  if (place.kind == PlaceKind::DestinationAction) {
    CosObject* at = find_in_mut(holder, path);
    CosDictionary* dict = at != nullptr ? at->as_dictionary() : nullptr;
    if (dict == nullptr) return;
    CosDictionary kept;
    for (const pdf::DictEntry& e : dict->entries()) {
      if (is_listed(destination_keys, e.key)) pdf::dict_set(kept, e.key, e.value);
    }
    *dict = std::move(kept);
    return;
  }
  if (path.empty()) return;
  CosObject* container = find_in_mut(holder, std::span(path).first(path.size() - 1));
  if (container == nullptr) return;
  const PlaceStep& last = path.back();
  if (last.element) {
    CosArray* array = container->as_array();
    if (array == nullptr || last.index >= array->size()) return;
    std::uint64_t first = last.index;
    std::uint64_t count = 1;
    if (is_tree_entry(place.kind) && last.index % 2 == 1) {
      first = last.index - 1;
      count = 2;
    } else if (place.kind == PlaceKind::NamedDestination && last.index % 2 == 0) {
      count = std::min<std::uint64_t>(2, array->size() - last.index);
    }
    array->erase(array->begin() + static_cast<std::ptrdiff_t>(first),
                 array->begin() + static_cast<std::ptrdiff_t>(first + count));
    return;
  }
  CosDictionary* dict = container->as_dictionary();
  if (dict == nullptr) {
    if (pdf::CosStream* s = container->as_stream()) dict = &s->dict;
  }
  if (dict == nullptr) return;
  pdf::dict_remove(*dict, last.key);
  if (place.kind == PlaceKind::EmbeddedFile && last.key == "EF") pdf::dict_remove(*dict, "RF");
  if (place.kind == PlaceKind::PostScript) pdf::dict_remove(*dict, "Subtype2");
}

std::expected<void, RedactionError> store_holder(pdf::CosDocument& document, CosObjectId holder, CosObject object) {
  if (holder == trailer_holder) {
    const CosDictionary* after = object.as_dictionary();
    if (after == nullptr) return {};
    const CosDictionary before = document.trailer();
    for (const pdf::DictEntry& e : before.entries()) {
      const CosObject* now = after->get(e.key);
      if (now == nullptr) {
        document.remove_trailer_entry(e.key);
      } else if (!pdf::object_eq(*now, e.value)) {
        document.set_trailer_entry(e.key, *now);
      }
    }
    return {};
  }
  if (auto r = pdf::replace_object(document, holder.number, holder.generation, std::move(object)); !r) {
    return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
  }
  return {};
}

std::expected<void, RedactionError> remove_scripts(pdf::CosDocument& document, CosObjectId holder,
                                                   const std::vector<const DocumentPlace*>& places) {
  auto packet = packet_of(document, holder, nullptr);
  if (!packet) return std::unexpected(unreadable_scripts());
  if (!*packet) return {};
  const auto scripts = find_xfa_scripts((*packet)->text);
  if (!scripts) return std::unexpected(unreadable_scripts());
  std::vector<std::uint64_t> parts;
  for (const DocumentPlace* place : places) {
    if (place->part == unreadable_part) return std::unexpected(unreadable_scripts());
    if (place->part < scripts->size()) parts.push_back(place->part);
  }
  std::sort(parts.begin(), parts.end());
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  if (parts.empty()) return {};
  std::string text = (*packet)->text;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const XfaScriptSpan& span = (*scripts)[*it];
    if (span.end <= span.start || span.end > text.size()) return std::unexpected(unreadable_scripts());
    text.erase(span.start, span.end - span.start);
  }
  const std::string bytes = xfa::encode_packet_text(text, (*packet)->encoding);
  const SharedObject loaded = pdf::get_object(document, holder.number, holder.generation);
  CosDictionary dict = loaded->as_stream()->dict;
  for (const char* key : {"Length", "Filter", "DecodeParms", "DL"}) pdf::dict_remove(dict, key);
  pdf::CosStream stream = pdf::new_flate_stream(
      std::move(dict), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return store_holder(document, holder, CosObject::stream(std::move(stream)));
}

}  // namespace

std::optional<CosObject> place_value(const pdf::CosDocument& document, const DocumentPlace& place) {
  const CosObject holder = holder_object(document, place.address.holder);
  const CosObject* at = find_in(holder, place.address.path);
  if (at == nullptr) return std::nullopt;
  if (at->as_reference() != nullptr) {
    const SharedObject resolved = pdf::resolve_object(document, *at);
    if (!resolved || resolved->is_null()) return std::nullopt;
    return *resolved;
  }
  return *at;
}

std::optional<CosObjectId> place_reference(const pdf::CosDocument& document,
                                           const DocumentPlace& place) {
  const CosObject holder = holder_object(document, place.address.holder);
  const CosObject* at = find_in(holder, place.address.path);
  const CosObjectId* ref = at != nullptr ? at->as_reference() : nullptr;
  return ref != nullptr ? std::optional(*ref) : std::nullopt;
}

std::expected<std::string, RedactionError> place_text(const pdf::CosDocument& document, const DocumentPlace& place,
                                                      pdf::DecodeBudget& budget) {
  if (place.kind == PlaceKind::XfaScript) {
    auto packet = packet_of(document, place.address.holder, &budget);
    if (!packet) return std::unexpected(packet.error());
    if (!*packet) return std::string();
    const auto scripts = find_xfa_scripts((*packet)->text);
    if (!scripts || place.part >= scripts->size()) return (*packet)->text;
    return (*scripts)[place.part].text;
  }
  // A name of the Dests dictionary is the entry's key.
  if (place.kind == PlaceKind::NamedDestination && !place.address.path.empty() && !place.address.path.back().element) {
    return place.address.path.back().key;
  }
  const std::optional<CosObject> value = place_value(document, place);
  if (!value) return std::string();
  TextCollector collector{document, budget, {}, {}};
  if (auto r = collector.collect(*value, 0); !r) return std::unexpected(r.error());
  return std::move(collector.out);
}

std::expected<void, RedactionError> remove_places(pdf::CosDocument& document, std::span<const DocumentPlace> places) {
  std::map<CosObjectId, std::vector<const DocumentPlace*>> by_holder;
  std::map<CosObjectId, std::vector<const DocumentPlace*>> scripts;
  std::vector<CosObjectId> postscript;
  for (const DocumentPlace& place : places) {
    if (place.kind == PlaceKind::XfaScript) {
      scripts[place.address.holder].push_back(&place);
    } else if (place.kind == PlaceKind::PostScript && place.address.path.empty()) {
      postscript.push_back(place.address.holder);
    } else if (!place.address.path.empty() || place.kind == PlaceKind::DestinationAction) {
      by_holder[place.address.holder].push_back(&place);
    }
  }
  for (auto& [holder, list] : by_holder) {
    // The last places first, so that taking an element out of an array
    // leaves the positions of the others to come as they were.
    std::sort(list.begin(), list.end(), [](const DocumentPlace* a, const DocumentPlace* b) {
      return std::lexicographical_compare(b->address.path.begin(), b->address.path.end(), a->address.path.begin(),
                                          a->address.path.end());
    });
    CosObject object = holder_object(document, holder);
    if (object.is_null()) continue;
    for (const DocumentPlace* place : list) remove_from(object, *place);
    if (auto r = store_holder(document, holder, std::move(object)); !r) return r;
  }
  for (const auto& [holder, list] : scripts) {
    if (auto r = remove_scripts(document, holder, list); !r) return r;
  }
  // A PostScript XObject becomes a form that draws nothing, as readers
  // drew it: the contents that paint it stay as they are.
  for (const CosObjectId holder : postscript) {
    CosDictionary dict;
    pdf::dict_set(dict, "Type", CosObject::name("XObject"));
    pdf::dict_set(dict, "Subtype", CosObject::name("Form"));
    pdf::dict_set(dict, "BBox", CosObject::array({CosObject::integer(0), CosObject::integer(0), CosObject::integer(0),
                                                  CosObject::integer(0)}));
    if (auto r = store_holder(document, holder,
                              CosObject::stream(pdf::CosStream{std::move(dict), pdf::SharedBytes::from_bytes({})}));
        !r) {
      return r;
    }
  }
  return {};
}

std::expected<void, RedactionError> replace_place_value(pdf::CosDocument& document, const DocumentPlace& place,
                                                        CosObject value) {
  if (place.address.path.empty()) return {};
  CosObject holder = holder_object(document, place.address.holder);
  CosObject* at = find_in_mut(holder, place.address.path);
  if (at == nullptr) return {};
  if (const CosObjectId* ref = at->as_reference()) return store_holder(document, *ref, std::move(value));
  *at = std::move(value);
  return store_holder(document, place.address.holder, std::move(holder));
}

}  // namespace varnosta::redact
