/*
 * Reads a stream's filter chain from its dictionary and runs it over the decrypted bytes, each
 * filter's output becoming the next one's input. Decryption comes first and looks at the same
 * chain to find which crypt filter applies. Byte filters yield plain data under a size limit,
 * while image filters yield samples with a description of them. The chain's filters and parameters
 * are parallel lists, and the first filter to fail ends the decode with its failure.
 */
#include "tovrin-syntax/filters.hpp"

#include "tovrin-postscript/ps_scanner.hpp"
#include "tovrin-syntax/image_filters.hpp"
#include "tovrin-syntax/lzw_flate.hpp"
#include "tovrin-syntax/security_handler.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include <algorithm>

namespace tovrin::syntax {

// Owned bytes are moved out and borrowed ones copied, so the result never depends on the stream's
// buffer. After this an owned object holds a moved-from vector, so call it once.
std::vector<std::uint8_t> SyntaxStreamBytes::take() {
  if (auto* owned = std::get_if<std::vector<std::uint8_t>>(&value_)) return std::move(*owned);
  const ByteView v = std::get<ByteView>(value_);
  return {v.begin(), v.end()};
}

// The match is exact, case included, and an unknown name yields nothing; the callers decide what
// that means.
std::optional<SyntaxFilter> syntax_filter_from_name(std::string_view name) {
  struct Entry {
    std::string_view full;
    std::string_view abbreviation;
    SyntaxFilter filter;
  };
  static constexpr Entry entries[] = {
      {"ASCIIHexDecode", "AHx", SyntaxFilter::ASCIIHexDecode}, {"ASCII85Decode", "A85", SyntaxFilter::ASCII85Decode},
      {"LZWDecode", "LZW", SyntaxFilter::LZWDecode},           {"FlateDecode", "Fl", SyntaxFilter::FlateDecode},
      {"RunLengthDecode", "RL", SyntaxFilter::RunLengthDecode}, {"CCITTFaxDecode", "CCF", SyntaxFilter::CCITTFaxDecode},
      {"JBIG2Decode", "", SyntaxFilter::JBIG2Decode},           {"DCTDecode", "DCT", SyntaxFilter::DCTDecode},
      {"JPXDecode", "", SyntaxFilter::JPXDecode},               {"Crypt", "", SyntaxFilter::Crypt},
  };
  for (const Entry& e : entries) {
    if (name == e.full || (!e.abbreviation.empty() && name == e.abbreviation)) return e.filter;
  }
  return std::nullopt;
}

// An entry that yields no value of its type gets the default given here, so a missing Columns
// means 1 and a missing BitsPerComponent 8. Without EarlyChange, or without any parameters, the
// struct's own initial value stands.
SyntaxPredictorParams read_predictor_params(const SyntaxDict& params) {
  SyntaxPredictorParams p;
  if (params.is_empty_handle()) return p;
  p.columns = syntax_dict_get_typed<std::uint64_t>(params, "Columns").value_or(1);
  p.predictor = syntax_dict_get_typed<std::uint8_t>(params, "Predictor").value_or(1);
  p.colors = syntax_dict_get_typed<std::uint8_t>(params, "Colors").value_or(1);
  p.bits_per_component = syntax_dict_get_typed<std::uint8_t>(params, "BitsPerComponent").value_or(8);
  if (auto early = syntax_dict_get_typed<std::uint8_t>(params, "EarlyChange")) p.early_change = *early != 0;
  return p;
}

// The short keys win over the long ones: DP before DecodeParms, F before Filter. Each filter
// pushed gets exactly one parameter dictionary, empty if it has none, which keeps the two lists
// equal in length.
SyntaxFilterChain read_filter_chain(const SyntaxDict& dict) {
  SyntaxFilterChain chain;
  std::optional<SyntaxObject> parms = syntax_dict_get_typed<SyntaxObject>(dict, "DP");
  if (!parms) parms = syntax_dict_get_typed<SyntaxObject>(dict, "DecodeParms");
  const SyntaxDict* single = parms ? parms->as_dict() : nullptr;
  const SyntaxArray* list = parms ? parms->as_array() : nullptr;
  std::optional<SyntaxName> name = syntax_dict_get_typed<SyntaxName>(dict, "F");
  if (!name) name = syntax_dict_get_typed<SyntaxName>(dict, "Filter");
  if (name) {
    // An unknown single name does not end the search: the array forms are still tried, and if
    // there are none the chain is empty.
    if (auto filter = syntax_filter_from_name(name->text())) {
      SyntaxDict p;
      if (single != nullptr) {
        p = *single;
      } else if (list != nullptr) {
        // One filter name with an array of parameters takes the first dictionary from it.
        SyntaxArrayIter it(*list);
        p = syntax_array_next_typed<SyntaxDict>(it).value_or(SyntaxDict());
      }
      chain.filters.push_back(*filter);
      chain.params.push_back(std::move(p));
      return chain;
    }
  }
  std::optional<SyntaxArray> names = syntax_dict_get_typed<SyntaxArray>(dict, "F");
  if (!names) names = syntax_dict_get_typed<SyntaxArray>(dict, "Filter");
  if (!names) return chain;
  SyntaxArrayIter name_iter(*names);
  std::optional<SyntaxArrayIter> param_iter;
  if (list != nullptr) param_iter.emplace(*list);
  bool first = true;
  while (auto element = syntax_array_next_typed<SyntaxName>(name_iter)) {
    SyntaxDict p;
    if (param_iter) {
      // The parameters advance for every name, even one that is then dropped as unknown, so later
      // filters keep their own. For names [X FlateDecode] with parameters [p0 p1], X uses up p0
      // and FlateDecode gets p1.
      p = syntax_array_next_typed<SyntaxDict>(*param_iter).value_or(SyntaxDict());
    } else if (single != nullptr && first) {
      // A lone dictionary beside an array of names belongs to the first name only; the others get
      // empty parameters.
      p = *single;
    }
    first = false;
    if (auto filter = syntax_filter_from_name(element->text())) {
      chain.filters.push_back(*filter);
      chain.params.push_back(std::move(p));
    }
  }
  return chain;
}

// Removes encryption only; no compression filter runs here. Where nothing needs decrypting the
// result borrows the stream's data, so that buffer must outlive it.
SyntaxStreamBytes syntax_stream_decode(const SyntaxStream& stream) {
  const SyntaxContext& context = stream.dict.context();
  const SyntaxXRef* doc = context.document();
  if (doc == nullptr || doc->security().is_none() || context.no_decryption() || context.in_content_stream()) {
    return SyntaxStreamBytes::borrowed(stream.data);
  }
  // Cross-reference streams are stored unencrypted even in an encrypted document, so they must not
  // pass through the cipher.
  if (auto type = syntax_dict_get_typed<SyntaxName>(stream.dict, "Type"); type && type->text() == "XRef") {
    return SyntaxStreamBytes::borrowed(stream.data);
  }
  SyntaxDecryptTarget target = SyntaxDecryptTarget::stream();
  const SyntaxFilterChain chain = read_filter_chain(stream.dict);
  // A chain of ten or more filters is not searched for Crypt and keeps the default stream target.
  if (chain.filters.size() <= 9) {
    for (std::size_t i = 0; i < chain.filters.size(); ++i) {
      if (chain.filters[i] != SyntaxFilter::Crypt) continue;
      // A Crypt filter that names nothing means Identity. The first Crypt in the chain decides,
      // and later ones are not looked at.
      std::string name = "Identity";
      if (!chain.params[i].is_empty_handle()) {
        if (auto n = syntax_dict_get_typed<SyntaxName>(chain.params[i], "Name")) name = std::string(n->text());
      }
      target = SyntaxDecryptTarget::named(std::move(name));
      break;
    }
  }
  // Outside an indirect object the id falls back to 0 0.
  const auto id = context.current_object().value_or(ObjectId{0, 0});
  auto plain = decrypt_object_bytes(doc->security(), static_cast<std::uint32_t>(id.number), id.generation,
                                    stream.data, target);
  // A failed decryption gives empty data instead of an error. The failure may then show up later:
  // run-length decoding, for one, rejects empty input.
  return SyntaxStreamBytes::owned(plain ? std::move(*plain) : std::vector<std::uint8_t>{});
}

std::expected<SyntaxStreamBytes, SyntaxDecodeFailure> syntax_stream_decoded_bytes(
    const SyntaxStream& stream, SyntaxJbig2Work* jbig2) {
  SyntaxImageHints hints;
  hints.jbig2 = jbig2;
  // The hints carry nothing but the JBIG2 work, so no image bound applies. For an image filter the
  // caller gets the samples without their description, and the damage flag is dropped as well.
  auto decoded = decode_filter(stream, syntax_stream_decode(stream), hints, no_cap);
  if (!decoded) return std::unexpected(decoded.error());
  return std::move(decoded->bytes);
}

namespace {

// The most one image filter's predecessor may produce when the hints
// describe the image: twice its raw size, at most 1 GiB.
std::uint64_t image_bound(const SyntaxImageHints& hints) {
  // For 100 x 50 pixels of three 8-bit components a row is 2400 bits, or 300 bytes, and the bound
  // 300 * 100 = 30000 bytes. Rows round up to whole bytes, so 10 one-bit pixels count as 2 bytes.
  // A product that overflows takes the maximum.
  constexpr std::uint64_t max_bound = 0x40000000;
  if (hints.height == 0) return default_filter_limit;
  const std::uint64_t bits = std::uint64_t{hints.components} * hints.bits_per_component;
  std::uint64_t row_bits = 0;
  std::uint64_t bound = 0;
  if (__builtin_mul_overflow(bits, std::uint64_t{hints.width}, &row_bits)) return max_bound;
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  if (__builtin_mul_overflow(row_bytes, std::uint64_t{2} * hints.height, &bound)) return max_bound;
  return std::min(bound, max_bound);
}

// The result must hold a value: it is dereferenced without a check, so the caller tests for
// failure first.
SyntaxDecodedStream image_output(ImageFilterResult result) {
  SyntaxDecodedStream out;
  out.bytes = SyntaxStreamBytes::owned(std::move(result->samples));
  out.image = std::move(result->info);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_ascii_hex(ByteView input) {
  // Data after the first '>' is ignored; without one the whole input counts as digits. No limit is
  // taken, since two digits make one byte and the output cannot outgrow the input.
  const auto end = std::find(input.begin(), input.end(), std::uint8_t{'>'});
  const ByteView body = input.first(static_cast<std::size_t>(end - input.begin()));
  std::vector<std::uint8_t> out;
  out.reserve(body.size() / 2 + 1);
  if (!postscript::ps_decode_hex(body, out)) return std::unexpected(SyntaxDecodeFailure::DataFilter);
  return out;
}

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_ascii85(ByteView input,
                                                                             std::uint64_t limit) {
  std::vector<std::uint8_t> out;
  // Five characters carry four bytes, rounded down to whole groups: 103 characters give 82, then
  // 80. It only sizes the reservation, which the limit also caps; 'z' groups can produce more.
  const std::uint64_t estimate = (std::uint64_t{input.size()} * 4 / 5) / 4 * 4;
  out.reserve(static_cast<std::size_t>(std::min(limit, estimate)));
  if (!postscript::ps_decode_ascii85(input, out, limit)) return std::unexpected(SyntaxDecodeFailure::DataFilter);
  return out;
}

// A length below 128 copies that many bytes plus one, one above 128 repeats the next byte 257 -
// length times, and 128 ends the data. So 2 a b c 254 x 128 becomes abcxxx. Reaching the limit
// also ends it, with success and exactly `limit` bytes.
std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_run_length(ByteView input,
                                                                                std::uint64_t limit) {
  std::vector<std::uint8_t> out;
  if (limit == 0) return out;
  std::size_t i = 0;
  while (out.size() < limit) {
    // Input that runs out where a length byte is due is a failure, unlike a literal run cut short,
    // which ends the output with what came before it.
    if (i >= input.size()) return std::unexpected(SyntaxDecodeFailure::DataFilter);
    const std::uint8_t length = input[i++];
    if (length == 128) break;
    const std::uint64_t room = limit - out.size();
    if (length < 128) {
      const std::size_t n = std::size_t{length} + 1;
      if (input.size() - i < n) break;
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
      out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                 input.begin() + static_cast<std::ptrdiff_t>(i + take));
      i += n;
    } else {
      if (i >= input.size()) return std::unexpected(SyntaxDecodeFailure::DataFilter);
      const std::uint8_t b = input[i++];
      out.insert(out.end(), static_cast<std::size_t>(std::min<std::uint64_t>(257 - length, room)), b);
    }
  }
  return out;
}

std::expected<SyntaxDecodedStream, SyntaxDecodeFailure> decode_filter(const SyntaxStream& stream,
                                                                      SyntaxStreamBytes data,
                                                                      const SyntaxImageHints& hints,
                                                                      std::uint64_t caller_cap) {
  const SyntaxFilterChain chain = read_filter_chain(stream.dict);
  const std::size_t count = std::min(chain.filters.size(), chain.params.size());
  // A width of 0 would make the bound 0, so the bound is used only when the hints describe a real
  // image, and then only for the last filter.
  const bool hinted_image = hints.width != 0 && hints.has_color_space && hints.has_bits_per_component;
  const std::uint64_t bound = image_bound(hints);
  SyntaxDecodedStream current;
  current.bytes = std::move(data);
  for (std::size_t i = 0; i < count; ++i) {
    const SyntaxFilter filter = chain.filters[i];
    // Decryption has already happened before the data gets here, so Crypt passes the bytes on
    // unchanged.
    if (filter == SyntaxFilter::Crypt) continue;
    const SyntaxDict& params = chain.params[i];
    const bool last = i + 1 == chain.filters.size();
    std::uint64_t limit = (hinted_image && last) ? bound : default_filter_limit;
    limit = std::min(limit, caller_cap);
    // This view points into `current`, so the filter must be done with it before `current.bytes`
    // is replaced below.
    const ByteView input = current.bytes.view();
    // Starting as a failure means a filter value that no case handles ends in an error and not in
    // empty output.
    std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> bytes =
        std::unexpected(SyntaxDecodeFailure::DataFilter);
    switch (filter) {
      case SyntaxFilter::ASCIIHexDecode:
        bytes = decode_ascii_hex(input);
        break;
      case SyntaxFilter::ASCII85Decode:
        bytes = decode_ascii85(input, limit);
        break;
      case SyntaxFilter::RunLengthDecode:
        bytes = decode_run_length(input, limit);
        break;
      case SyntaxFilter::LZWDecode:
        bytes = decode_lzw(input, read_predictor_params(params), limit);
        break;
      case SyntaxFilter::FlateDecode:
        bytes = decode_flate(input, read_predictor_params(params), limit, last, hints, &current.damaged);
        break;
      case SyntaxFilter::CCITTFaxDecode:
      case SyntaxFilter::JBIG2Decode:
      case SyntaxFilter::DCTDecode:
      case SyntaxFilter::JPXDecode: {
        ImageFilterResult image = std::unexpected(SyntaxDecodeFailure::ImageCodec);
        if (filter == SyntaxFilter::CCITTFaxDecode) {
          image = decode_ccitt_filter(input, params, hints);
        } else if (filter == SyntaxFilter::JBIG2Decode) {
          image = decode_jbig2_filter(input, params, hints, jbig2::default_jbig2_decoder());
        } else if (filter == SyntaxFilter::DCTDecode) {
          image = decode_dct_filter(input, params, hints);
        } else {
          image = decode_jpx_filter(input, hints);
        }
        if (!image) return std::unexpected(image.error());
        // The new result replaces all of `current`, so the damage flag from an earlier Flate step
        // has to be saved first and put back.
        const bool damaged = current.damaged;
        current = image_output(std::move(image));
        current.damaged = damaged;
        // This skips the shared ending below, which would test the unused `bytes` and clear the
        // image description just stored.
        continue;
      }
      case SyntaxFilter::Crypt:
        continue;
    }
    if (!bytes) return std::unexpected(bytes.error());
    current.bytes = SyntaxStreamBytes::owned(std::move(*bytes));
    // Once a byte filter has run over an image's samples, the old description no longer fits them.
    current.image.reset();
  }
  return current;
}

}  // namespace tovrin::syntax
