#include "pdf/security_handler.hpp"

#include "pdf/rc4.hpp"

#include <algorithm>

namespace varnosta::pdf {
namespace {

std::size_t aes_key_bytes(CryptMethod method) { return method == CryptMethod::Aes256 ? 32 : 16; }

std::vector<std::uint8_t> aes_decrypt(ByteSpan key, ByteSpan data) {
  if (data.size() < 16) return {};
  const ByteSpan iv = data.first(16);
  ByteSpan body = data.subspan(16);
  body = body.first(body.size() - body.size() % 16);
  std::vector<std::uint8_t> out(body.size());
  if (!aes_cbc(false, key, iv, body, out)) return {};
  if (!out.empty()) {
    const std::uint8_t b = out.back();
    if (b >= 1 && b <= 16 && out.size() >= b &&
        std::all_of(out.end() - b, out.end(), [b](std::uint8_t x) { return x == b; })) {
      out.resize(out.size() - b);
    }
  }
  return out;
}

std::vector<std::uint8_t> aes_encrypt(ByteSpan key, std::uint32_t number, std::uint16_t generation,
                                      ByteSpan data) {
  const std::uint8_t id[6] = {
      static_cast<std::uint8_t>(number),       static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24),
      static_cast<std::uint8_t>(generation),   static_cast<std::uint8_t>(generation >> 8)};
  // The initialisation vector depends on the key, the object and the data,
  // so the same input always gives the same output.
  const base::SecureBytes seed = digest(DigestKind::Sha256, {key, id, data});
  const std::size_t pad = 16 - data.size() % 16;
  std::vector<std::uint8_t> out(16 + data.size() + pad);
  std::copy_n(seed.data(), 16, out.begin());
  std::copy(data.begin(), data.end(), out.begin() + 16);
  std::fill(out.end() - static_cast<std::ptrdiff_t>(pad), out.end(),
            static_cast<std::uint8_t>(pad));
  const std::span<std::uint8_t> body = std::span<std::uint8_t>(out).subspan(16);
  if (!aes_cbc(true, key, seed.span().first(16), body, body)) return {};
  return out;
}

}  // namespace

std::vector<std::uint8_t> crypt_data(const SecurityHandler& handler, CryptMethod method,
                                     std::uint32_t number, std::uint16_t generation,
                                     std::span<const std::uint8_t> data, bool encrypt) {
  if (handler.file_key.empty() || method == CryptMethod::None) {
    return {data.begin(), data.end()};
  }
  const base::SecureBytes key =
      object_key(handler.file_key.span(), method, handler.params.v, number, generation);
  if (method == CryptMethod::Rc4) return rc4(key.span(), data);
  // A key that AES cannot take: opening refuses such dictionaries, so only a
  // handler built by hand gets here. Nothing is produced rather than data
  // that is not what it claims to be.
  if (key.size() != aes_key_bytes(method)) return {};
  return encrypt ? aes_encrypt(key.span(), number, generation, data)
                 : aes_decrypt(key.span(), data);
}

}  // namespace varnosta::pdf
