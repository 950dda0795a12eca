// preencher-formulario on a certified form (DocMDP, P 2: filling in only)
// with a value the field's font cannot draw: the value is kept, the look
// shows "?" and the person is told, and the certification still holds for
// our validator (the worker's and varnosta-sign's) and for pdfsig; the form
// keeps its settings and its widget its keys, and with the signature taken
// away flattening still refuses the look with "?". The same form unsigned still
// asks viewers to draw the field again. The form is made by pikepdf and
// signed by openssl (formulario_certificado.py).
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

const std::string fixture =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/formulario_certificado.py";

// The form's NeedAppearances, the field's value and whether its widget
// holds a key of ours.
std::string form_state(const fs::path& pdf) {
  return run_command("/usr/bin/python3 -c " +
                         shell_quote("import pikepdf,sys\n"
                                     "p=pikepdf.open(sys.argv[1])\n"
                                     "f=p.Root.AcroForm\n"
                                     "w=f.Fields[0]\n"
                                     "print(bool(f.get('/NeedAppearances', False)), repr(str(w.V)), '/VNUndrawn' in w)") +
                         " " + q(pdf),
                     60)
      .output;
}

TEST(FormularioCertificado, FillingAValueTheFontCannotDrawKeepsTheCertification) {
  for (const char* p : {"/usr/bin/python3", "openssl", "pdfsig"}) TOLVANESK_REQUIRE_PROGRAM(p);
  base_testing::TempDir dir("formulario-certificado");
  const fs::path certified = dir / "certificado.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(fixture) + " " + q(certified), 120).status, 0);
  ASSERT_NE(run_command("pdfsig " + q(certified) + " 2>&1", 60).output.find("Signature is Valid."), std::string::npos);
  const std::string options = R"({"campos":[{"nome":"nome","valor":"Zoe \ue000"}]})";
  const fs::path filled = dir / "preenchido.pdf";
  const motor_testing::MotorRun r = motor_testing::run_motor("preencher-formulario", options, certified, filled);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("a página mostra \\\"?\\\" no lugar (o documento é assinado"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("deixa de valer"), std::string::npos) << r.output;
  EXPECT_EQ(form_state(filled), "False 'Zoe \\ue000' False\n");

  const motor_testing::MotorRun checked = motor_testing::run_motor("assinaturas", "{}", filled, dir / "nada.pdf");
  ASSERT_EQ(checked.status, 0) << checked.output;
  const nlohmann::json& signature = checked.report["assinaturas"][0];
  EXPECT_NE(signature["estado"], "invalida") << checked.output;
  EXPECT_NE(signature["mensagens"][0].get<std::string>().find("the changes are permitted (form fill"),
            std::string::npos)
      << checked.output;
  const auto validated = nlohmann::json::parse(
      run_command(std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign validate " + q(filled), 60).output, nullptr, false);
  ASSERT_TRUE(validated.is_array()) << validated;
  EXPECT_EQ(validated[0]["changes"]["verdict"], "permitted") << validated.dump(2);
  EXPECT_NE(run_command("pdfsig " + q(filled) + " 2>&1", 60).output.find("Signature is Valid."), std::string::npos);

  // With the signature taken away (by pikepdf), flattening still knows the
  // look shows "?" and refuses to make it permanent.
  const fs::path unsigned_copy = dir / "sem-assinatura.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 -c " +
                            shell_quote("import pikepdf,sys\n"
                                        "p=pikepdf.open(sys.argv[1])\n"
                                        "del p.Root['/Perms']\n"
                                        "f=p.Root.AcroForm\n"
                                        "f.Fields=[x for x in f.Fields if x.get('/FT')!='/Sig']\n"
                                        "p.pages[0].Annots=[a for a in p.pages[0].Annots if a.get('/FT')!='/Sig']\n"
                                        "p.save(sys.argv[2])") +
                            " " + q(filled) + " " + q(unsigned_copy),
                        60)
                .status,
            0);
  const motor_testing::MotorRun flat = motor_testing::run_motor("achatar", "{}", unsigned_copy, dir / "achatado.pdf");
  EXPECT_NE(flat.status, 0) << flat.output;
  EXPECT_NE(flat.output.find("it shows ? in place of"), std::string::npos) << flat.output;

  // Unsigned, the form asks viewers to draw the field again.
  const fs::path plain = dir / "simples.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(fixture) + " " + q(plain) + " unsigned", 120).status, 0);
  const fs::path plain_filled = dir / "simples-preenchido.pdf";
  const motor_testing::MotorRun p = motor_testing::run_motor("preencher-formulario", options, plain, plain_filled);
  ASSERT_EQ(p.status, 0) << p.output;
  EXPECT_NE(p.output.find("a menos que o leitor refaça a aparência do campo"), std::string::npos) << p.output;
  EXPECT_EQ(form_state(plain_filled), "True 'Zoe \\ue000' True\n");
}

}  // namespace
