/*
 * Checks the object model by itself, without opening a document: dictionaries, integer conversion,
 * equality, cloning, shared stream data and the walks over references. The dictionary tests run on
 * both sides of the size at which a hash index appears, because lookups must give the same
 * positions with and without it. Small builders above the tests make dictionaries and streams
 * whose contents follow from their arguments, so expected values can be computed in loops.
 */
#include "pdf/object.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

std::string key_name(int i) { return "K" + std::to_string(i); }

// Key K<i> sits at position i and holds the integer i, which lets the tests work out positions and
// values after removals. A count of 32 or more gives a dictionary with an index.
CosDictionary dict_with_keys(int count) {
  CosDictionary dict;
  for (int i = 0; i < count; ++i) dict_set(dict, key_name(i), CosObject::integer(i));
  return dict;
}

// Every key of the dictionary is found at its place in the entries.
void expect_consistent(const CosDictionary& dict) {
  for (std::size_t i = 0; i < dict.size(); ++i) {
    // A key stored twice would fail here as well, since a lookup returns a single position and the
    // two entries have different ones.
    const auto& key = dict.entries()[i].key;
    EXPECT_EQ(dict_find(dict, key), std::optional<std::size_t>(i)) << key;
  }
}

TEST(CosObjectId, TextForm) {
  EXPECT_EQ((CosObjectId{12, 0}).text(), "12 0 R");
  // The largest 32-bit number and the largest 16-bit generation have to print unsigned and in
  // full.
  EXPECT_EQ((CosObjectId{4294967295u, 65535}).text(), "4294967295 65535 R");
}

TEST(CosObject, VariantNumbersFollowTheModel) {
  const std::vector<std::pair<CosObject, CosKind>> cases = {
      {CosObject::null(), CosKind::Null},
      {CosObject::boolean(true), CosKind::Boolean},
      {CosObject::integer(1), CosKind::Integer},
      {CosObject::real(1.0), CosKind::Real},
      {CosObject::string("a"), CosKind::String},
      {CosObject::name("a"), CosKind::Name},
      {CosObject::array({}), CosKind::Array},
      {CosObject::dictionary({}), CosKind::Dictionary},
      {CosObject::stream({}), CosKind::Stream},
      {CosObject::reference(1, 0), CosKind::Reference},
  };
  // The cases stand in the order of the enumeration, so the position doubles as the expected
  // numeric value. A new kind placed in the middle would shift those after it and fail here.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].first.kind(), cases[i].second);
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind()), i);
  }
}

TEST(CosDictionary, SetKeepsInsertionOrderAndReplacesInPlace) {
  CosDictionary dict;
  dict_set(dict, "B", CosObject::integer(1));
  dict_set(dict, "A", CosObject::integer(2));
  dict_set(dict, "C", CosObject::integer(3));
  // Setting A again must change the value at position 1 and not move the key behind C.
  dict_set(dict, "A", CosObject::name("X"));
  ASSERT_EQ(dict.size(), 3u);
  EXPECT_EQ(dict.entries()[0].key, "B");
  EXPECT_EQ(dict.entries()[1].key, "A");
  EXPECT_EQ(dict.entries()[2].key, "C");
  EXPECT_TRUE(dict.entries()[1].value.is_name("X"));
  EXPECT_EQ(dict_find(dict, "A"), std::optional<std::size_t>(1));
  // Keys are compared byte for byte, so a different case is a different key, and an empty key is
  // simply not found.
  EXPECT_EQ(dict_find(dict, "a"), std::nullopt);
  EXPECT_EQ(dict_find(dict, ""), std::nullopt);
  // dict_set_string replaces in place too, keeping the payload's form.
  dict_set_string(dict, "B", CosString{"x", true});
  EXPECT_EQ(dict.entries()[0].key, "B");
  ASSERT_NE(dict.entries()[0].value.as_string(), nullptr);
  EXPECT_EQ(*dict.entries()[0].value.as_string(), (CosString{"x", true}));
}

