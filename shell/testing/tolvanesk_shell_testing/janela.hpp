#pragma once

// What the window tests and the window benchmark do with the program's own
// window: iterate its main loop until something holds, run a script in a
// page, and watch how long the main loop stalls.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace tolvanesk_shell_testing {

// Iterates the main loop until `pronto` holds or the time is up.
template <typename F>
bool esperar(F pronto, std::chrono::seconds limite = std::chrono::seconds(90)) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  while (!pronto()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The answer when a script never answers.
inline constexpr const char* sem_resposta = "ERRO: sem resposta";

// Runs an async function body in the page's main frame and answers its
// result as JSON ("ERRO: ..." when the script fails).
inline std::string avaliar(WebKitWebView* w, const std::string& corpo) {
  struct Resultado {
    bool pronto = false;
    std::string texto;
  } r;
  webkit_web_view_call_async_javascript_function(
      w, corpo.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer d) {
        auto* rr = static_cast<Resultado*>(d);
        GError* erro = nullptr;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), res, &erro)) {
          gchar* j = jsc_value_to_json(v, 0);
          rr->texto = j != nullptr ? j : "undefined";
          g_free(j);
          g_object_unref(v);
        } else {
          rr->texto = std::string("ERRO: ") + (erro != nullptr ? erro->message : "?");
          g_clear_error(&erro);
        }
        rr->pronto = true;
      },
      &r);
  if (!esperar([&] { return r.pronto; }, std::chrono::seconds(300))) return sem_resposta;
  return r.texto;
}

// The longest pause of the main loop while it lives, seen by a 10 ms timer.
class Relogio {
 public:
  Relogio() { fonte_ = g_timeout_add(10, &Relogio::bater, this); }
  ~Relogio() { g_source_remove(fonte_); }
  Relogio(const Relogio&) = delete;
  Relogio& operator=(const Relogio&) = delete;

  std::chrono::steady_clock::duration maior() const { return maior_; }
  int batidas() const { return batidas_; }

 private:
  static gboolean bater(gpointer d) {
    auto* r = static_cast<Relogio*>(d);
    const auto agora = std::chrono::steady_clock::now();
    r->maior_ = std::max(r->maior_, agora - r->ultimo_);
    r->ultimo_ = agora;
    ++r->batidas_;
    return G_SOURCE_CONTINUE;
  }

  std::chrono::steady_clock::time_point ultimo_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration maior_{};
  int batidas_ = 0;
  guint fonte_ = 0;
};

}  // namespace tolvanesk_shell_testing
