#pragma once

// One walk over every place of a document where text, scripts, actions and
// embedded files can live: the trailer's information dictionary; the
// entries programs add to the trailer, the catalog and the page tree; the
// catalog with its name trees, page labels, outline, form (fields, values,
// options, XFA packets and their scripts), structure tree and optional
// content; every page with its thumbnail, actions, navigation steps and
// resources (fonts and their ToUnicode maps, marked-content property lists,
// forms, patterns, images); every annotation of every kind with its texts,
// actions, appearances, files, 3D, multimedia and RichMedia content; and
// whatever else the catalog reaches, where embedded files and actions are
// recognised by their shape. Each place comes with its category, what it
// is, where it is stored (so that it can be read and removed), and the page
// it belongs to.
//
// The walk reads only. It visits every reachable object once, under the
// caller's limits, and says which limit ended it early.
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"
#include "redact/redaction_mark.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::redact {

// What a place holds. The comment names the category it is reported under.
enum class PlaceKind : std::uint8_t {
  // Metadata (0).
  InfoEntry,     // an entry of the document information dictionary
  Metadata,      // the Metadata stream (XMP) of any dictionary
  PageLabel,     // one label of the PageLabels number tree (its prefix is text)
  LayerCreator,  // an optional-content group's CreatorInfo: the program that made it
  // Attachments (1).
  EmbeddedFileEntry,      // an entry of the EmbeddedFiles name tree
  FileAttachment,         // a FileAttachment annotation
  AssociatedFiles,        // the AF array of any dictionary
  EmbeddedFile,           // the EF entry of a file specification: the file's data
  Rendition,              // an entry of the Renditions name tree (media)
  AlternatePresentation,  // an entry of the AlternatePresentations name tree
  AttachmentName,         // a file specification's F, UF or Desc
  // Comments and markup (2).
  Comment,       // a comment or markup annotation
  CommentText,   // an annotation's Contents, T, Subj or RC
  StrayComment,  // a comment of a page no page tree lists (it goes from where that page lists it)
  // Form fields (3).
  FieldValue,    // a field's V or DV
  FieldOptions,  // a choice field's Opt
  XfaPacket,     // one packet stream of the XFA form
  // Hidden text (4): text that the page content does not draw itself.
  StructureText,      // a structure element's Alt, ActualText, E or T
  MarkedContentText,  // a property list's ActualText, Alt or E
  ToUnicode,          // a font's ToUnicode map
  // Bookmarks (6).
  OutlineItem,       // an item of the outline
  OutlineTitle,      // an outline item's Title
  NamedDestination,  // the name of a named destination
  // Links, actions and JavaScript (7).
  Link,               // a Link annotation
  OpenAction,         // the catalog's OpenAction, when it is an action
  AdditionalActions,  // the AA dictionary of any dictionary
  WidgetAction,       // the A action of a widget annotation
  DocumentScript,     // an entry of the JavaScript name tree
  OutlineAction,      // the A action of an outline item
  AnnotationAction,   // the A action of an annotation other than a link or a widget
  NavigationNode,     // a page's PresSteps (navigation nodes with actions)
  Action,             // an action anywhere else (recognised by its S)
  DestinationAction,  // a named destination that is an action too (its entries beside D)
  NamedAction,        // an action named in a name tree of another kind (it goes with its name)
  ActionText,         // an action's JS, URI or file name
  ThreeDScript,       // a 3D stream's OnInstantiate script
  XfaScript,          // one script element of an XFA packet, or an event's submission or connection
  PostScript,         // a PostScript XObject, or a form's PostScript passthrough (its PS entry)
  // Data of other programs (8).
  PieceInfo,     // the PieceInfo dictionary of any dictionary
  Opi,           // the OPI dictionary of an image or form
  Alternates,    // the Alternates array of an image
  Thumbnail,     // a page's Thumb picture
  UsageRights,   // a usage-rights signature (UR3 or UR) of the catalog's Perms
  WebCapture,    // an entry of the IDS or URLS name tree, or the catalog's SpiderInfo (web capture)
  WebCaptureId,  // a page's or a picture's ID: the identifier of its web capture set
  ForeignEntry,  // an entry no standard defines of the catalog, of a page or of a node of the page
                 // tree, of a marked-content property list or another dictionary whose keys a
                 // standard lists, or of the trailer beside those of the file's structure
};

// An item is something hidden in its own right, one of what its category
// counts; content is text or data that lies inside an item of the same
// category, or inside what a page shows (a comment's text, a field's value,
// an action inside a link).
enum class PlaceRole : std::uint8_t { Item, Content };

// One step from a dictionary or an array to a value inside it.
struct PlaceStep {
  std::string key;          // the entry's key (for an entry)
  std::uint64_t index = 0;  // the element's position (for an element)
  bool element = false;     // an array element rather than a dictionary entry

  static PlaceStep entry(std::string_view key) { return {std::string(key), 0, false}; }
  static PlaceStep at(std::uint64_t index) { return {{}, index, true}; }
  friend bool operator==(const PlaceStep&, const PlaceStep&) = default;
  friend std::strong_ordering operator<=>(const PlaceStep& a, const PlaceStep& b);
};

