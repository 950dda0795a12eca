/*
 * Decodes stream data against a caller-owned budget, after replacing references inside
 * /DecodeParms with the values they point to. The decoding functions first pass the stream through
 * filter_entries, which builds new parameters only if it met a reference; otherwise the stream
 * goes on unchanged. The budget is shared by successive calls, so the order of decoding decides
 * which stream runs out first. Functions that take a LoadContext resolve through the caller's
 * context, while the public forms start a fresh one.
 */
#include "pdf/stream_decode.hpp"

#include "base/checked.hpp"
#include "document/load_context.hpp"

#include <array>
#include <limits>

namespace varnosta::pdf {
namespace {

// Ceiling on the total handed to a single decode or raw copy in decode_stream_in_budget, however
// much the budget and v would allow.
constexpr std::uint64_t one_gib = 1073741824;

// The parameter keys kept when /DecodeParms is resolved, in this order.
constexpr std::array<std::string_view, 13> parameter_keys = {
    "Predictor", "Colors",           "BitsPerComponent", "Columns",
    "EarlyChange", "K",              "Rows",             "EndOfLine",
    "EncodedByteAlign", "EndOfBlock", "BlackIs1",         "DamagedRowsBeforeError",
    "ColorTransform"};

using detail::LoadContext;

// Builds a reduced copy of one parameter dictionary, holding direct values for the listed keys.
// Anything that is not a dictionary becomes a null object. met_reference is only ever set, not
// cleared, so one flag can gather the answer over several entries.
CosObject resolve_entry(LoadContext& c, const CosDocument& document, const CosObject& value, bool& met_reference) {
  const CosObject* v = &value;
  // Keeps the resolved object alive while v and dict point into it.
  SharedObject holder;
  if (value.as_reference() != nullptr) {
    met_reference = true;
    holder = detail::resolve_object(c, document, value);
    v = holder.get();
  }
  const CosDictionary* dict = v->as_dictionary();
  if (dict == nullptr) return CosObject{};
  CosDictionary out;
  for (std::string_view key : parameter_keys) {
    const CosObject* p = dict->get(key);
    if (p == nullptr) continue;
    SharedObject resolved;
    if (p->as_reference() != nullptr) {
      met_reference = true;
      resolved = detail::resolve_object(c, document, *p);
      p = resolved.get();
    }
    auto kind = p->kind();
    // Only scalar values survive; a name, string, array or null under a listed key is dropped, as
    // if the key were absent.
    if (kind == CosKind::Boolean || kind == CosKind::Integer || kind == CosKind::Real) {
      dict_set(out, std::string(key), *p);
    }
  }
  // The globals stay a reference and are not resolved here. They do not set met_reference either,
  // so a dictionary whose only reference is this one does not cause a rewrite.
  if (const CosObject* globals = dict->get("JBIG2Globals");
      globals != nullptr && globals->as_reference() != nullptr) {
    dict_set(out, "JBIG2Globals", *globals);
  }
  return CosObject::dictionary(std::move(out));
}

// Returns the replacement /DecodeParms, or nothing when the stream's own dictionary can be used as
// it is.
std::optional<CosObject> filter_entries(LoadContext& c, const CosDocument& document, const CosDictionary& dict) {
  const CosObject* parms = dict.get("DecodeParms");
  if (parms == nullptr) return std::nullopt;
  std::vector<bool> crypt_flags;
  if (const CosObject* filter = dict.get("Filter")) {
    if (const CosArray* names = filter->as_array()) {
      for (const CosObject& n : *names) crypt_flags.push_back(n.is_name("Crypt"));
    } else {
      crypt_flags.push_back(filter->is_name("Crypt"));
    }
  }
  // Counts the filters other than Crypt; with more than eight the parameters are left unresolved.
  std::size_t clear = 0;
  for (bool f : crypt_flags) clear += f ? 0 : 1;
  if (clear > 8) return std::nullopt;

  bool met = false;
  const CosObject* value = parms;
  SharedObject holder;
  if (parms->as_reference() != nullptr) {
    met = true;
    holder = detail::resolve_object(c, document, *parms);
    value = holder.get();
  }
  CosObject result;
  if (const CosArray* items = value->as_array()) {
    CosArray out;
    // Entries beyond the number of filters are dropped and missing ones are not padded: three
    // entries for two filters give two, one entry for two filters gives one.
    std::size_t count = std::min(items->size(), crypt_flags.size());
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (crypt_flags[i]) {
        // A null holds the place of a Crypt filter's parameters, so that later entries keep the
        // same index as their filters.
        out.emplace_back();
      } else {
        out.push_back(resolve_entry(c, document, (*items)[i], met));
      }
    }
    result = CosObject::array(std::move(out));
  } else {
    result = resolve_entry(c, document, *value, met);
  }
  // Without a reference the reduced copy is thrown away, which leaves direct parameters with all
  // their keys.
  if (!met) return std::nullopt;
  return result;
}

}  // namespace

