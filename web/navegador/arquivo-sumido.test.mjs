// A save over a file that is gone since it was opened here (deleted or
// moved, its folder with it), over the real worker, the shell's answers as
// the real one words them: the page asks whether to write it there again
// (not whether to write over another program's changes); cancelled, nothing
// is written and the document stays unsaved; a write the shell then refuses
// (the folder gone too) says so and keeps the document unsaved; written
// there again, the file holds the value the page showed (pikepdf).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { pikepdf, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, ultimoCorpo } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');

const motivo = semFerramenta({ modulos: ['pikepdf'], arquivos: [[FORMULARIO, `no corpus at ${CORPUS}`], [MOTOR, `no worker at ${MOTOR}`]] });

describe.skipIf(motivo)('a save over a file gone since it was opened', () => {
  let p, pasta, mensagem, fechar;

  beforeAll(async () => {
    ({ p, pasta, mensagem, fechar } = await editorComMotor(FORMULARIO, 'formulario.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const naoSalvo = () => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null);
  const perguntado = async () => {
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForSelector('[data-testid=pergunta-sobrescrever]', ESPERA);
    return p.textContent('[data-testid=pergunta-texto]');
  };

  it('asks to write it there again; cancelled or refused, the document stays unsaved; written, the file holds the value', async () => {
    await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(2);
    await noVisor(p, 'await cap("form").forDocument(id).setFormValues({ "Text Box 1": "Ainda aqui" }).toPromise()');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    // The shell finds the file gone; asked again to write it there, its folder is gone too.
    await p.evaluate(() => {
      window.__pastaSumiu = true;
      window.__funcoes.leitor_salvar = (_corpo, opcoes) => {
        if (opcoes.headers['x-tolvanesk-sobrescrever'] !== 'sim') throw 'sumiu-do-disco: o arquivo não está mais no disco desde que foi aberto aqui';
        if (window.__pastaSumiu) throw 'Não deu para salvar: o arquivo ou a pasta não existe';
        return null;
      };
    });
    const antes = (await chamadasDe(p, 'leitor_salvar')).length;
    expect(await perguntado()).toBe('O arquivo “formulario.pdf” não está mais onde foi aberto: foi apagado ou movido depois que foi aberto aqui. Salvar de novo nesse lugar?');
    expect(await p.textContent('[data-testid=pergunta-sobrescrever]')).toBe('Salvar nesse lugar');
    expect(await p.$('[data-testid=pergunta-salvar-como]')).not.toBeNull();
    await p.click('[data-testid=pergunta-cancelar]');
    await expect.poll(mensagem, ESPERA).toBe('Nada foi salvo: as mudanças continuam só aqui.');
    expect(await naoSalvo()).toBe(true);

    await perguntado();
    await p.click('[data-testid=pergunta-sobrescrever]');
    await expect.poll(mensagem, ESPERA).toBe('Não deu para salvar: o arquivo ou a pasta não existe');
    expect(await naoSalvo()).toBe(true);

    await p.evaluate(() => (window.__pastaSumiu = false));
    await perguntado();
    await p.click('[data-testid=pergunta-sobrescrever]');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    expect(await naoSalvo()).toBe(false);
    const chamadas = (await chamadasDe(p, 'leitor_salvar')).slice(antes);
    expect(chamadas.map((c) => c.cabecalhos['x-tolvanesk-sobrescrever'] ?? null)).toEqual([null, null, 'sim', null, 'sim']);
    const salvo = join(pasta, 'de-novo.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    expect(pikepdf(salvo, "[str(f.get('/V', '')) for f in pdf.Root.AcroForm.Fields if f.get('/T') == 'Text Box 1']")).toEqual(['Ainda aqui']);
    await p.evaluate(() => delete window.__funcoes.leitor_salvar);
  });
});
