/*
 * Turns a JSON list of paths and times into entries and back, and holds that list in memory behind
 * a lock. The token reader accepts a text whole or not at all. `Recentes` reads its file the first
 * time the list is needed; later changes touch memory only, and writing the text out is left to
 * whoever asks for it. The page's answer carries positions and names instead of full paths, and
 * `caminho_de` turns a position back into a path.
 */
#include "tolvanesk-shell/recentes.hpp"

#include "tolvanesk-shell/arquivos.hpp"

#include "base/utf8.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tolvanesk::shell {

namespace {

using json = nlohmann::json;

// The reader of recentes.json over the tokens of the text.
class LeitorDeRecentes : public nlohmann::json_sax<json> {
 public:
  std::vector<Recente> lista;
  bool valido = true;
  bool terminou = false;

  bool null() override { return valor(Tipo::Outro); }
  bool boolean(bool) override { return valor(Tipo::Outro); }
  bool number_integer(number_integer_t) override { return valor(Tipo::Outro); }
  bool number_unsigned(number_unsigned_t n) override {
    numero_ = n;
    return valor(Tipo::Numero);
  }
  bool number_float(number_float_t, const string_t&) override { return valor(Tipo::Outro); }
  bool string(string_t& s) override {
    texto_ = std::move(s);
    return valor(Tipo::Texto);
  }
  bool binary(binary_t&) override { return valor(Tipo::Outro); }

  bool start_object(std::size_t) override { return abrir(false); }
  bool start_array(std::size_t) override { return abrir(true); }
  bool end_object() override { return fechar(); }
  bool end_array() override { return fechar(); }

  // Only keys of an entry object matter, so keys deeper down leave `membro_` at the ignored member
  // that holds them. A second "caminho" or "quando" in one entry fails, since its first value is
  // already stored.
  bool key(string_t& k) override {
    if (nivel_ != 2) return true;
    membro_ = k == "caminho" ? Membro::Caminho : k == "quando" ? Membro::Quando : Membro::Outro;
    if (membro_ == Membro::Caminho && caminho_) return falhar();
    if (membro_ == Membro::Quando && quando_) return falhar();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return falhar(); }

 private:
  enum class Tipo : std::uint8_t { Texto, Numero, Outro };
  enum class Membro : std::uint8_t { Caminho, Quando, Outro };

  bool falhar() {
    valido = false;
    return false;
  }

  // A value as the member `membro` of an entry object, or as the next value
  // of an entry array.
  bool guardar(Membro m, Tipo t) {
    if (m == Membro::Caminho) {
      if (t != Tipo::Texto) return falhar();
      caminho_ = std::move(texto_);
    } else if (m == Membro::Quando) {
      if (t != Tipo::Numero) return falhar();
      quando_ = numero_;
    }
    return true;
  }

  bool valor(Tipo t) {
    if (nivel_ <= 1) return falhar();  // the whole text, or an entry, is a scalar
    if (nivel_ > 2) return true;       // inside a member that is ignored
    if (!em_lista_) return guardar(membro_, t);
    // An array entry holds exactly two values by position: ["/a.pdf", 5] stores index 0 as the
    // path and index 1 as the time, and a third value fails.
    if (indice_ >= 2) return falhar();
    return guardar(indice_++ == 0 ? Membro::Caminho : Membro::Quando, t);
  }

  bool abrir(bool eh_lista) {
    if (terminou) return falhar();
    if (nivel_ == 0 && !eh_lista) return falhar();
    if (nivel_ == 1) {
      // A new entry starts empty, or a value missing from it would be taken from the entry before.
      em_lista_ = eh_lista;
      indice_ = 0;
      caminho_.reset();
      quando_.reset();
    } else if (nivel_ == 2 && (em_lista_ || membro_ != Membro::Outro)) {
      return falhar();  // a member of ours, or a value of an entry array, is a container
    }
    ++nivel_;
    return true;
  }