CosObject resolve_decode_parms_entry(const CosDocument& document, const CosObject& value) {
  LoadContext context;
  bool met = false;
  return resolve_entry(context, document, value, met);
}

std::optional<CosObject> resolve_filter_entries(const CosDocument& document, const CosDictionary& dict) {
  LoadContext context;
  return filter_entries(context, document, dict);
}

// Keeps the other dictionary entries, unlike resolved_filter_stream, so the result can still stand
// in for the whole stream.
CosStream detail::stream_with_resolved_parameters(LoadContext& c, const CosDocument& document,
                                                  const CosStream& stream) {
  auto parms = filter_entries(c, document, stream.dict);
  if (!parms) return stream;
  CosStream copy = stream;
  dict_set(copy.dict, "DecodeParms", std::move(*parms));
  return copy;
}

CosStream stream_with_resolved_parameters(const CosDocument& document, const CosStream& stream) {
  LoadContext context;
  return detail::stream_with_resolved_parameters(context, document, stream);
}

// When parameters were rewritten, the result carries only /Filter, /DecodeParms and the data.
// Callers must not look for other entries in it.
CosStream resolved_filter_stream(const CosDocument& document, const CosStream& stream) {
  auto parms = resolve_filter_entries(document, stream.dict);
  if (!parms) return stream;
  CosStream out;
  if (const CosObject* filter = stream.dict.get("Filter")) dict_set(out.dict, "Filter", *filter);
  dict_set(out.dict, "DecodeParms", std::move(*parms));
  out.data = stream.data;
  return out;
}

PdfResult<DecodedStream> decode_stream_capped(DecodeBudget& budget, const CosDocument& document,
                                              const CosStream& stream, std::uint64_t cap) {
  CosStream s = resolved_filter_stream(document, stream);
  return decode_with_budget(budget, s, cap, DecodeStep::Tolerant);
}

// Sets no cap of its own, so the budget is the only limit passed on, and decodes in the strict
// step where decode_stream_capped uses the tolerant one.
PdfResult<ByteBuffer> decode_stream_budgeted(DecodeBudget& budget, const CosDocument& document,
                                             const CosStream& stream) {
  CosStream s = resolved_filter_stream(document, stream);
  auto decoded = decode_with_budget(budget, s, std::numeric_limits<std::uint64_t>::max(),
                                    DecodeStep::Strict);
  if (!decoded) return std::unexpected(decoded.error());
  return std::move(decoded->data);
}

