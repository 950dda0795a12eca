// Importing form data in the editor page over the real engine worker: the
// person opens a form, chooses the FDF that pdftk wrote of it (values
// edited) or an XFDF, the page says what came in and keeps it as a step of
// its history, and pdftk reads the imported values in the file saved.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo =
    spawnSync('which', ['pdftk']).status !== 0
      ? 'missing pdftk'
      : !existsSync(MOTOR)
        ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
        : !existsSync(FORMULARIO)
          ? `no corpus at ${CORPUS}`
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

/** The value of each field as pdftk reads the file. */
function valoresDe(caminho) {
  const valores = {};
  let nome = null;
  for (const linha of execFileSync('pdftk', [caminho, 'dump_data_fields_utf8'], { encoding: 'utf8' }).split('\n')) {
    if (linha.startsWith('FieldName: ')) nome = linha.slice(11);
    if (linha.startsWith('FieldValue: ')) valores[nome] = linha.slice(12);
  }
  return valores;
}

describe.skipIf(motivo)('importing form data over the engine worker', () => {
  let p, erros, pasta, salvar, ferramenta, agir, desfazerAte, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, salvar, ferramenta, agir, desfazerAte, fechar } = await editorComMotor(FORMULARIO, 'formulario.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('an FDF that pdftk wrote, then an XFDF: each fills the form, is a step of the history, and pdftk reads the values saved', async () => {
    const antes = await salvar();
    expect(valoresDe(antes)).toMatchObject({ 'Text Box 1': '', 'Check Box 1': 'Off', r1: '1' });

    const fdf = join(pasta, 'dados.fdf');
    execFileSync('pdftk', [FORMULARIO, 'generate_fdf', 'output', fdf]);
    const gerado = readFileSync(fdf, 'latin1');
    const editado = gerado.replace('/T (Text Box 1)\n/V ()', '/T (Text Box 1)\n/V (Vindo do FDF)').replace('/T (Check Box 1)\n/V /Off', '/T (Check Box 1)\n/V /Yes');
    expect(editado).not.toBe(gerado);
    writeFileSync(fdf, Buffer.from(editado, 'latin1'));

    await ferramenta('importar-dados');
    // Without a file the form says so and nothing leaves the page.
    expect(await agir('importar-dados')).toBe('escolha o arquivo de dados ou o PDF dos comentários');
    await p.setInputFiles('[data-testid=campo-dados]', fdf);
    expect(await agir('importar-dados')).toBe('Importado de dados.fdf.');
    const doFdf = await salvar();
    expect(valoresDe(doFdf)).toMatchObject({ 'Text Box 1': 'Vindo do FDF', 'Check Box 1': 'Yes', r1: '1' });
    expect(spawnSync('qpdf', ['--check', doFdf]).status).toBe(0);

    const xfdf = join(pasta, 'dados.xfdf');
    writeFileSync(
      xfdf,
      '<?xml version="1.0" encoding="UTF-8"?>\n<xfdf xmlns="http://ns.adobe.com/xfdf/"><fields>' +
        '<field name="Text Box 1"><value>Agora do XFDF: ção</value></field><field name="r1"><value>2</value></field>' +
        '</fields></xfdf>\n',
    );
    await ferramenta('importar-dados');
    await p.setInputFiles('[data-testid=campo-dados]', xfdf);
    expect(await agir('importar-dados')).toBe('Importado de dados.xfdf.');
    const doXfdf = await salvar();
    expect(valoresDe(doXfdf)).toMatchObject({ 'Text Box 1': 'Agora do XFDF: ção', 'Check Box 1': 'Yes', r1: '2' });

    // Each import is one step: undone, the bytes are those before it.
    expect(await desfazerAte(doFdf)).toBe('Desfeito: Importar dados do formulário ou comentários');
    expect(await desfazerAte(antes)).toBe('Desfeito: Importar dados do formulário ou comentários');
  });

  it('a file of no kind the engine reads is refused in its words, and the document stays', async () => {
    const antes = await salvar();
    const lixo = join(pasta, 'foto.gif');
    writeFileSync(lixo, Buffer.from('GIF89a\x01\x00\x01\x00\x80\x00\x00', 'latin1'));
    await ferramenta('importar-dados');
    await p.setInputFiles('[data-testid=campo-dados]', lixo);
    expect(await agir('importar-dados')).toBe("o motor recusou a mudança: this file isn't XFDF, FDF, XML or text form data");
    const depois = await salvar();
    expect(valoresDe(depois)).toEqual(valoresDe(antes));
    expect(erros).toEqual([]);
  });
});