TEST(CosDictionary, KeysWithEmbeddedNulBytesAreDistinct) {
  CosDictionary dict;
  // The length is passed because a construction from the bare literal would stop at the NUL and
  // yield "A", the same key as the next one.
  dict_set(dict, std::string("A\0B", 3), CosObject::integer(1));
  dict_set(dict, "A", CosObject::integer(2));
  EXPECT_EQ(dict.size(), 2u);
  EXPECT_EQ(dict_find(dict, std::string_view("A\0B", 3)), std::optional<std::size_t>(0));
  EXPECT_EQ(dict_find(dict, "A"), std::optional<std::size_t>(1));
}

TEST(CosDictionary, IndexIsBuiltWhenTheThirtySecondKeyArrives) {
  // With 31 entries the dictionary is one short of the size at which the index is built.
  CosDictionary dict = dict_with_keys(31);
  EXPECT_FALSE(dict.has_index());
  // Replacing a value of a 31-entry dictionary adds no key: still no index.
  dict_set(dict, key_name(30), CosObject::integer(-1));
  EXPECT_FALSE(dict.has_index());
  dict_set(dict, key_name(31), CosObject::integer(31));
  EXPECT_TRUE(dict.has_index());
  ASSERT_EQ(dict.size(), 32u);
  // The keys added before the index existed must be in it too, not just the one that triggered it.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(dict_find(dict, key_name(i)), std::optional<std::size_t>(i)) << i;
  }
  EXPECT_EQ(dict_find(dict, "missing"), std::nullopt);
  // A key added after the index was built has to be entered into it as well.
  dict_set(dict, key_name(32), CosObject::integer(32));
  EXPECT_EQ(dict_find(dict, key_name(32)), std::optional<std::size_t>(32));
}

TEST(CosDictionary, RemovingTheFirstOfFortyKeysShiftsPositions) {
  CosDictionary dict = dict_with_keys(40);
  ASSERT_TRUE(dict.has_index());
  const auto removed = dict_remove(dict, key_name(0));
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->as_integer() ? *removed->as_integer() : -1, 0);
  ASSERT_EQ(dict.size(), 39u);
  // Each later entry moves down by one, K1 from 1 to 0 and K39 from 39 to 38, so the positions
  // held in the index must move with them.
  for (int i = 1; i < 40; ++i) {
    EXPECT_EQ(dict_find(dict, key_name(i)), std::optional<std::size_t>(i - 1)) << i;
    EXPECT_EQ(dict.entries()[i - 1].key, key_name(i));
  }
  EXPECT_EQ(dict_find(dict, key_name(0)), std::nullopt);
}

TEST(CosDictionary, RemovingAMissingKeyChangesNothing) {
  // Three keys are looked up without an index and forty with one, so both ways of missing a key
  // are covered.
  for (int count : {3, 40}) {
    CosDictionary dict = dict_with_keys(count);
    EXPECT_EQ(dict_remove(dict, "missing"), std::nullopt);
    EXPECT_EQ(dict.size(), static_cast<std::size_t>(count));
    expect_consistent(dict);
  }
}

TEST(CosDictionary, IndexStaysWhenTheDictionaryShrinks) {
  CosDictionary dict = dict_with_keys(40);
  // The integer division gives 0, 1, 2, 4, 5, 6, 8 and so on up to 38, skipping every fourth key.
  // The ten survivors K3, K7 to K39 are thus spread over the dictionary, and the removals hit the
  // front, the middle and the end.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(dict_remove(dict, key_name(i * 4 / 3)));
  EXPECT_EQ(dict.size(), 10u);
  EXPECT_TRUE(dict.has_index());
  expect_consistent(dict);
  // A key added after shrinking goes to the end and is found through the index.
  dict_set(dict, "new", CosObject::null());
  EXPECT_EQ(dict_find(dict, "new"), std::optional<std::size_t>(10));
  // Removing every key leaves an empty index that answers nothing.
  while (!dict.empty()) dict_remove(dict, std::string(dict.entries().front().key));
  // The index is kept even at size zero; it is not dropped when the count falls below 32 again.
  EXPECT_TRUE(dict.has_index());
  EXPECT_EQ(dict_find(dict, "new"), std::nullopt);
}