ContentPart decode_content_part(const CosDocument& document, DecodeBudget& budget,
                                const CosObject& object) {
  SharedObject resolved = resolve_object(document, object);
  const CosStream* stream = resolved->as_stream();
  if (stream == nullptr) return NotAStream{};
  auto decoded =
      decode_stream_capped(budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
  if (!decoded) return decoded.error();
  return std::move(*decoded);
}

// Decodes the parts in array order from one budget. Failures keep their place as errors, but parts
// that are not streams are skipped, so a stream, a null and a failing stream give two results, and
// result indexes need not match array indexes. Contents that are neither an array nor a stream
// give an empty list.
std::vector<PdfResult<DecodedStream>> decode_contents(DecodeBudget& budget,
                                                      const CosDocument& document,
                                                      const CosObject& contents) {
  std::vector<PdfResult<DecodedStream>> results;
  auto add = [&](ContentPart part) {
    if (auto* d = std::get_if<DecodedStream>(&part)) {
      results.emplace_back(std::move(*d));
    } else if (auto* e = std::get_if<PdfError>(&part)) {
      results.emplace_back(std::unexpected(std::move(*e)));
    }
  };
  SharedObject resolved = resolve_object(document, contents);
  if (const CosArray* parts = resolved->as_array()) {
    for (const CosObject& part : *parts) add(decode_content_part(document, budget, part));
  } else if (resolved->as_stream() != nullptr) {
    add(decode_content_part(document, budget, *resolved));
  }
  return results;
}

// Does its own accounting on the budget instead of going through decode_with_budget. The limit v
// applies per filter, and the whole chain may use v times the number of filters, or what remains
// of the budget if that is less.
PdfResult<ByteBuffer> decode_stream_in_budget(DecodeBudget& budget, const CosDocument& document,
                                              const CosStream& stream, std::uint64_t v) {
  // A spent budget refuses any stream with data before work is done on it; an empty stream still
  // goes through.
  if (budget.remaining == 0 && !stream.data.empty()) {
    ++budget.refused;
    return std::unexpected(decode_error(codecs::StreamCodecError::output_limit(budget.limit)));
  }
  CosStream s = resolved_filter_stream(document, stream);
  auto chain = stream_filter_names(s);
  // At least one, so that an empty or unreadable chain still gets a cap of v rather than zero.
  std::uint64_t k = chain ? std::max<std::uint64_t>(chain->size(), 1) : 1;
  const std::uint64_t chain_cap = base::saturating_mul(v, k);
  std::uint64_t total_cap = std::min(budget.remaining, chain_cap);
  const bool empty_chain = chain && chain->empty();
  if (empty_chain) total_cap = std::min(v, total_cap);

  ChainOutput out;
  if (!chain) {
    out.error = chain.error();
  } else if (!empty_chain) {
    out = decode_stream_filters(*chain, s.data.bytes(), v, std::min(total_cap, one_gib), false,
                                false, std::nullopt);
  } else {
    auto raw = copy_raw_stream_data(s, std::min(total_cap, one_gib));
    if (raw) {
      out.data = std::move(*raw);
      out.consumed = out.data.size();
    } else {
      out.error = raw.error();
    }
  }
  if (out.ok()) {
    budget.remaining = base::saturating_sub(budget.remaining, out.consumed);
    return std::move(out.data);
  }
  if (out.error->is(codecs::StreamCodecErrorKind::OutputLimit)) {
    // Decides which limit was hit, and so what to charge and name. Take v = 100 and two filters,
    // so chain_cap is 200. With 500 remaining and c = 20, 180 is left, more than v: 120 is charged
    // and 100 named. With c = 120 only 80 is left, so the chain cap is charged and 200 named.
    const std::uint64_t c = out.consumed;
    std::uint64_t named = 0;
    if (base::saturating_sub(total_cap, c) > v) {
      budget.remaining = base::saturating_sub(budget.remaining, base::saturating_add(c, v));
      named = v;
    } else if (budget.remaining > chain_cap) {
      budget.remaining = base::saturating_sub(budget.remaining, chain_cap);
      named = chain_cap;
    } else {
      // The budget itself was the tighter limit: with 150 remaining, v = 100, two filters and c =
      // 60, neither test above holds. The rest is spent, so later streams with data are refused at
      // the top.
      budget.remaining = 0;
      ++budget.refused;
      named = budget.limit;
    }
    return std::unexpected(decode_error(codecs::StreamCodecError::output_limit(named)));
  }
  // Other failures still pay for the output consumed before the error.
  budget.remaining = base::saturating_sub(budget.remaining, out.consumed);
  return std::unexpected(decode_error(*out.error));
}

// Returns a copy, which stays valid after the resolved object is released. A stream yields its
// dictionary, and any other kind yields nothing.
std::optional<CosDictionary> resolve_dictionary(const CosDocument& document,
                                                const CosObject& object) {
  SharedObject resolved = resolve_object(document, object);
  if (const CosDictionary* d = resolved->as_dictionary()) return *d;
  if (const CosStream* s = resolved->as_stream()) return s->dict;
  return std::nullopt;
}

}  // namespace varnosta::pdf
