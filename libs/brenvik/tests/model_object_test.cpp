// The model's values, their typed access, reference following, the page
// helpers and the texts of the errors.
#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"

#include "model_test_support.hpp"

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using testing::describe;
using testing::parse_dictionary;
using testing::parse_object;

TEST(ModelError, EveryKindDisplaysItsFixedText) {
  const ModelDecryptError rejected{ModelDecryptErrorKind::PasswordRejected, "U_PROHIBITED_ERROR"};
  // Each error with its display text. Several kinds carry details that the text leaves out, such
  // as the limit, the offset 7 or the decryption sub-kind. The key with the byte FF shows that
  // bytes which are not UTF-8 are printed as the replacement character EF BF BD.
  const std::vector<std::pair<ModelError, std::string>> cases = {
      {ModelError::wrong_kind("Dictionary", "Stream"),
       "object has wrong type; expected type Dictionary but found type Stream"},
      {ModelError::output_limit(10), "couldn't decompress stream"},
      {ModelError::decompress(DecompressErrorKind::BadAscii85, "group value out of range"),
       "couldn't decompress stream"},
      {ModelError::parse(ParseErrorKind::BadXrefSection), "couldn't parse input"},
      {ModelError::decrypt(rejected), "decryption error"},
      {ModelError::missing_key("Filter"), "missing required dictionary key \"Filter\""},
      {ModelError::missing_key("A\xFF" "B"), "missing required dictionary key \"A\xEF\xBF\xBD" "B\""},
      {ModelError::bad_stream("missing start position"), "invalid stream: missing start position"},
      {ModelError::bad_object_stream("x"), "invalid object stream: x"},
      {ModelError::bad_offset(7), "invalid byte offset"},
      {ModelError::io(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"), "IO error"},
      {ModelError::simple(ModelErrorKind::EncryptionMissing), "PDF document is not encrypted"},
      {ModelError::simple(ModelErrorKind::WrongPassword), "invalid password for encrypted PDF"},
      {ModelError::simple(ModelErrorKind::XrefEntryMissing), "missing xref entry"},
      {ModelError::missing_object({12, 0}), "object ID 12 0 not found"},
      {ModelError::cyclic_reference({3, 1}), "reference cycle with object ID 3 1"},
      {ModelError::number_cast("out of range integral type conversion attempted"),
       "numberic type cast failed: out of range integral type conversion attempted"},
      {ModelError::simple(ModelErrorKind::DereferenceLimit),
       "dereferencing object reached limit, may indicate a reference cycle"},
      {ModelError::simple(ModelErrorKind::TraversalDepthLimit),
       "object graph traversal reached the nesting-depth limit, may indicate a reference cycle"},
      {ModelError::xref(XrefErrorKind::PrevOffsetInvalid), "failed parsing cross reference table"},
      {ModelError::bad_indirect_object(0), "invalid indirect object at byte offset 0"},
      {ModelError::simple(ModelErrorKind::UnexpectedObjectId),
       "found object ID does not match expected object ID"},
      {ModelError::simple(ModelErrorKind::IntegerConversionFailed), "converting integer"},
      {ModelError::unknown_security_handler("Adobe.PubSec"), "unsupported security handler"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  // The tracker address is taken from the library, so this check holds when the address changes.
  EXPECT_EQ(ModelError::feature_missing("decompression algorithms").message(),
            "missing feature of brenvik: decompression algorithms; please open an issue at " +
                std::string(model_issue_tracker()) + " to let the developers know of your usecase");
  // Sub-kinds travel with the error without being printed.
  EXPECT_EQ(ModelError::decrypt(rejected).decrypt_error(), rejected);
  // The limit is absent from the display text, and callers read it through number().
  EXPECT_EQ(ModelError::output_limit(10).number(), 10u);
}

TEST(ModelDictionary, KeepsFirstInsertionOrderAndReplacesInPlace) {
  ModelDictionary d = parse_dictionary("<< /A 1 /B 2 /C 3 >>");
  // Setting a key that exists changes the value and leaves its position alone, so B stays second.
  // D is new and goes to the end.
  d.set("B", ModelObject::integer(20));
  d.set("D", ModelObject::integer(4));
  EXPECT_EQ(testing::describe_dictionary(d), "<</A 1 /B 20 /C 3 /D 4>>");
  // A repeated key in the text keeps its first position and its last value.
  EXPECT_EQ(testing::describe_dictionary(parse_dictionary("<< /A 1 /Z 0 /A 2 >>")), "<</A 2 /Z 0>>");

  // Large dictionaries look keys up through their index, also after removals.
  ModelDictionary big;
  for (int i = 0; i < 200; ++i) big.set(fmt::format("K{}", i), ModelObject::integer(i));
  // Removing from the front part moves the later entries, which is the case where an index of
  // positions would go stale. The second removal reports that there was nothing left to remove.
  ASSERT_TRUE(big.remove("K7"));
  EXPECT_FALSE(big.remove("K7"));
  EXPECT_EQ(big.size(), 199u);
  for (int i = 0; i < 200; ++i) {
    const ModelObject* v = big.get(fmt::format("K{}", i));
    if (i == 7) {
      EXPECT_EQ(v, nullptr);
    } else {
      ASSERT_NE(v, nullptr) << i;
      // Looks at each remaining key, since an index off by one would return the value of a
      // neighbour.
      EXPECT_EQ(*v->as_integer(), i);
    }
  }
  // Positions close up after a removal: K8 takes the place of K7, and K150 is found at 149.
  EXPECT_EQ(big.key(7), "K8");
  // A null value is stored like another value and does not remove the key.
  big.set("K150", ModelObject::null());
  EXPECT_EQ(big.key(149), "K150");
}

TEST(ModelDictionary, TypeNameAndTypeTest) {
  // Gives the name found or the error text, so both outcomes compare as strings.
  const auto type_name = [](std::string_view text) {
    const ModelDictionary d = parse_dictionary(text);
    auto name = model_dict_type_name(d);
    return name ? std::string(*name) : name.error().message();
  };
  EXPECT_EQ(type_name("<< /Type /Page >>"), "Page");
  // Without a /Type, the presence of /Linearized supplies the name.
  EXPECT_EQ(type_name("<< /Linearized 1 /L 200 >>"), "Linearized");
  // A /Type that is not a Name counts as absent. The search then goes on to /Linearized, and the
  // error names that key because it was the last one tried.
  EXPECT_EQ(type_name("<< /Type 5 >>"), "missing required dictionary key \"Linearized\"");
  EXPECT_TRUE(model_dict_has_type(parse_dictionary("<< /Type /XRef >>"), "XRef"));
  // A String with the same letters is not a Name, so it does not match.
  EXPECT_FALSE(model_dict_has_type(parse_dictionary("<< /Type (XRef) >>"), "XRef"));
  EXPECT_FALSE(model_dict_has_type(parse_dictionary("<< >>"), "XRef"));
}

// A map holding a chain of `length` references ending in an Integer.
ModelObjectMap reference_chain(std::uint32_t length) {
  ModelObjectMap map;
  // Object n refers to object n + 1. With a length of 1 the loop does not run and object 1 is the
  // Integer itself, so length has to be at least 1.
  for (std::uint32_t n = 1; n < length; ++n) map[{n, 0}] = ModelObject::reference({n + 1, 0});
  map[{length, 0}] = ModelObject::integer(42);
  return map;
}

TEST(ModelDereference, FollowsAtMost128References) {
  // A chain of length L takes L steps from a reference to object 1: the first reference, then the
  // L - 1 stored ones. 128 is the last length that resolves.
  for (const auto& [length, resolves] : std::vector<std::pair<std::uint32_t, bool>>{
           {1, true}, {128, true}, {129, false}}) {
    const ModelObjectMap map = reference_chain(length);
    auto result = model_dereference(map, ModelObject::reference({1, 0}));
    ASSERT_EQ(result.has_value(), resolves) << length;
    if (resolves) {
      EXPECT_EQ(*result->object->as_integer(), 42);
      // last_id is the id of the object where the walk ended, not the id it started from.
      EXPECT_EQ(result->last_id, (ObjectId{length, 0}));
    } else {
      EXPECT_EQ(result.error().kind(), ModelErrorKind::DereferenceLimit);
    }
  }
  // An object that refers to itself gets no error of its own. It runs into the same limit as a
  // chain that is too long.
  ModelObjectMap self;
  self[{5, 0}] = ModelObject::reference({5, 0});
  EXPECT_EQ(model_dereference(self, ModelObject::reference({5, 0})).error().kind(),
            ModelErrorKind::DereferenceLimit);
  // A reference to an object the map does not hold is reported with the missing id, apart from the
  // limit.
  EXPECT_EQ(model_dereference(self, ModelObject::reference({6, 0})).error().message(),
            "object ID 6 0 not found");
  // A direct object is returned as it is, with no last id.
  const ModelObject direct = ModelObject::integer(3);
  auto same = model_dereference(self, direct);
  EXPECT_EQ(same->object, &direct);
  EXPECT_FALSE(same->last_id);
}

TEST(ModelObjects, TypedLookups) {
  ModelObjectMap map;
  map[{1, 0}] = ModelObject::stream(model_stream_new(ModelDictionary(), testing::owned_bytes("abc")));
  map[{2, 0}] = ModelObject::reference({3, 0});
  map[{3, 0}] = parse_object("<< /Type /Catalog >>");
  // A Stream has a dictionary of its own, but the typed lookup does not hand it out in place of a
  // Dictionary.
  EXPECT_EQ(model_get_dictionary(map, {1, 0}).error().message(),
            "object has wrong type; expected type Dictionary but found type Stream");
  // Object 2 is a reference, and the lookup follows it to object 3. The first star opens the
  // result, the second the pointer inside.
  EXPECT_TRUE(model_dict_has_type(**model_get_dictionary(map, {2, 0}), "Catalog"));
  EXPECT_EQ(model_get_object(map, {9, 0}).error().kind(), ModelErrorKind::MissingObject);
  EXPECT_EQ(*model_as_float(ModelObject::integer(3)), 3.0f);
  // The error lists both kinds that would have been accepted.
  EXPECT_EQ(model_as_float(ModelObject::name("x")).error().expected(), "Integer or Real");
  // Copies are deep: a String keeps its form, a Stream its content start.
  ModelStream deferred;
  // Sets a start position with no content loaded, to see whether the copy carries it along.
  deferred.content_start = 77;
  const ModelObject original = ModelObject::array(
      {ModelObject::string("x", ModelStringForm::Hexadecimal), ModelObject::stream(deferred)});
  const ModelObject copy = model_object_clone(original);
  EXPECT_EQ(copy, original);
  // The equality above depends on what the operator compares, so the printed form also shows the
  // hexadecimal notation, the empty content and the start 77.
  EXPECT_EQ(describe(copy), "[<x> stream<<>>[0]@77]");
}

TEST(ModelStreams, FiltersAndContent) {
  // Joins the names with a slash before each, so an empty list gives an empty string, while a
  // failure gives its message.
  const auto filters = [](std::string_view dictionary) {
    ModelStream s = model_stream_new(parse_dictionary(dictionary), {});
    auto names = model_stream_filters(s);
    if (!names) return names.error().message();
    std::string out;
    for (const auto& n : *names) out += "/" + n;
    return out;
  };
  EXPECT_EQ(filters("<< /Filter /FlateDecode >>"), "/FlateDecode");
  EXPECT_EQ(filters("<< /Filter [/ASCIIHexDecode /FlateDecode] >>"), "/ASCIIHexDecode/FlateDecode");
  EXPECT_EQ(filters("<< /Filter [] >>"), "");
  // One element of the wrong type fails the whole list, and the valid name before it is not
  // returned.
  EXPECT_EQ(filters("<< /Filter [/FlateDecode 3] >>"),
            "object has wrong type; expected type Name but found type Integer");
  EXPECT_EQ(filters("<< /Filter 3 >>"),
            "object has wrong type; expected type Name or Array but found type Integer");
  // A missing /Filter is an error here, unlike the empty array, which is a list without names.
  EXPECT_EQ(filters("<< >>"), "missing required dictionary key \"Filter\"");

  // /Length follows the content; an empty filter list gives the raw bytes.
  ModelStream s = model_stream_new(parse_dictionary("<< /Length 99 /Filter [] >>"),
                                   testing::owned_bytes("0123456789"));
  EXPECT_EQ(describe(ModelObject::stream(s)), "stream<</Length 10 /Filter []>>[10]");
  EXPECT_EQ(model_stream_content(s)->size(), 10u);
  EXPECT_EQ(model_stream_content_limited(s, 10)->size(), 10u);
  // The limit also covers content that passes through no filter. 10 bytes fit a limit of 10 and
  // fail at 9, and the error carries the 9.
  const auto over = model_stream_content_limited(s, 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), ModelErrorKind::DecompressFailed);
  EXPECT_EQ(over.error().decompress_kind(), DecompressErrorKind::OutputLimitExceeded);
  EXPECT_EQ(over.error().number(), 9u);
}

TEST(ModelPageHelpers, ResourcesNearestFirstAndTreeLimits) {
  ModelObjectMap map;
  map[{10, 0}] = parse_object("<< /Resources 20 0 R /Parent 11 0 R >>");
  map[{11, 0}] = parse_object("<< /Resources << /Font << >> >> /Parent 12 0 R >>");
  map[{12, 0}] = parse_object("<< /Resources 22 0 R >>");
  std::vector<ObjectId> out;
  ObjectIdSet visited;
  ASSERT_TRUE(model_page_resources(*map[{10, 0}].as_dictionary(), out, map, visited));
  // The page's own resources come first, then those of its ancestors. Object 11 holds its
  // resources directly, so there is no id to list for it. Objects 20 and 22 are not in the map,
  // which shows that the ids are collected without a lookup.
  EXPECT_EQ(out, (std::vector<ObjectId>{{20, 0}, {22, 0}}));

  // A loop names the first ancestor met again.
  map[{12, 0}] = parse_object("<< /Parent 11 0 R >>");
  out.clear();
  // The first walk left its ids in the set. Emptying it means the loop reported next was found by
  // the new walk alone.
  visited.clear();
  auto loop = model_page_resources(*map[{10, 0}].as_dictionary(), out, map, visited);
  EXPECT_EQ(loop.error().message(), "reference cycle with object ID 11 0");

  // 100 ancestors are walked; the 101st is refused.
  for (const auto& [ancestors, ok] : std::vector<std::pair<std::uint32_t, bool>>{{100, true}, {101, false}}) {
    ModelObjectMap chain;
    for (std::uint32_t n = 1; n <= ancestors; ++n) {
      // Each ancestor points to the next, and the last one has no /Parent, so the chain ends
      // there. The page itself is not among the counted ancestors.
      chain[{n, 0}] = n < ancestors ? parse_object(fmt::format("<< /Parent {} 0 R >>", n + 1))
                                    : parse_object("<< >>");
    }
    const ModelDictionary page = parse_dictionary("<< /Parent 1 0 R >>");
    std::vector<ObjectId> found;
    ObjectIdSet seen;
    auto walked = model_page_resources(page, found, chain, seen);
    EXPECT_EQ(walked.has_value(), ok) << ancestors;
    if (!ok) {
      // The refusal has its own kind, distinct from the cycle error above, because no id repeats
      // in this chain.
      EXPECT_EQ(walked.error().kind(), ModelErrorKind::TraversalDepthLimit);
    }
  }
}

TEST(ModelPageHelpers, FontsKeepTheFirstDictionaryOfAName) {
  ModelObjectMap map;
  // Covers the ways to give a font: by reference, directly, by a reference to something that is
  // not a dictionary (F3), and by one to an object that does not exist (F4). The last two are left
  // out without an error.
  map[{5, 0}] = parse_object("<< /F1 6 0 R /F2 << /BaseFont /Courier >> /F3 7 0 R /F4 9 0 R >>");
  map[{6, 0}] = parse_object("<< /BaseFont /Helvetica >>");
  map[{7, 0}] = parse_object("42");
  map[{8, 0}] = parse_object("<< /BaseFont /Times-Roman >>");
  ModelFontMap fonts;
  model_page_fonts(parse_dictionary("<< /Font 5 0 R >>"), fonts, map);
  // The second call adds to the same map. F1 is taken already and keeps Helvetica, while F5 is new
  // and gets in. Calling with the nearest resources first thus lets them win over inherited ones.
  model_page_fonts(parse_dictionary("<< /Font << /F1 8 0 R /F5 8 0 R >> >>"), fonts, map);
  std::string seen;
  for (const auto& [name, font] : fonts) seen += name + "=" + describe(*font->get("BaseFont")) + " ";
  EXPECT_EQ(seen, "F1=/Helvetica F2=/Courier F5=/Times-Roman ");
}

}  // namespace
}  // namespace brenvik
