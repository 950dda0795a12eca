/*
 * Turns scanned pages and their tags into a tagged PDF. For each page with something to mark, it
 * adds one structure element for each text object, gives the page a parent tree key and replaces
 * its content with a stream that carries the matching marks. The structure tree root, its Document
 * element and the parent tree are completed after the page loop, and the catalog is linked to them
 * last. The MCID ties it all together: the same index is used in the content, in the element's K
 * and as the position in the parent tree array.
 */
#include "a11y/auto_tag_writer.hpp"

#include "a11y/object_edit.hpp"
#include "pdf/filters.hpp"

#include <limits>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

}  // namespace

// Fills an object number that was reserved earlier, under generation 0. References to that number
// can therefore be handed out before the dictionary is complete.
void store_object_at(pdf::CosDocument& document, std::uint32_t number, CosDictionary dictionary) {
  pdf::set_object(document, number, 0, CosObject::dictionary(std::move(dictionary)));
}

// Copies the page's operations in order and only adds marks around them. painted_ranges maps the
// first operation of a range to its last, both included. With 8 operations, a text object at 2 to
// 4 and a painted range at 6 to 6, the result has 12: BDC before 2, EMC after 4, BMC before 6 and
// EMC after 6. tags needs one entry for each text object of the page.
std::vector<content::ContentOperation> marked_page_operations(const PageScan& page,
                                                              std::span<const TextTag> tags) {
  std::vector<content::ContentOperation> out;
  out.reserve(page.operations.size() + 2 * page.text_objects.size() + 2 * page.painted_ranges.size());
  std::size_t next_text = 0;
  // The last operation of the open artifact range; no operation has the
  // largest index, so it stands for none.
  constexpr std::size_t no_range = std::numeric_limits<std::size_t>::max();
  std::size_t range_end = no_range;
  for (std::size_t i = 0; i < page.operations.size(); ++i) {
    bool closes_text = false;
    // Only the text object at next_text is compared, and next_text moves on only when that object
    // ends. The text objects must therefore be sorted by start and must not overlap, or a later
    // one would miss its opening mark.
    if (next_text < page.text_objects.size() && page.text_objects[next_text].start == i) {
      CosDictionary properties;
      // The MCID is the text object's index on this page, so numbering starts at 0 again on each
      // page. write_auto_tags counts the same way.
      pdf::dict_set(properties, "MCID", CosObject::integer(static_cast<std::int64_t>(next_text)));
      out.push_back(content::new_content_operation(
          "BDC", {pdf::new_name_object(text_tag_name(tags[next_text])),
                  CosObject::dictionary(std::move(properties))}));
    } else if (auto it = page.painted_ranges.find(i); it != page.painted_ranges.end()) {
      out.push_back(content::new_content_operation("BMC", {pdf::new_name_object("Artifact")}));
      range_end = it->second;
    }
    out.push_back(page.operations[i]);
    // The end is tested after the operation has been copied, so EMC lands behind the last
    // operation. A text object or range made of a single operation opens and closes in the same
    // pass.
    if (next_text < page.text_objects.size() && page.text_objects[next_text].end == i) {
      closes_text = true;
      ++next_text;
    }
    if (closes_text || range_end == i) {
      out.push_back(content::new_content_operation("EMC", {}));
      if (range_end == i) range_end = no_range;
    }
  }
  return out;
}