  // Levels for [["/a.pdf", 5]] run 1, 2, 1, 0: the return to 1 closes an entry, which needs both
  // members, and the return to 0 ends the list.
  bool fechar() {
    --nivel_;
    if (nivel_ == 1) {
      if (!caminho_ || !quando_) return falhar();
      lista.push_back({std::filesystem::path(std::move(*caminho_)), *quando_});
    } else if (nivel_ == 0) {
      terminou = true;
    }
    return true;
  }

  int nivel_ = 0;  // 1: the list, 2: an entry, deeper: inside an ignored member
  bool em_lista_ = false;
  Membro membro_ = Membro::Outro;
  std::size_t indice_ = 0;
  std::optional<std::string> caminho_;
  std::optional<std::uint64_t> quando_;
  std::string texto_;
  std::uint64_t numero_ = 0;
};

std::string nome_de(const std::filesystem::path& p) {
  const std::string n = p.filename().string();
  return n.empty() ? std::string("documento.pdf") : base::utf8_lossy(n);
}

}  // namespace

std::vector<Recente> ler_recentes(std::string_view texto) {
  LeitorDeRecentes leitor;
  const bool ok = json::sax_parse(texto, &leitor);
  // One bad entry or a text cut short empties the whole result, even when earlier entries were
  // read well.
  if (!ok || !leitor.valido || !leitor.terminou) return {};
  return std::move(leitor.lista);
}

std::optional<std::string> escrever_recentes(const std::vector<Recente>& lista) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const Recente& r : lista) {
    const std::string c = r.caminho.string();
    // `dump` throws on invalid UTF-8, so one such path gives up the whole text before it gets
    // there.
    if (!base::is_valid_utf8(c)) return std::nullopt;
    a.push_back({{"caminho", c}, {"quando", r.quando}});
  }
  return a.dump();
}

std::string resposta_de_recentes(const std::vector<Recente>& lista) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < lista.size(); ++i) {
    a.push_back({{"indice", i}, {"nome", nome_de(lista[i].caminho)}, {"quando", lista[i].quando}});
  }
  return a.dump();
}

std::uint64_t agora_em_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0; a negative count cast to unsigned would be a huge time.
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

Recentes::Recentes(std::optional<std::filesystem::path> arquivo) : arquivo_(std::move(arquivo)) {}

// The caller holds `trava_`, and uses the reference only while holding it.
std::vector<Recente>& Recentes::carregada() {
  if (!lista_) {
    // Set before the read, so a file that could not be read gives an empty list and is not tried
    // again.
    lista_.emplace();
    if (arquivo_) {
      if (auto bytes = ler_arquivo_limitado(*arquivo_, maximo_do_arquivo)) {
        *lista_ = ler_recentes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      }
    }
  }
  return *lista_;
}

void Recentes::carregar() {
  std::lock_guard t(trava_);
  carregada();
}

void Recentes::registrar(const std::filesystem::path& caminho, std::uint64_t quando) {
  std::lock_guard t(trava_);
  std::vector<Recente>& l = carregada();
  // Erased first so the path appears once: registering A, B, A leaves A, B, with the newest at the
  // front and the excess dropped from the end.
  std::erase_if(l, [&](const Recente& r) { return r.caminho == caminho; });
  l.insert(l.begin(), Recente{caminho, quando});
  if (l.size() > maximo) l.resize(maximo);
}

std::vector<Recente> Recentes::lista() {
  std::lock_guard t(trava_);
  return carregada();
}

std::optional<std::filesystem::path> Recentes::caminho_de(std::size_t indice) {
  std::lock_guard t(trava_);
  const std::vector<Recente>& l = carregada();
  if (indice >= l.size()) return std::nullopt;
  return l[indice].caminho;
}

void Recentes::remover(const std::filesystem::path& caminho) {
  std::lock_guard t(trava_);
  std::erase_if(carregada(), [&](const Recente& r) { return r.caminho == caminho; });
}

std::optional<std::string> Recentes::texto_para_gravar() {
  if (!arquivo_) return std::nullopt;
  std::vector<Recente> copia;
  {
    // Only the copy is made under the lock; the JSON is built without holding up the other
    // methods.
    std::lock_guard t(trava_);
    copia = carregada();
  }
  return escrever_recentes(copia);
}

}  // namespace tolvanesk::shell