TEST(CosDictionary, RandomEditsMatchAPlainList) {
  // The fixed seed makes each run perform the same edits, so a failure can be repeated.
  std::mt19937 rng(12345);
  CosDictionary dict;
  std::vector<std::string> model;
  for (int step = 0; step < 4000; ++step) {
    const std::string key = key_name(static_cast<int>(rng() % 90));
    // About one step in three removes and the rest set, so the dictionary settles near 60 of the
    // 90 possible keys, well above the 32 that bring in the index. Many removals and replacements
    // therefore run against an indexed dictionary.
    if (rng() % 3 == 0) {
      const auto it = std::find(model.begin(), model.end(), key);
      const auto removed = dict_remove(dict, key);
      EXPECT_EQ(removed.has_value(), it != model.end());
      if (it != model.end()) model.erase(it);
    } else {
      dict_set(dict, key, CosObject::integer(step));
      // The model mirrors the rule of the dictionary: a key already present keeps its place, a new
      // one goes to the end.
      if (std::find(model.begin(), model.end(), key) == model.end()) model.push_back(key);
    }
  }
  ASSERT_EQ(dict.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(dict.entries()[i].key, model[i]);
    EXPECT_EQ(dict_find(dict, model[i]), std::optional<std::size_t>(i));
  }
}

TEST(CosDictionary, CopyKeepsTheIndexAndItsHashKey) {
  // 35 keys are enough for an index, which a copy must carry along with its hash key: entries
  // hashed under one key could not be found under another.
  CosDictionary dict = dict_with_keys(35);
  const CosDictionary copy = clone_dict_entries(dict);
  ASSERT_TRUE(copy.has_index());
  EXPECT_EQ(copy.index_key_for_testing(), dict.index_key_for_testing());
  expect_consistent(copy);
  CosDictionary assigned;
  assigned = dict;
  EXPECT_EQ(assigned.index_key_for_testing(), dict.index_key_for_testing());
  // A new index gets a fresh key.
  EXPECT_NE(dict_with_keys(35).index_key_for_testing(), dict.index_key_for_testing());
  // The copy is independent.
  dict_remove(dict, key_name(0));
  EXPECT_EQ(copy.size(), 35u);
  expect_consistent(copy);
  expect_consistent(dict);
  // Without an index there is no hash key to report.
  EXPECT_FALSE(dict_with_keys(3).index_key_for_testing().has_value());
}

TEST(CosDictionary, TypedLookupsDoNotResolveReferences) {
  CosDictionary dict;
  dict_set(dict, "Type", CosObject::name("Page"));
  dict_set(dict, "Parent", CosObject::reference(2, 0));
  // A real with a whole value counts as an integer here, so 4.0 reads as 4.
  dict_set(dict, "Count", CosObject::real(4.0));
  dict_set(dict, "Ref", CosObject::reference(9, 0));
  EXPECT_EQ(dict_get_name(dict, "Type"), std::optional<std::string_view>("Page"));
  EXPECT_EQ(dict_get_name(dict, "Parent"), std::nullopt);
  EXPECT_EQ(dict_get_reference(dict, "Parent"), std::optional<CosObjectId>(CosObjectId{2, 0}));
  EXPECT_EQ(dict_get_reference(dict, "Type"), std::nullopt);
  EXPECT_EQ(dict_get_integer(dict, "Count"), std::optional<std::int64_t>(4));
  // The lookup is given the dictionary and no document, so it has nothing to follow the reference
  // with and reports no integer.
  EXPECT_EQ(dict_get_integer(dict, "Ref"), std::nullopt);
  EXPECT_EQ(dict_get_integer(dict, "Missing"), std::nullopt);
}