// Expects tags in page order, at least as many as the pages have text objects, since subspan must
// not reach past the end. A failure returns with the edits made so far still in the document, so
// the caller passes a copy that it can drop.
std::expected<AutoTagOutcome, AutoTagError> write_auto_tags(pdf::CosDocument& document,
                                                            CosObjectId catalog,
                                                            const std::vector<PageScan>& pages,
                                                            std::span<const TextTag> tags) {
  if (!pdf::dict_get_reference(document.trailer(), "Root")) {
    return std::unexpected(AutoTagError::of(AutoTagErrorKind::NoCatalog));
  }
  auto failed = [](pdf::PdfError error) {
    return std::unexpected(AutoTagError::pdf_failure(std::move(error)));
  };
  // The root and the Document element refer to each other, and each new element names the Document
  // element as its parent. Both numbers are therefore reserved with null objects here and filled
  // after the page loop.
  const CosObjectId root = pdf::add_new_object(document, CosObject::null());
  const CosObjectId document_element = pdf::add_new_object(document, CosObject::null());
  AutoTagOutcome outcome;
  pdf::CosArray document_kids;
  pdf::CosArray nums;
  std::int64_t next_key = 0;
  std::size_t tag_at = 0;
  for (const PageScan& page : pages) {
    // A page with nothing to mark keeps its content stream and gets no key. It has no text
    // objects, so skipping it before tag_at moves loses no tags.
    if (page.text_objects.empty() && page.painted_ranges.empty()) continue;
    const std::span<const TextTag> page_tags = tags.subspan(tag_at, page.text_objects.size());
    tag_at += page.text_objects.size();
    if (!page.text_objects.empty()) {
      pdf::CosArray elements;
      elements.reserve(page.text_objects.size());
      for (std::size_t mcid = 0; mcid < page.text_objects.size(); ++mcid) {
        CosDictionary element;
        pdf::dict_set(element, "Type", pdf::new_name_object("StructElem"));
        pdf::dict_set(element, "S", pdf::new_name_object(text_tag_name(page_tags[mcid])));
        pdf::dict_set(element, "P", reference_to(document_element));
        pdf::dict_set(element, "Pg", reference_to(page.id));
        pdf::dict_set(element, "K", CosObject::integer(static_cast<std::int64_t>(mcid)));
        const CosObjectId id{pdf::add_dictionary(document, std::move(element)), 0};
        // Position n of this array must hold the element for MCID n, because a reader uses the
        // MCID as an index into the page's parent tree array.
        elements.push_back(reference_to(id));
        document_kids.push_back(reference_to(id));
        if (page_tags[mcid] == TextTag::P) {
          ++outcome.paragraphs;
        } else {
          ++outcome.headings;
        }
      }
      // Only pages with text take a key. If the first and third pages have text and the second has
      // only painting, the keys are 0 and 1, and the next key is 2. Keys rise with the pages,
      // which keeps Nums in the ascending order a number tree requires.
      const std::int64_t key = next_key;
      if (auto set = change_object(document, page.id, [&](CosDictionary& d) {
            pdf::dict_set(d, "StructParents", CosObject::integer(key));
          });
          !set) {
        return failed(std::move(set.error()));
      }
      nums.push_back(CosObject::integer(key));
      nums.push_back(CosObject::array(std::move(elements)));
      ++next_key;
    }
    // The scanned operations are written back as one new stream, and Contents is then pointed at
    // it. The old content is replaced as a whole, not added to.
    const pdf::ByteBuffer bytes = content::write_content(marked_page_operations(page, page_tags));
    const CosObjectId stream =
        pdf::add_new_object(document, CosObject::stream(pdf::new_flate_stream({}, bytes)));
    if (auto set = change_object(document, page.id, [&](CosDictionary& d) {
          pdf::dict_set(d, "Contents", reference_to(stream));
        });
        !set) {
      return failed(std::move(set.error()));
    }
  }
  CosDictionary parent_tree;
  pdf::dict_set(parent_tree, "Nums", CosObject::array(std::move(nums)));
  const CosObjectId parent_tree_id{pdf::add_dictionary(document, std::move(parent_tree)), 0};

  CosDictionary element;
  pdf::dict_set(element, "Type", pdf::new_name_object("StructElem"));
  pdf::dict_set(element, "S", pdf::new_name_object("Document"));
  pdf::dict_set(element, "P", reference_to(root));
  pdf::dict_set(element, "K", CosObject::array(std::move(document_kids)));
  store_object_at(document, document_element.number, std::move(element));
  CosDictionary tree;
  pdf::dict_set(tree, "Type", pdf::new_name_object("StructTreeRoot"));
  pdf::dict_set(tree, "K", reference_to(document_element));
  pdf::dict_set(tree, "ParentTree", reference_to(parent_tree_id));
  pdf::dict_set(tree, "ParentTreeNextKey", CosObject::integer(next_key));
  store_object_at(document, root.number, std::move(tree));

  auto set_catalog = change_object(document, catalog, [&](CosDictionary& d) {
    CosDictionary mark_info;
    // The existing MarkInfo is copied first, whether direct or referenced, so its other entries
    // survive. The result is stored directly in the catalog, which leaves a referenced original
    // unchanged.
    if (const CosObject* existing = d.get("MarkInfo")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *existing);
      if (const CosDictionary* found = resolved->dictionary_or_stream_dict()) mark_info = *found;
    }
    pdf::dict_set(mark_info, "Marked", CosObject::boolean(true));
    pdf::dict_set(d, "StructTreeRoot", reference_to(root));
    pdf::dict_set(d, "MarkInfo", CosObject::dictionary(std::move(mark_info)));
  });
  if (!set_catalog) return failed(std::move(set_catalog.error()));
  outcome.parent_tree_next_key = static_cast<std::uint64_t>(next_key);
  return outcome;
}

}  // namespace varnosta::a11y
