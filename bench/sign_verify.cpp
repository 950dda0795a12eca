// Reading and verifying 1,000 CMS signatures (SignedData read, signer's
// certificate found, message digest compared, signature value verified)
// beside `openssl cms -verify -noverify` on the same blobs, one process per
// blob with OpenSSL's start-up (`openssl version`) taken out. Prints both
// times and the ratio.
#include "peer_timing.hpp"

#include "sign/digest_algorithm.hpp"
#include "sign/signed_data.hpp"
#include "sign/signer_info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using peer_timing::q;

// Serves as the number of blobs verified, the number of start-ups taken off OpenSSL's total, and
// the count that must verify for exit status 0. With five kinds of blob, each kind is verified 200
// times.
constexpr std::size_t signatures = 1000;

// The same signature in two forms: the path goes to the openssl command, the bytes go to verify()
// in this process, so our timed loop reads nothing from disk.
struct Blob {
  fs::path file;
  std::vector<std::uint8_t> bytes;
};

// The signatures are detached, so the content comes in separately from the blob. A blob that can't
// be read, a signer whose certificate isn't found, a digest mismatch and a bad signature value all
// give false, with no word on which one it was.
bool verify(const Blob& blob, const std::vector<std::uint8_t>& content) {
  using namespace varnosta;
  auto read = sign::read_signed_data(blob.bytes);
  if (!read) return false;
  const sign::X509Certificate* signer = sign::find_signer_certificate(*read);
  if (signer == nullptr) return false;
  const std::vector<std::uint8_t> digest =
      sign::compute_digest(read->signer_info.digest_algorithm, {std::span<const std::uint8_t>(content)});
  // With signed attributes the signature value covers the attributes, and only the message digest
  // among them ties it to the content, so the two digests must match. A blob without them, such as
  // noattr.der, skips this test, and its content digest counts through the signature check below.
  if (read->signer_info.signed_attributes && read->signer_info.message_digest != digest) return false;
  sign::NoticeList notices;
  const sign::Verification result = sign::verify_signer_signature(read->signer_info, *signer, digest, notices);
  // Two conditions: the check must have produced an answer, and that answer must be true.
  return result && *result;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-sign-verify", {"openssl"})) return 1;
  const auto folder = peer_timing::make_temporary_folder("bench-sign-verify");
  if (!folder) return 1;
  const fs::path dir = *folder;
  // The signers and their signatures over one content of 64 KiB.
  const std::string setup = fmt::format(
      "cd {} && head -c 65536 /dev/urandom > content.bin"
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -subj /CN=rsa -days 30"
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout p256.key -out p256.pem"
      " -subj /CN=p256 -days 30"
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout p384.key -out p384.pem"
      " -subj /CN=p384 -days 30"
      " && openssl cms -sign -binary -in content.bin -signer rsa.pem -inkey rsa.key -outform DER -out rsa.der"
      " && openssl cms -sign -binary -in content.bin -signer rsa.pem -inkey rsa.key -keyopt rsa_padding_mode:pss"
      " -outform DER -out pss.der"
      " && openssl cms -sign -binary -cades -in content.bin -signer p256.pem -inkey p256.key -outform DER -out p256.der"
      " && openssl cms -sign -binary -stream -in content.bin -signer p384.pem -inkey p384.key -md sha384"
      " -outform DER -out p384.der"
      " && openssl cms -sign -binary -noattr -in content.bin -signer rsa.pem -inkey rsa.key -outform DER -out noattr.der",
      q(dir));
  // The parentheses make the redirection cover the whole chain. Since the steps are joined by &&,
  // the first one that fails ends the chain and fails the setup.
  if (!peer_timing::shell("(" + setup + ") > /dev/null 2>&1")) {
    fmt::print(stderr, "bench-sign-verify: the fixtures could not be made\n");
    return 1;
  }
  const std::vector<std::uint8_t> content = peer_timing::read_file(dir / "content.bin");
  std::vector<Blob> kinds;
  for (const char* name : {"rsa.der", "pss.der", "p256.der", "p384.der", "noattr.der"}) {
    kinds.push_back({dir / name, peer_timing::read_file(dir / name)});
    // Every kind is verified once before any timing, so a kind that this code can't handle stops
    // the bench by name instead of making our time look short.
    if (!verify(kinds.back(), content)) {
      fmt::print(stderr, "bench-sign-verify: {} does not verify\n", name);
      return 1;
    }
  }
  std::vector<const Blob*> blobs;
  // The pointers go into `kinds`, which must not grow or move from here on. The kinds take turns:
  // blob 7 is kinds[7 % 5], the P-256 one.
  for (std::size_t i = 0; i < signatures; ++i) blobs.push_back(&kinds[i % kinds.size()]);

  std::size_t verified = 0;
  const double ours = peer_timing::best_of([&] {
    // Set back to zero on each run of the lambda, so the count left at the end belongs to one pass
    // and can be compared with `signatures`.
    verified = 0;
    for (const Blob* blob : blobs) verified += verify(*blob, content) ? 1 : 0;
  });
  double openssl_total = 0;
  const double startup = peer_timing::best_of([] { peer_timing::run_peer({"openssl", "version"}, "/dev/null"); });
  openssl_total = peer_timing::best_of([&] {
    for (const Blob* blob : blobs) {
      peer_timing::run_peer({"openssl", "cms", "-verify", "-binary", "-noverify", "-purpose", "any", "-inform", "DER",
                             "-in", blob->file.string(), "-content", (dir / "content.bin").string(), "-out", "/dev/null"},
                            "/dev/null");
    }
  });
  // One start-up is taken off for each process run. If the total were 5 s and a start-up 0.004 s,
  // 1,000 of them would leave 1 s. Noise could push the result below zero, so it stops there, and
  // the ratio is then printed as 0.
  const double theirs = std::max(0.0, openssl_total - startup * static_cast<double>(signatures));
  fmt::print("bench-sign-verify: {} signatures ({} verified): ours {:.3f} s, openssl cms -verify {:.3f} s "
             "({:.3f} s with start-up), ratio {:.2f}\n",
             signatures, verified, ours, theirs, openssl_total, theirs > 0 ? ours / theirs : 0.0);
  fs::remove_all(dir);
  return verified == signatures ? 0 : 1;
}
