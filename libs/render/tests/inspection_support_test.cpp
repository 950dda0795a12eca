// The small routines the inspection shares: conversions from the object
// layer, id and number readers over model arrays, string text,
// quadrilateral filtering and the form walk's kid test.
#include "render/inspect/inspection_support.hpp"

#include "pdf/object.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace varnosta::render;
using brenvik::ModelArray;
using varnosta::pdf::CosObject;

CosObject nested_number(int arrays) {
  CosObject value = CosObject::integer(7);
  for (int i = 0; i < arrays; ++i) value = CosObject::array({std::move(value)});
  return value;
}

TEST(ModelObjectFromCos, NestingDepthBound) {
  EXPECT_TRUE(model_object_from_cos(nested_number(128)));
  auto deep = model_object_from_cos(nested_number(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(),
            "object graph traversal reached the nesting-depth limit, may indicate a reference cycle");
  // The depth counts from where the caller starts.
  EXPECT_FALSE(model_object_from_cos(nested_number(28), 101));
}

TEST(ModelObjectFromCos, ValuesCarryOver) {
  varnosta::pdf::CosDictionary dict;
  varnosta::pdf::dict_set(dict, "Type", CosObject::name("Page"));
  varnosta::pdf::dict_set(dict, "PieceInfo", CosObject::dictionary({}));
  varnosta::pdf::dict_set(dict, "Subtype", CosObject::name("Form"));
  varnosta::pdf::dict_set(dict, "Items",
                          CosObject::array({CosObject::null(), CosObject::boolean(true), CosObject::integer(-3),
                                            CosObject::real(0.1), CosObject::string("ab", true),
                                            CosObject::reference(12, 3)}));
  auto converted = model_object_from_cos(CosObject::dictionary(dict));
  ASSERT_TRUE(converted);
  const ModelDictionary* d = converted->as_dictionary();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->size(), 3u);  // /PieceInfo left out, the order kept
  EXPECT_EQ(d->key(0), "Type");
  EXPECT_EQ(d->key(1), "Subtype");
  const ModelArray& items = *d->get("Items")->as_array();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_TRUE(items[0].is(brenvik::ModelObjectKind::Null));
  EXPECT_EQ(*items[1].as_boolean(), true);
  EXPECT_EQ(*items[2].as_integer(), -3);
  EXPECT_EQ(*items[3].as_real(), 0.1f);
  EXPECT_EQ(items[4].as_string()->bytes, "ab");
  EXPECT_EQ(items[4].as_string()->form, brenvik::ModelStringForm::Hexadecimal);
  EXPECT_EQ(*items[5].as_reference(), (ObjectId{12, 3}));

  varnosta::pdf::CosStream stream;
  varnosta::pdf::dict_set(stream.dict, "PieceInfo", CosObject::integer(1));
  varnosta::pdf::dict_set(stream.dict, "Length", CosObject::integer(3));
  stream.data = varnosta::pdf::SharedBytes::from_bytes({'x', 'y', 'z'});
  auto s = model_object_from_cos(CosObject::stream(stream));
  ASSERT_TRUE(s);
  ASSERT_NE(s->as_stream(), nullptr);
  EXPECT_EQ(s->as_stream()->dictionary.size(), 1u);
  EXPECT_EQ(s->as_stream()->content, (brenvik::ModelBytes{'x', 'y', 'z'}));
}

// A view over a few objects: 5 is a String, 6 the number 2.5, 7 a field
// whose /Parent is 8, 8 a dictionary without one.
class Support : public ::testing::Test {
 protected:
  void SetUp() override {
    brenvik::ModelDocument document;
    document.objects[{5, 0}] = ModelObject::string(std::string("\xFE\xFF\x00T\x00i", 6));
    document.objects[{6, 0}] = ModelObject::real(2.5f);
    ModelDictionary field;
    field.set("Parent", ModelObject::reference({8, 0}));
    document.objects[{7, 0}] = ModelObject::dictionary(field);
    document.objects[{8, 0}] = ModelObject::dictionary({});
    view_ = make_model_document_view(std::move(document));
  }
  static ModelObject ref(std::uint32_t n) { return ModelObject::reference({n, 0}); }
  std::unique_ptr<DocumentView> view_;
};

TEST_F(Support, StringText) {
  const std::vector<std::pair<ModelObject, std::optional<std::string>>> cases = {
      {ModelObject::string("  \n \n"), std::nullopt},
      {ModelObject::string("  Title "), "Title"},
      {ModelObject::string(""), std::nullopt},
      {ModelObject::name("Title"), std::nullopt},
      {ref(5), "Ti"},  // followed, decoded from UTF-16
      {ref(99), std::nullopt},
  };
  for (const auto& [object, text] : cases) EXPECT_EQ(string_text(*view_, object), text);
}

