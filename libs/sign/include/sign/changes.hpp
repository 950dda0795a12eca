#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/change_analysis.hpp"
#include "sign/signature_report.hpp"

#include <cstdint>
#include <optional>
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
}  // namespace change_category

inline constexpr std::string_view approval_signature_sentence =
    "This signature carries certification permissions, but the document does not name it as its "
    "certification, so it is checked as an approval signature.";

// Whether the signature is the document's certification (its DocMDP
// reference, and the catalog's Perms DocMDP equal to it) and at which
// permission level; writes `certification`, `certification_permission` and
// the approval-signature sentence (at most once) into the report.
void check_certification(const pdf::CosDocument& document, const pdf::CosDictionary& signature,
                         SignatureReport& report);

// The objects an analysis took as changed, each with the category it gave
// (empty when it gave none), for tools and tests.
struct ChangeTrace {
  std::vector<std::pair<std::uint32_t, std::string_view>> objects;
};

// Element comparisons that one analysis may spend on matching the direct
// elements of store arrays; once spent, such arrays are not taken as grown.
inline constexpr std::uint64_t store_comparison_budget = 10'000'000;

// Compares the current document with the signed revision (absent when it
// could not be opened) and gives Permitted or NotPermitted with the
// categories found. Never fails.
ChangeAnalysis analyse_changes(const pdf::CosDocument& current, std::optional<pdf::CosDocument> signed_revision,
                               bool certification, std::uint8_t certification_permission,
                               ChangeTrace* trace = nullptr);

// Comparison primitives, shared with tests.
bool same_object(const pdf::CosObject& a, const pdf::CosObject& b);
bool same_variant_value(const pdf::CosObject& a, const pdf::CosObject& b);
bool same_dictionary_except(const pdf::CosDictionary& a, const pdf::CosDictionary& b,
                            std::initializer_list<std::string_view> excluded);

}  // namespace varnosta::sign
