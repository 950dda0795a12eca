#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/change_analysis.hpp"
#include "sign/signature_report.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What changed in a file after a signature, and whether the signature
// permits it: certification permissions, the comparison of the signed
// revision with the current document object by object, and the verdicts on
// annotation lists, the catalog and the form.
namespace varnosta::sign {

// The category texts.
namespace change_category {
inline constexpr std::string_view page_content = "page content";
inline constexpr std::string_view form_fill = "form fill";
inline constexpr std::string_view comments = "comments";
inline constexpr std::string_view document_structure = "document structure";
inline constexpr std::string_view pages_added_or_removed = "pages added or removed";
inline constexpr std::string_view links = "links";
inline constexpr std::string_view metadata = "metadata";
inline constexpr std::string_view security_store = "document security store";
inline constexpr std::string_view signature = "signature";
inline constexpr std::string_view other_changes = "other changes";
inline constexpr std::string_view unreadable_signed_version = "the signed version could not be read";
// Fields that did not exist when the document was signed: allowed after an
// approval signature, never under a certification, which only lets the
// fields it certified be filled.
inline constexpr std::string_view new_form_fields = "new form fields";
// The form's own settings (default appearance, resources other than added
// ones, NeedAppearances), which change how every field is drawn.
inline constexpr std::string_view form_settings = "form settings";
// The catalog's NeedsRendering, which switches viewers to the XFA form.
inline constexpr std::string_view form_rendering = "form rendering";
// Pages made visible from the signed revision's page templates, as ISO
// 32000 describes it: the template's page put into the page tree (itself,
// or a copy of the same content, resources and annotations) and its name
// moved from the Templates name tree to the Pages one. Filling in a form
// includes this, so it is permitted where form fill is.
inline constexpr std::string_view page_templates = "pages made from page templates";
// A signature field that stays unsigned but draws on the page.
inline constexpr std::string_view unsigned_signature_appearance = "unsigned signature field drawn on the page";
// Bytes after a signature's range that change no object the document reads
// (a comment, stray bytes, an update that changes nothing): the file is
// not the one signed, though nothing in it reads otherwise.
inline constexpr std::string_view unsigned_bytes = "unsigned bytes that change no object";
// Followed by the field's fully qualified name.
inline constexpr std::string_view locked_field_prefix = "locked field ";
}  // namespace change_category

inline constexpr std::string_view approval_signature_sentence =
    "This signature carries certification permissions, but the document does not name it as its "
    "certification, so it is checked as an approval signature.";
inline constexpr std::string_view not_first_certification_sentence =
    "This signature carries certification permissions, but another signature was applied before it "
    "and only a document's first signature can certify it, so it is checked as an approval "
    "signature.";

// Whether the signature is the document's certification (its DocMDP
// reference, and the catalog's Perms DocMDP equal to it, and no signature
// applied before it) and at which permission level; writes
// `certification`, `certification_permission` and the approval-signature
// sentence (at most once) into the report.
void check_certification(const pdf::CosDocument& document, const pdf::CosDictionary& signature,
                         SignatureReport& report);

// Fields that a signature locks against later change: a FieldMDP
// transform among its signature references, or its field's /Lock.
struct FieldLock {
  enum class Action : std::uint8_t { All, Include, Exclude };
  Action action = Action::All;
  std::vector<std::string> fields;  // fully qualified names, as written
};

// Signature references and fields' /Lock entries read at most, and names
// read from one lock.
inline constexpr std::size_t field_lock_reference_limit = 64;
inline constexpr std::size_t field_lock_name_limit = 10'000;

// The locks of a signature, read in the signed revision: the FieldMDP
// references of its dictionary, then the /Lock of its field (when given).
// Unknown actions lock every field; unreadable entries lock nothing.
std::vector<FieldLock> read_field_locks(const pdf::CosDocument& revision, const pdf::CosDictionary& signature,
                                        const pdf::CosDictionary* field);

// Whether a lock covers the field: a listed name covers the field of that
// name and every field below it.
bool field_is_locked(std::span<const FieldLock> locks, std::string_view name);

// The objects an analysis took as changed, each with the category it gave
// (empty when it gave none), for tools and tests.
struct ChangeTrace {
  std::vector<std::pair<std::uint32_t, std::string_view>> objects;
};

// Element comparisons that one analysis may spend on matching the direct
// elements of store arrays; once spent, such arrays are not taken as grown.
inline constexpr std::uint64_t store_comparison_budget = 10'000'000;

// Whether a signature dictionary that a later update added holds a value
// that verifies: the dictionary, and the object it is when it is one.
using LaterSignatureCheck =
    std::function<bool(const pdf::CosDictionary& dictionary, std::optional<pdf::CosObjectId> object)>;

// Compares the current document with the signed revision (absent when it
// could not be opened) and gives Permitted or NotPermitted with the
// categories found, or Unchanged when the update changed nothing (bytes
// appended that no object reads). Locked fields whose value or appearance
// changed are each a category of their own, never permitted. A later
// signature is a signature change only when `later_signature` (when given)
// says its value verifies; otherwise the field that holds it is what it
// adds. Never fails.
ChangeAnalysis analyse_changes(const pdf::CosDocument& current, std::optional<pdf::CosDocument> signed_revision,
                               bool certification, std::uint8_t certification_permission,
                               ChangeTrace* trace = nullptr, std::span<const FieldLock> locks = {},
                               const LaterSignatureCheck& later_signature = {});

// Comparison primitives, shared with tests.
bool same_object(const pdf::CosObject& a, const pdf::CosObject& b);
bool same_variant_value(const pdf::CosObject& a, const pdf::CosObject& b);
bool same_dictionary_except(const pdf::CosDictionary& a, const pdf::CosDictionary& b,
                            std::initializer_list<std::string_view> excluded);

}  // namespace varnosta::sign
