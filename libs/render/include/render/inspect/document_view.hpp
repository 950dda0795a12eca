#pragma once

#include "brenvik/model_document.hpp"
#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"
#include "brenvik/object_id.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace varnosta::pdf {
class CosDocument;
}

// One interface through which the structure inspection reads a document,
// whichever loader produced its objects: the structure model's loaded
// document, or the object layer's document converted object by object.
namespace varnosta::render {

using brenvik::ModelDictionary;
using brenvik::ModelError;
using brenvik::ModelObject;
using brenvik::ObjectId;

class DocumentView {
 public:
  virtual ~DocumentView() = default;

  virtual const ModelDictionary& trailer() const = 0;
  // The object with that identity, as stored (references not followed).
  virtual std::expected<const ModelObject*, ModelError> get_object(ObjectId id) = 0;
  virtual bool is_encrypted() const = 0;

  // The object a value names, following at most 128 references; a value
  // that is not a reference comes back as it is.
  std::expected<const ModelObject*, ModelError> resolve(const ModelObject& object);
  std::expected<const ModelDictionary*, ModelError> get_dictionary(ObjectId id);
  std::expected<const ModelDictionary*, ModelError> catalog();
  // The pages in page-tree order; empty when the tree cannot be read.
  std::vector<ObjectId> page_ids();
  // The page's fonts by resource name, the page's own resources first and
  // then those along /Parent, a name's first font winning.
  std::expected<brenvik::ModelFontMap, ModelError> page_fonts(ObjectId page);
  // The dictionary of a Dictionary or of a Stream; nothing otherwise.
  static const ModelDictionary* dictionary_of(const ModelObject* object);
};

// The view over a document the structure model loaded whole.
std::unique_ptr<DocumentView> make_model_document_view(brenvik::ModelDocument document);

// The view over the object layer's document, whose objects are converted
// on first use; the document must outlive the view. `failed()` tells
// whether an object could not be read or converted.
class LazyObjectView final : public DocumentView {
 public:
  LazyObjectView(const pdf::CosDocument& document, ModelDictionary trailer);
  ~LazyObjectView() override;
  LazyObjectView(const LazyObjectView&) = delete;
  LazyObjectView& operator=(const LazyObjectView&) = delete;

  const ModelDictionary& trailer() const override;
  std::expected<const ModelObject*, ModelError> get_object(ObjectId id) override;
  bool is_encrypted() const override;
  bool failed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The object layer's trailer as a model dictionary.
std::expected<ModelDictionary, ModelError> model_dictionary_from_cos(const pdf::CosDocument& document);

}  // namespace varnosta::render
