// The page's own saves (notes, field values, without the worker's edits) of
// a file whose signatures restrict changes, over the real worker. A form
// with usage rights (Reader's extended features): the save goes after the
// bytes the rights' signature covers; rights that grant the change stay
// (a note made where they grant making comments and not changing them: the
// note the page drew is drawn again by the worker as still being made),
// rights that do not (a note where they grant only filling in, a field
// filled where they grant only comments) leave the file and the page says
// so at the save: the worker judges the change, as it does its own edits. A form certified
// with no change allowed: a field filled is asked about before the save;
// saved anyway, the worker's verdict on the file is that the change was not
// permitted. Each saved file is read by pikepdf and qpdf.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, pikepdf, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

// A one-page form, its text field "Nome", with usage rights whose
// signature grants argv[2] ("Form=FillIn", "Annots=Create+Modify", ...),
// its cross-references a stream where argv[3] says so. The rights'
// signature need not verify for what the page tells.
const COM_DIREITOS = `
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
saida, concede, fluxo = sys.argv[1], sys.argv[2], len(sys.argv) > 3
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
page = pdf.pages[0]
campo = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("Nome"), Rect=[50, 200, 250, 230], F=4, P=page.obj, DA=String("/Helv 12 Tf 0 g")))
page.obj.Annots = pdf.make_indirect(Array([campo]))
pdf.Root.AcroForm = Dictionary(Fields=[campo], DA=String("/Helv 12 Tf 0 g"), DR=Dictionary(Font=Dictionary(Helv=Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))))
params = Dictionary(Type=Name.TransformParams, V=Name("/2.2"))
for chave, nomes in (p.split("=") for p in concede.split(",")):
    params[Name("/" + chave)] = Array([Name("/" + n) for n in nomes.split("+")])
sig = pdf.make_indirect(Dictionary(Type=Name.Sig, Filter=Name("/Adobe.PPKLite"), SubFilter=Name("/adbe.pkcs7.detached"),
    Reference=[Dictionary(Type=Name.SigRef, TransformMethod=Name.UR3, TransformParams=params)],
    ByteRange=[0, 10, 20, 10], Contents=String(b"\\x30\\x82\\x00\\x00")))
pdf.Root.Perms = Dictionary(UR3=sig)
pdf.save(saida, object_stream_mode=pikepdf.ObjectStreamMode.generate if fluxo else pikepdf.ObjectStreamMode.disable)
`;

// The same form certified with no change allowed (DocMDP 1), signed over
// the whole file with a key made here (argv[1] is the output).
const CERTIFICADO = `
import subprocess, sys, os, tempfile
saida = sys.argv[1]
d = tempfile.mkdtemp()
j = lambda n: os.path.join(d, n)
lugar = b"<" + b"0" * 8192 + b">"; faixa = b"[0 1000000000 1000000000 1000000000]"
objs = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >> /Perms << /DocMDP 5 0 R >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 6 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Certificacao) /Rect [0 0 0 0] /F 4 /P 3 0 R /V 5 0 R >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " + faixa + b" /Contents " + lugar +
        b" /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nome) /Rect [50 200 250 230] /F 4 /P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
pdf = b"%PDF-1.7\\n"; at = []
for i, o in enumerate(objs):
    at.append(len(pdf)); pdf += b"%d 0 obj\\n" % (i + 1) + o + b"\\nendobj\\n"
x = len(pdf)
pdf += b"xref\\n0 %d\\n0000000000 65535 f \\n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \\n" % a for a in at)
pdf += b"trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n" % (len(objs) + 1, x)
b = pdf.index(lugar); e = b + len(lugar)
pdf = pdf.replace(faixa, b"[0 %010d %010d %010d]" % (b, e, len(pdf) - e), 1)
open(j("dados"), "wb").write(pdf[:b] + pdf[e:])
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", j("k.pem"), "-out", j("c.pem"), "-days", "30", "-subj", "/CN=Certificador"], check=True, capture_output=True)
subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", j("dados"), "-signer", j("c.pem"), "-inkey", j("k.pem"), "-outform", "DER", "-out", j("s.der")], check=True)
h = open(j("s.der"), "rb").read().hex().upper().encode()
assert len(h) <= 8192
pdf = pdf[:b + 1] + h + b"0" * (8192 - len(h)) + pdf[e - 1:]
open(saida, "wb").write(pdf)
`;

const RETIRADOS =
  'Os direitos de uso do formulário (os recursos estendidos do Adobe Reader) foram retirados: valem enquanto o arquivo só muda das maneiras que eles concedem (preencher, comentar ou, se concederem, incluir ou excluir campos), e esta mudança não é uma delas.';

const motivo = semFerramenta({ programas: ['qpdf', 'openssl', 'pdfsig'], modulos: ['pikepdf'] });