// Where a place is stored: the nearest indirect object that holds it ({0, 0}
// for the trailer) and the steps from that object (from a stream's
// dictionary) to the value. An empty path is the holder itself (an XFA
// packet stream).
struct PlaceAddress {
  pdf::CosObjectId holder;
  std::vector<PlaceStep> path;
  friend bool operator==(const PlaceAddress&, const PlaceAddress&) = default;
};

// An XFA script that could not be told apart from the rest of its packet
// (the packet does not parse), as the `part` of its place.
inline constexpr std::uint64_t unreadable_part = UINT64_MAX;

struct DocumentPlace {
  HiddenInfoCategory category = HiddenInfoCategory::DocumentMetadata;
  PlaceKind kind = PlaceKind::InfoEntry;
  PlaceRole role = PlaceRole::Item;
  PlaceAddress address;
  // An XFA script: which script element (or event's submission or
  // connection) of its packet, from 0, in document order (or
  // unreadable_part).
  std::uint64_t part = 0;
  // The page (from 0, in page-tree order) that reaches the place first, for
  // what hangs from a page.
  std::optional<std::uint64_t> page;
  friend bool operator==(const DocumentPlace&, const DocumentPlace&) = default;
};

// The walk's limits, taken from its caller. The defaults cover any file the
// engine opens: the object limit is above what a 200 MiB file can hold, the
// depth is the nesting the object parser reads, so that only objects built
// deeper in memory reach it.
struct DocumentWalkLimits {
  std::uint64_t objects = 16777216;        // indirect objects visited
  std::uint64_t depth = 128;               // direct objects nested in one another
  std::uint64_t places = 16777216;         // places reported
  std::uint64_t decoded_bytes = 67108864;  // XFA packet bytes decoded to find their scripts
};

enum class WalkLimit : std::uint8_t { None, Objects, Depth, Places, DecodedBytes };

struct DocumentWalkOptions {
  DocumentWalkLimits limits;
  // Report content places too; without them only items are reported (what
  // a survey counts and a removal takes away), with the structure
  // elements' ActualTexts, which count when their pages do not show what
  // they say.
  bool contents = true;
};

struct DocumentWalk {
  std::vector<DocumentPlace> places;
  // The limit that ended the walk early, or None when it looked everywhere.
  WalkLimit limit = WalkLimit::None;
  bool complete() const { return limit == WalkLimit::None; }
};

// Never fails; what cannot be read is passed over.
DocumentWalk walk_document(const pdf::CosDocument& document, const DocumentWalkOptions& options = {});

// The refusal of an operation that must look everywhere and met this limit.
RedactionError walk_limit_error(WalkLimit limit, const DocumentWalkLimits& limits);

// Whether an entry of a marked-content property list (one a page's
// Properties names, or one written in the content itself) tags or marks
// what it opens, or names a layer; any other entry is another program's.
bool property_list_entry_kept(const pdf::CosDictionary& list, std::string_view key);

// The value a place holds, references followed; none when it is gone.
std::optional<pdf::CosObject> place_value(const pdf::CosDocument& document, const DocumentPlace& place);
// The object a place names, when it is stored as a reference.
std::optional<pdf::CosObjectId> place_reference(const pdf::CosDocument& document,
                                                const DocumentPlace& place);

// The text a place holds, as UTF-8: a text string decoded, a name or number
// as written, a stream's decoded bytes, the texts inside a dictionary or an
// array (an action's script and address, a label's prefix) one to a line,
// an embedded file's data, an XFA script's text. Fails when a stream cannot
// be decoded within the budget; an empty text when the place is gone.
std::expected<std::string, RedactionError> place_text(const pdf::CosDocument& document, const DocumentPlace& place,
                                                      pdf::DecodeBudget& budget);

// Takes the places out of the document: an entry leaves its dictionary, an
// element its array, a name-tree or number-tree entry leaves with its key,
// an embedded file's data leaves its file specification (with its related
// files), an XFA script leaves its packet. Each holder is stored once.
// Places already gone are passed over. Fails on an XFA packet whose scripts
// cannot be told apart, or when a holder cannot be stored.
std::expected<void, RedactionError> remove_places(pdf::CosDocument& document, std::span<const DocumentPlace> places);

// Stores a new value at the place: where the place holds a reference, the
// referenced object is replaced (so that every holder of it sees the new
// value). Places already gone are passed over.
std::expected<void, RedactionError> replace_place_value(pdf::CosDocument& document, const DocumentPlace& place,
                                                        pdf::CosObject value);

// The script elements of one XFA packet's text, with the submissions of
// the form's data and the connections to web services that events make
// instead of a script (an event's submit and execute), in document order:
// the byte range [start, end) of each element, from its start tag to just
// past its end tag, and the script it holds (for a submission or a
// connection, its attributes' values: the address, the connection's name);
// none when the text holds such an element but does not parse.
struct XfaScriptSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
  friend bool operator==(const XfaScriptSpan&, const XfaScriptSpan&) = default;
};
std::optional<std::vector<XfaScriptSpan>> find_xfa_scripts(std::string_view packet_text);

}  // namespace varnosta::redact
