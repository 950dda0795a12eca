// Fuzzes the DER and BER element reader: the first element of the input is
// read leniently (the first byte's low bit asks for strict DER) and walked
// whole, every element read as the readers of signatures read them:
// children, OCTET STRINGs, small integers, identifiers and times. Checks that
// every view lies inside the input.
#include "pkcs7/der_element.hpp"
#include "sign/der_reader.hpp"
#include "sign/oid.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace varnosta;

namespace {

struct Walker {
  pkcs7::Bytes input;
  std::size_t budget = 100000;  // elements visited

  bool inside(pkcs7::Bytes part) const {
    return part.empty() || (part.data() >= input.data() && part.data() + part.size() <= input.data() + input.size());
  }

  void walk(const pkcs7::DerElement& e, unsigned depth) {
    if (budget == 0 || depth > 200) return;
    --budget;
    check(inside(e.encoding) && inside(e.contents));
    check(e.contents.size() <= e.encoding.size());
    (void)sign::read_oid(e);
    (void)pkcs7::read_small_integer(e);
    (void)sign::read_der_time(e);
    (void)sign::read_bit_string_bytes(e);
    if (auto octets = pkcs7::read_octet_string(e, "fuzz"); octets && !octets->joined()) check(inside(octets->bytes()));
    if (!e.constructed()) return;
    auto children = pkcs7::read_der_children(e);
    if (!children) return;
    for (const pkcs7::DerElement& child : *children) walk(child, depth + 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool strict = (data[0] & 1) != 0;
  const pkcs7::Bytes input(data + 1, size - 1);
  auto read = pkcs7::read_der_element(input, !strict, 0);
  if (!read) return 0;
  Walker walker{input};
  check(walker.inside(read->rest));
  walker.walk(read->element, 0);
  (void)pkcs7::read_der_exact(input, !strict);
  return 0;
}
