// Automatic tagging of the input document. A tagged result must hold what
// readers of tagged files rely on: every text object shown inside marked
// content with its MCID, every painting inside /Artifact, no nesting, each
// page's MCIDs 0 ... n-1 once, each MCID's parent tree element naming that
// MCID and page, distinct structure parent keys below ParentTreeNextKey,
// and MarkInfo Marked true. A result that breaks one of them stops the run.
#include "a11y/auto_tag.hpp"
#include "a11y/structure_tree.hpp"
#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace varnosta;

// Every check in this target ends here. abort() kills the process, which libFuzzer records as a
// crash along with the input, and unlike assert it still works in builds with NDEBUG.
void require(bool holds) {
  if (!holds) std::abort();
}

// Whole operator names are compared, so "f*" needs its own entry beside "f". The operator n is
// absent because it ends a path without painting.
bool is_painting(std::string_view op) {
  for (std::string_view p : {"f", "F", "f*", "S", "s", "B", "B*", "b", "b*", "sh", "Do", "BI"}) {
    if (op == p) return true;
  }
  return false;
}

bool is_showing(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// The parent tree array of each key.
std::map<std::int64_t, pdf::CosArray> parent_tree(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& root) {
  std::map<std::int64_t, pdf::CosArray> out;
  const auto tree = pdf::resolve_object(document, *root.get("ParentTree"));
  const pdf::CosArray* nums = tree->as_dictionary()->get("Nums")->as_array();
  // Nums is a flat list of key, value, key, value, so an even size is what keeps i + 1 in range
  // below.
  require(nums != nullptr && nums->size() % 2 == 0);
  for (std::size_t i = 0; i < nums->size(); i += 2) {
    const auto key = pdf::object_as_integer((*nums)[i]);
    // A repeated key would silently overwrite the earlier page's array in the map, so it stops the
    // run here.
    require(key.has_value() && !out.contains(*key));
    const pdf::SharedObject value = pdf::resolve_object(document, (*nums)[i + 1]);
    const pdf::CosArray* elements = value->as_array();
    require(elements != nullptr);
    // Copied, because elements points into value, which is released at the end of this iteration.
    out[*key] = *elements;
  }
  return out;
}

void check_tagged(const pdf::CosDocument& document) {
  const auto catalog_id = pdf::dict_get_reference(document.trailer(), "Root");
  require(catalog_id.has_value());
  const auto catalog = pdf::get_object(document, catalog_id->number, catalog_id->generation);
  const pdf::CosDictionary* cat = catalog->dictionary_or_stream_dict();
  require(cat != nullptr);
  const auto mark = pdf::resolve_object(document, *cat->get("MarkInfo"));
  require(mark->as_dictionary() != nullptr && mark->as_dictionary()->get("Marked") != nullptr &&
          *mark->as_dictionary()->get("Marked") == pdf::CosObject::boolean(true));
  const auto root = a11y::find_struct_tree_root(document);
  require(root.has_value());
  const auto next_key = pdf::dict_get_integer(*root, "ParentTreeNextKey");
  require(next_key.has_value());
  const auto entries = parent_tree(document, *root);
  // Kept across all pages, so a key used by two pages is caught.
  std::set<std::int64_t> keys;
  for (const content::PageEntry& page : content::list_pages(document)) {
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    std::vector<pdf::ByteBuffer> parts;
    const pdf::CosObject* contents = page.dictionary.get("Contents");
    if (contents == nullptr) continue;
    for (auto& part : pdf::decode_contents(budget, document, *contents)) {
      require(part.has_value());
      parts.push_back(std::move(part->data));
    }
    // The parts are parsed as one stream, so a marked sequence may open in one part and close in a
    // later one.
    const content::JoinedContent joined = content::join_content_parts(parts);
    const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
    std::vector<std::int64_t> mcids;
    // State of the open sequence. Nesting is refused, so depth is only ever 0 or 1 and two flags
    // are enough, with no stack.
    int depth = 0;
    bool artifact = false;
    bool with_mcid = false;
    for (const content::ContentOperation& op : parsed.operations) {
      if (op.op == "BDC" || op.op == "BMC") {
        require(depth == 0);
        depth = 1;
        // Only "/Artifact BMC" counts. A BDC leaves this false, so painting inside one stops the
        // run.
        artifact = op.op == "BMC" && op.operands.size() == 1 && op.operands[0].is_name("Artifact");
        with_mcid = false;
        if (op.op == "BDC" && op.operands.size() == 2) {
          // Only a dictionary written inline gives an MCID; a name operand leaves with_mcid false.
          if (const auto* props = op.operands[1].as_dictionary()) {
            if (auto mcid = pdf::dict_get_integer(*props, "MCID")) {
              mcids.push_back(*mcid);
              with_mcid = true;
            }
          }
        }
      } else if (op.op == "EMC") {
        require(depth == 1);
        depth = 0;
        artifact = with_mcid = false;
      } else if (is_showing(op.op)) {
        // Text inside an artifact stops the run too, since with_mcid is false there.
        require(with_mcid);
      } else if (is_painting(op.op)) {
        require(artifact);
      }
    }
    require(depth == 0);
    // Order in the stream is free: 1, 0 sorts to 0, 1 and passes, while 0, 0 and 0, 2 both fail at
    // i = 1.
    std::vector<std::int64_t> sorted = mcids;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) require(sorted[i] == static_cast<std::int64_t>(i));
    const auto key = pdf::dict_get_integer(page.dictionary, "StructParents");
    // A page with no MCIDs needs no StructParents key.
    if (mcids.empty()) continue;
    // has_value() must come first, as it guards both uses of *key. insert() reports false when an
    // earlier page took the key.
    require(key.has_value() && *key < *next_key && keys.insert(*key).second);
    const auto found = entries.find(*key);
    // Equal sizes, with the MCIDs known to be 0 ... n-1, mean each array index is one MCID.
    require(found != entries.end() && found->second.size() == mcids.size());
    for (std::size_t mcid = 0; mcid < found->second.size(); ++mcid) {
      const auto element = pdf::resolve_object(document, found->second[mcid]);
      const pdf::CosDictionary* dict = element->as_dictionary();
      require(dict != nullptr);
      // An absent K gives an empty optional, which never equals a number, so it fails as a wrong
      // MCID does.
      require(pdf::dict_get_integer(*dict, "K") == static_cast<std::int64_t>(mcid));
      require(pdf::dict_get_reference(*dict, "Pg") == page.id);
      const auto s = pdf::dict_get_name(*dict, "S");
      require(s.has_value() && a11y::is_standard_structure_type(*s));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  // Taken before tagging, which changes the document in place.
  const pdf::DocumentSnapshot before = pdf::take_snapshot(*document);
  auto tagged = a11y::auto_tag_text(*document);
  if (!tagged) {
    // A refusal must leave the document as it was, with no half-made tags.
    require(pdf::snapshot_matches(before, *document));
    (void)a11y::auto_tag_error_text(tagged.error());
    return 0;
  }
  check_tagged(*document);
  return 0;
}