TEST(ObjectAsInteger, ConvertsWholeRealsWithSaturation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Converting a double outside the 64-bit range is undefined in C++, so such values must be
  // caught before the cast. 9223372036854775808.0 is 2^63, one more than the maximum, and
  // saturates; its negative is exactly the minimum. Infinities give no value, unlike the finite
  // 1e300, and so do NaN and reals with a fraction.
  const std::vector<std::pair<CosObject, std::optional<std::int64_t>>> cases = {
      {CosObject::integer(-7), -7},
      {CosObject::real(3.0), 3},
      {CosObject::real(-0.0), 0},
      {CosObject::real(3.5), std::nullopt},
      {CosObject::real(-2.25), std::nullopt},
      {CosObject::real(1e300), max},
      {CosObject::real(-1e300), min},
      {CosObject::real(9223372036854775808.0), max},
      {CosObject::real(-9223372036854775808.0), min},
      {CosObject::real(nan), std::nullopt},
      {CosObject::real(inf), std::nullopt},
      {CosObject::real(-inf), std::nullopt},
      {CosObject::reference(3, 0), std::nullopt},
      {CosObject::boolean(true), std::nullopt},
      {CosObject::string("3"), std::nullopt},
      {CosObject::null(), std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(object_as_integer(cases[i].first), cases[i].second) << "case " << i;
  }
}

// The length is written as given and not taken from the data, so two streams can differ in their
// dictionary alone.
CosObject stream_of(std::string_view data, std::int64_t length) {
  CosDictionary dict;
  dict_set(dict, "Length", CosObject::integer(length));
  return CosObject::stream(new_stream(std::move(dict), ByteBuffer(data.begin(), data.end())));
}

TEST(ObjectEq, ComparesVariantOrderHexFlagAndValues) {
  // Both dictionaries hold the same pairs, entered in opposite order, and are expected to differ,
  // since equality takes the entry order into account.
  CosDictionary ab, ba;
  dict_set(ab, "A", CosObject::integer(1));
  dict_set(ab, "B", CosObject::integer(2));
  dict_set(ba, "B", CosObject::integer(2));
  dict_set(ba, "A", CosObject::integer(1));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CosObject a, b;
    bool equal;
  };
  // Kinds are compared before values, so integer 1 and real 1.0 differ. Reals follow
  // floating-point comparison, which makes 0.0 equal to -0.0 and NaN unequal even to itself. A
  // string written in hex differs from the same bytes written literally.
  const std::vector<Case> cases = {
      {CosObject::null(), CosObject::null(), true},
      {CosObject::integer(1), CosObject::real(1.0), false},
      {CosObject::integer(1), CosObject::integer(1), true},
      {CosObject::real(0.0), CosObject::real(-0.0), true},
      {CosObject::real(nan), CosObject::real(nan), false},
      {CosObject::boolean(true), CosObject::boolean(false), false},
      {CosObject::string("abc", true), CosObject::string("abc", false), false},
      {CosObject::string("abc", true), CosObject::string("abc", true), true},
      {CosObject::string("abc"), CosObject::name("abc"), false},
      {CosObject::name("abc"), CosObject::name("abc"), true},
      {CosObject::reference(1, 0), CosObject::reference(1, 1), false},
      {CosObject::reference(1, 0), CosObject::integer(1), false},
      {CosObject::array({CosObject::integer(1)}), CosObject::array({CosObject::integer(1)}), true},
      {CosObject::array({CosObject::integer(1)}),
       CosObject::array({CosObject::integer(1), CosObject::null()}), false},
      {CosObject::dictionary(ab), CosObject::dictionary(ab), true},
      {CosObject::dictionary(ab), CosObject::dictionary(ba), false},
      {stream_of("abc", 3), stream_of("abc", 3), true},
      {stream_of("abc", 3), stream_of("abd", 3), false},
      {stream_of("abc", 3), stream_of("abc", 4), false},
      {CosObject::dictionary(ab), stream_of("", 0), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(object_eq(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
    // The swapped call checks that the result does not depend on the order of the arguments, for
    // instance when one array is a prefix of the other.
    EXPECT_EQ(object_eq(cases[i].b, cases[i].a), cases[i].equal) << "case " << i;
  }
}

TEST(ObjectEq, DictionaryEqualityIgnoresTheIndex) {
  CosDictionary big = dict_with_keys(40);
  // This leaves K35 to K39 in a dictionary that still has its index, while the one built below
  // with the same five entries never gets one. Only the entries may decide equality.
  for (int i = 0; i < 35; ++i) dict_remove(big, key_name(i));
  CosDictionary small;
  for (int i = 35; i < 40; ++i) dict_set(small, key_name(i), CosObject::integer(i));
  ASSERT_TRUE(big.has_index());
  ASSERT_FALSE(small.has_index());
  EXPECT_TRUE(object_eq(CosObject::dictionary(big), CosObject::dictionary(small)));
}

TEST(StreamDataEq, ViewsBeyondTheirBufferAreEmpty) {
  auto buffer = std::make_shared<const ByteBuffer>(ByteBuffer{'a', 'b', 'c'});
  // The end lies beyond the three bytes of the buffer, and the view then counts as empty as a
  // whole; it is not cut down to "bc".
  const SharedBytes past(buffer, 1, 10);
  // A start after the end is treated the same way, as an empty view.
  const SharedBytes reversed(buffer, 2, 1);
  EXPECT_TRUE(past.bytes().empty());
  EXPECT_FALSE(past.valid_range());
  EXPECT_TRUE(reversed.bytes().empty());
  EXPECT_TRUE(SharedBytes().bytes().empty());
  EXPECT_TRUE(stream_data_eq(past, reversed));
  EXPECT_TRUE(stream_data_eq(past, SharedBytes::from_bytes({})));
  EXPECT_FALSE(stream_data_eq(past, SharedBytes(buffer, 0, 1)));
  // Two streams with equal dictionaries and out-of-range views are equal.
  CosDictionary dict;
  // Length says 9 in both streams, yet the comparison goes by the entries and the visible bytes,
  // which are none on either side even though the buffers differ.
  dict_set(dict, "Length", CosObject::integer(9));
  const auto other = std::make_shared<const ByteBuffer>(ByteBuffer{'x'});
  EXPECT_TRUE(object_eq(CosObject::stream(CosStream{dict, past}),
                        CosObject::stream(CosStream{dict, SharedBytes(other, 0, 5)})));
  // Equal bytes in different buffers are equal.
  EXPECT_TRUE(stream_data_eq(SharedBytes(buffer, 1, 2),
                             SharedBytes::from_bytes(ByteBuffer{'b'})));
}

TEST(CloneObject, CopiesDeeplyAndSharesStreamData) {
  CosDictionary inner;
  dict_set(inner, "S", CosObject::string("x", true));
  CosObject original = CosObject::array(
      {CosObject::dictionary(inner), stream_of("data", 4), CosObject::reference(1, 0)});
  CosObject copy = clone_object(original);
  EXPECT_TRUE(object_eq(copy, original));
  // The clone points at the same buffer and range as the original, so copying a stream does not
  // copy its bytes. The buffer is const, which is why sharing it cannot let one object change the
  // other.
  const auto& a = original.as_array()->at(1).as_stream()->data;
  const auto& b = copy.as_array()->at(1).as_stream()->data;
  EXPECT_EQ(a.buffer(), b.buffer());
  EXPECT_EQ(a.start(), b.start());
  EXPECT_EQ(a.end(), b.end());
  // Dictionaries, by contrast, are copied: overwriting S in the clone must leave the hex string in
  // the original.
  dict_set(*copy.as_array()->at(0).as_dictionary(), "S", CosObject::null());
  EXPECT_TRUE(original.as_array()->at(0).as_dictionary()->get("S")->as_string()->hex);

  const std::vector<CosObject> list = {CosObject::integer(1), CosObject::name("N")};
  const auto copies = clone_objects(list);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_TRUE(object_eq(copies[1], list[1]));
  // A null pointer stands for an absent dictionary and gives an empty optional, not an empty
  // dictionary.
  EXPECT_FALSE(clone_optional_dictionary(nullptr).has_value());
  EXPECT_EQ(clone_optional_dictionary(&inner)->size(), 1u);
}

TEST(SharedObject, IsOneImmutableValueBehindACount) {
  const SharedObject shared = share_object(CosObject::name("Catalog"));
  const SharedObject other = shared;
  // Copying the handle raises the count and makes no second object.
  EXPECT_EQ(shared.use_count(), 2);
  EXPECT_TRUE(other->is_name("Catalog"));
}

TEST(CollectReferences, WalksDepthFirstInEntryOrder) {
  CosDictionary dict;
  dict_set(dict, "A", CosObject::reference(2, 0));
  dict_set(dict, "B", CosObject::array({CosObject::reference(3, 0)}));
  CosDictionary stream_dict;
  // References in the dictionary of a stream are collected too, here with a generation other than
  // 0 to show that it is kept.
  dict_set(stream_dict, "Length", CosObject::reference(5, 1));
  const CosObject tree = CosObject::array(
      {CosObject::reference(1, 0), CosObject::dictionary(dict), CosObject::reference(4, 0),
       CosObject::stream(CosStream{stream_dict, {}})});
  // The queue starts with an entry of its own, which must stay in front: the walk appends and does
  // not clear.
  std::deque<CosObjectId> queue = {CosObjectId{99, 0}};
  collect_references(tree, queue);
  // The nested 2 and 3 come before 4, because the dictionary is walked to its end before the next
  // element of the outer array.
  const std::deque<CosObjectId> expected = {{99, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}};
  EXPECT_EQ(queue, expected);
}

TEST(RenumberReferences, MapsKnownReferencesAndNullsTheRest) {
  CosDictionary dict;
  // Both entries name object 5, but under generations 2 and 0. The map is keyed by number and
  // generation together, so just the first of them is found.
  dict_set(dict, "Kept", CosObject::reference(5, 2));
  dict_set(dict, "Dropped", CosObject::reference(5, 0));
  dict_set(dict, "Plain", CosObject::integer(7));
  const CosObject stream = stream_of("abc", 3);
  const CosObject tree = CosObject::array({CosObject::dictionary(dict), stream});

  RenumberMap map;
  map[CosObjectId{5, 2}] = 9;
  const CosObject out = renumber_references(tree, map);
  const auto* d = out.as_array()->at(0).as_dictionary();
  ASSERT_NE(d, nullptr);
  // 5 2 R becomes 9 0 R: the map supplies the new number, and the generation starts again at 0.
  EXPECT_TRUE(object_eq(*d->get("Kept"), CosObject::reference(9, 0)));
  // The key of an unmapped reference stays in the dictionary with a null value, so the entries
  // keep their positions.
  EXPECT_TRUE(d->get("Dropped")->is_null());
  EXPECT_TRUE(object_eq(*d->get("Plain"), CosObject::integer(7)));
  EXPECT_EQ(d->entries()[0].key, "Kept");
  // Renumbering builds a new tree but shares the stream's buffer, as cloning does.
  EXPECT_EQ(out.as_array()->at(1).as_stream()->data.buffer(), stream.as_stream()->data.buffer());

  // With an empty map even the reference that was kept before turns to null, which also shows that
  // the first call left the input tree unchanged.
  const CosObject emptied = renumber_references(tree, RenumberMap{});
  EXPECT_TRUE(emptied.as_array()->at(0).as_dictionary()->get("Kept")->is_null());
}

}  // namespace
}  // namespace varnosta::pdf
