#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"

#include <span>
#include <string_view>

namespace varnosta::engine {

// The usage rights the catalog's Perms holds (UR3, UR). They are signed
// by the program that granted a form Reader's extended features, not by the
// document's author, and hold only while the bytes they sign stay as they
// are: an appended update keeps them, a file written whole voids them.
pdf::CosObjectIdSet usage_rights_signatures(const pdf::CosDocument& document);

// One right usage rights grant: a key of their transform's parameters
// (Form, Annots, Signature, EF, Document) and a name it lists (FillIn,
// Import, Create, Delete, Modify ...), ISO 32000-1, 12.8.2.3.
struct UsageRight {
  std::string_view key;
  std::string_view name;
};

// Whether the document's usage rights grant each of `rights`: every
// usage-rights signature lists them all in the parameters of its transform.
// A change they do not grant voids them.
bool usage_rights_grant(const pdf::CosDocument& document, std::span<const UsageRight> rights);

// Takes the usage rights out of the catalog's Perms (and Perms with them
// when nothing else is left in it), as a file written whole must: Reader
// warns on usage rights that no longer hold. Whether there were any.
bool drop_usage_rights(pdf::CosDocument& document);

// Whether the document carries a signature that holds contents: a
// signature field whose value has signature contents, or any object that is
// a dictionary or stream dictionary with a ByteRange entry, or a document
// timestamp, that has contents; its usage rights are no such signature,
// and a form whose only signatures they are is written whole as any other,
// without them. Read when a document is opened and when its state is
// rebuilt, so that the edits that would rewrite the file are refused
// whatever the signature validation reports.
bool document_is_signed(const pdf::CosDocument& document);

// The same, passing over the signature objects in `set_aside` (usage
// rights that a change took out of the form and that sign nothing now).
bool document_is_signed(const pdf::CosDocument& document, const pdf::CosObjectIdSet& set_aside);

}  // namespace varnosta::engine