describe.skipIf(motivo)("the page's own saves of files whose signatures restrict changes", () => {
  let p, pasta, mensagem, salvar, abrir, fechar;

  beforeAll(async () => {
    const inicial = join(process.env.TMPDIR ?? '/tmp', `direitos-${process.pid}.pdf`);
    execFileSync(PY, ['-c', COM_DIREITOS, inicial, 'Form=FillIn']);
    ({ p, pasta, mensagem, salvar, abrir, fechar } = await editorComMotor(inicial, 'inicial.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const naoSalvo = () => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null);
  const mudar = async (mudanca) => {
    if (mudanca === 'nota') {
      await noVisor(
        p,
        'cap("annotation").forDocument(id).createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: "Nota da pagina",' +
          ' rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 })',
      );
    } else {
      await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(0);
      await noVisor(p, 'await cap("form").forDocument(id).setFormValues({ "Nome": "Maria Silva" }).toPromise()');
    }
    await expect.poll(naoSalvo, ESPERA).toBe(true);
  };
  // What pikepdf finds in a saved file: the usage rights, their signature's
  // object `n` (freed with them), the notes' texts, the field's value.
  const lido = (f, n = 0) =>
    pikepdf(
      f,
      `{'direitos': '/UR3' in pdf.Root.get('/Perms', {}), 'assinatura': ${n} > 0 and pdf.get_object((${n}, 0)) is not None, ` +
        "'notas': [str(a.get('/Contents', '')) for a in pdf.pages[0].get('/Annots', []) if a.get('/Subtype') == '/Text'], 'campo': [str(f.get('/V', '')) for f in pdf.Root.AcroForm.Fields if f.get('/T') == 'Nome'][0]}",
    );

  it('a form with usage rights keeps them where they grant the change, and loses them, told at the save, where they do not', async () => {
    const casos = [
      { concede: 'Form=FillIn', mudanca: 'campo', ficam: true },
      { concede: 'Annots=Create+Delete+Modify', mudanca: 'nota', ficam: true },
      { concede: 'Annots=Create', mudanca: 'nota', ficam: true },
      { concede: 'Form=FillIn', mudanca: 'nota', ficam: false },
      { concede: 'Annots=Create+Delete+Modify', mudanca: 'campo', ficam: false },
      { concede: 'Annots=Create+Delete+Modify', mudanca: 'campo', ficam: false, fluxo: true },
    ];
    for (const c of casos) {
      const caso = `${c.mudanca} under ${c.concede}${c.fluxo ? ', cross-reference streams' : ''}`;
      const original = join(pasta, `direitos-${c.concede.replace(/\W/g, '-')}-${c.mudanca}${c.fluxo ? '-fluxo' : ''}.pdf`);
      execFileSync(PY, ['-c', COM_DIREITOS, original, c.concede, ...(c.fluxo ? ['fluxo'] : [])]);
      await abrir(original, `direitos-${c.mudanca}.pdf`);
      await mudar(c.mudanca);
      const salvo = await salvar();
      const n = pikepdf(original, 'pdf.Root.Perms.UR3.objgen[0]');
      const antes = readFileSync(original);
      // After the bytes the rights' signature covers, untouched.
      expect(readFileSync(salvo).subarray(0, antes.length).equals(antes), caso).toBe(true);
      const qpdf = spawnSync('qpdf', ['--check', salvo], { encoding: 'utf8' });
      expect([0, 3], `${caso}: ${qpdf.stdout}${qpdf.stderr}`).toContain(qpdf.status);
      expect(lido(salvo, n), caso).toEqual({ direitos: c.ficam, assinatura: c.ficam, notas: c.mudanca === 'nota' ? ['Nota da pagina'] : [], campo: c.mudanca === 'campo' ? 'Maria Silva' : '' });
      const dito = await mensagem();
      expect(dito, caso).toBe(c.ficam ? 'PDF salvo.' : `PDF salvo.\n${RETIRADOS}`);
      expect(await naoSalvo(), caso).toBe(false);
    }
  });

  it('a field filled on a form certified with no change allowed is asked about before the save; saved anyway, the worker finds the change not permitted', async () => {
    const original = join(pasta, 'certificado.pdf');
    execFileSync(PY, ['-c', CERTIFICADO, original]);
    expect(execFileSync('pdfsig', [original], { encoding: 'utf8' })).toContain('Signature is Valid.');
    await abrir(original, 'certificado.pdf');
    await expect.poll(async () => (await p.$('[data-testid=leitor-assinatura][data-estado=desconhecida]')) !== null, ESPERA).toBe(true);
    await mudar('campo');
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForSelector('[data-testid=pergunta-salvar]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toBe('Uma mudança feita neste PDF faz uma assinatura dele deixar de valer. Salvar mesmo assim?');
    await p.click('[data-testid=pergunta-cancelar]');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(salvos);
    const salvo = salvar();
    await p.click('[data-testid=pergunta-salvar]', ESPERA);
    const f = await salvo;
    const antes = readFileSync(original);
    expect(readFileSync(f).subarray(0, antes.length).equals(antes)).toBe(true);
    expect(lido(f).campo).toBe('Maria Silva');
    const r = spawnSync(MOTOR, ['run', 'assinaturas', '--opcoes', '{}', '--saida', join(pasta, 'nada.pdf'), f], { encoding: 'utf8' });
    expect(r.status, r.stderr).toBe(0);
    const [assinatura] = JSON.parse(r.stdout).assinaturas;
    expect(assinatura.estado).toBe('invalida');
    expect(assinatura.mensagens.join(' ')).toContain('in ways it does not permit (form fill)');
    await expect.poll(async () => p.getAttribute('[data-testid=leitor-assinatura]', 'data-estado'), ESPERA).toBe('invalida');
  });
});