TEST_F(Support, NumbersAndReferences) {
  const ModelArray items = {ModelObject::integer(1), ModelObject::name("Name"), ModelObject::real(2.5f)};
  EXPECT_EQ(numbers_of_array(*view_, items),
            (std::vector<std::pair<bool, float>>{{true, 1.0f}, {false, 0.0f}, {true, 2.5f}}));
  EXPECT_FALSE(all_numbers(items));
  EXPECT_FALSE(resolved_numbers(*view_, items));
  const ModelArray with_ref = {ModelObject::integer(1), ref(6), ref(99)};
  EXPECT_FALSE(all_numbers(with_ref));  // references are not followed here
  EXPECT_EQ(resolved_numbers(*view_, std::span(with_ref).first(2)), (std::vector<float>{1.0f, 2.5f}));
  EXPECT_FALSE(resolved_numbers(*view_, with_ref));
  EXPECT_EQ(has_reference(with_ref), (ObjectId{6, 0}));
  EXPECT_EQ(has_reference(items), std::nullopt);

  // A destination [page /XYZ left top zoom]: the numbers follow the name.
  const ModelArray dest = {ref(3), ModelObject::name("XYZ"), ref(6), ModelObject::null()};
  EXPECT_TRUE(number_at(*view_, dest, 0));
  EXPECT_FALSE(number_at(*view_, dest, 1));
  EXPECT_FALSE(number_at(*view_, dest, 2));

  brenvik::ObjectIdSet ids = single_id_set({1, 0});
  collect_model_reference_ids(with_ref, ids);
  EXPECT_EQ(ids, (brenvik::ObjectIdSet{{1, 0}, {6, 0}, {99, 0}}));
  EXPECT_EQ(reference_id(ref(6)), (ObjectId{6, 0}));
  EXPECT_EQ(reference_id(ModelObject::integer(6)), std::nullopt);

  const std::map<ObjectId, std::uint64_t> pages = {{{3, 0}, 4}, {{6, 0}, 2}, {{9, 0}, 7}};
  EXPECT_EQ(mapped_index(pages, ref(6)), 2u);
  EXPECT_EQ(mapped_index(pages, ref(5)), std::nullopt);
  EXPECT_EQ(mapped_index(pages, ModelObject::integer(3)), std::nullopt);
  const ModelArray kids = {ref(9), ModelObject::integer(0), ref(3)};
  EXPECT_EQ(smallest_mapped_index(nullptr, kids, pages, 100), 4u);
  EXPECT_EQ(smallest_mapped_index(&with_ref[1], kids, pages, 100), 2u);
  EXPECT_EQ(smallest_mapped_index(nullptr, kids, pages, 1), 1u);
  EXPECT_EQ(smallest_mapped_index(nullptr, {}, pages, 100), 100u);
}

TEST(NextSolidQuad, SkipsThinQuadrilaterals) {
  const std::vector<Quad> quads = {
      {0, 0, 10, 0, 10, 0.005f, 0, 0.005f},  // every cross product 0.05 or less against about 0.1
      {0, 0, 10, 0, 10, 0.05f, 0, 0.05f},    // 0.5 against about 0.100001
      {0, 0, 1, 1, 2, 2, 3, 3},              // on a line
      {5, 5, 5, 5, 5, 5, 5, 5},              // one point
      {0, 0, 1, 0, 1, 1, 0, 1},
  };
  std::span<const Quad> rest = quads;
  auto first = next_solid_quad(rest);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, quads[1]);
  auto second = next_solid_quad(rest);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, quads[4]);
  EXPECT_FALSE(next_solid_quad(rest));
}

TEST_F(Support, ParentLinks) {
  const brenvik::ObjectIdSet known = {{7, 0}, {8, 0}};
  const std::vector<ObjectId> path = {{4, 0}};
  struct Case {
    ModelObject current;
    ModelObject candidate;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {ref(8), ModelObject::dictionary({}), true},  // a direct kid
      {ref(8), ref(7), true},                       // a known field whose /Parent is the current field
      {ref(9), ref(7), false},                      // a known field of another parent
      {ModelObject::dictionary({}), ref(7), false}, // the current field is direct
      {ref(9), ref(8), false},                      // a known field without /Parent
      {ref(9), ref(5), true},                       // not a known field
      {ref(5), ref(5), false},                      // the field itself
      {ref(9), ref(4), false},                      // already on the path
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(is_parent_link(*view_, cases[i].current, path, known, cases[i].candidate), cases[i].accepted) << i;
  }
}

}  // namespace
