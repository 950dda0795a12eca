// Checking a 200 MB update package's minisign signature: the program's tool
// (the updater's own check) beside minisign -Vq, start-up subtracted from
// both (each is timed again on a tiny package).
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <vector>

// One key pair signs two packages, a large one and a one-byte one, and both tools verify the same
// files with the same public key. The run on the tiny package stands for start-up cost. The
// packages must be closed before minisign signs them.
int main() {
  // A missing minisign skips the bench with status 0; failures further on return 1.
  if (!peer_timing::have_programs("atualizacao", {"minisign"})) return 0;
  const auto pasta = peer_timing::make_temporary_folder("bench-atualizacao");
  if (!pasta) return 1;
  const std::string p = pasta->string();
  {
    std::ofstream out(*pasta / "pkg", std::ios::binary);
    std::vector<char> bloco(1 << 20);
    // A cheap fixed pattern, the same in every run: i = 1 gives 2654435761 >> 13 = 324027, whose
    // low byte is 187.
    for (std::size_t i = 0; i < bloco.size(); ++i) bloco[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int i = 0; i < 200; ++i) {
      // The first byte numbers the block, 0 to 199, so no two blocks are equal.
      bloco[0] = static_cast<char>(i);
      out.write(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    }
    std::ofstream(*pasta / "mini", std::ios::binary) << "x";
  }
  // -W makes a key without a password, so nothing waits for input. The version in the trusted
  // comment is the one later passed with --versao. The doubled backslash leaves the tab for the
  // shell's printf to make.
  if (!peer_timing::shell(fmt::format("cd '{}' && minisign -G -W -p k.pub -s k.key >/dev/null && "
                                      "minisign -S -s k.key -m pkg -t \"$(printf 'timestamp:0\\tversion:1.0.7')\" >/dev/null && "
                                      "minisign -S -s k.key -m mini -t \"$(printf 'timestamp:0\\tversion:1.0.7')\" >/dev/null",
                                      p))) {
    std::fprintf(stderr, "atualizacao: minisign could not make the fixtures\n");
    return 1;
  }
  const std::string ferramenta = TOLVANESK_BIN_DIR "/tolvanesk-atualizacao";
  auto nossa = [&](const char* f) {
    return std::vector<std::string>{ferramenta, "verificar", p + "/" + f, p + "/" + f + ".minisig", p + "/k.pub",
                                    "--versao", "1.0.7"};
  };
  auto deles = [&](const char* f) {
    return std::vector<std::string>{"minisign", "-Vq", "-p", p + "/k.pub", "-m", p + "/" + f};
  };
  const double t_nossa = peer_timing::peer_time(nossa("pkg"), nossa("mini"));
  const double t_deles = peer_timing::peer_time(deles("pkg"), deles("mini"));
  fmt::print("atualizacao: 200 MB package: tolvanesk-atualizacao {:.3f} s, minisign {:.3f} s, ratio {:.2f}\n", t_nossa,
             t_deles, t_deles > 0 ? t_nossa / t_deles : 0.0);
  std::filesystem::remove_all(*pasta);
  return 0;
}
