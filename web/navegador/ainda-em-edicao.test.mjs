// What is still being edited when the person leaves or saves, over the real
// worker. A paragraph changed in the paragraph editor and not applied: the
// Save button, Ctrl+S, Save as, printing and the hand-over for signing each
// ask about it first, as the window's Salvar does; kept, nothing is written
// or printed and the page says so; applied, the file written (or the pages
// sent to the printer) holds the new paragraph (pdftotext, qpdf) and a
// save leaves the page saved; discarded, the file is written without it. Text typed into a comment's text box, the cursor still in it,
// on a document saved just before: the window's close and the reload ask
// about it, and the window's Salvar writes it (pikepdf). A field typed into
// after a save counts as unsaved at once; a save the shell fails to write
// (the disk full) says so and keeps it all unsaved: the window's Salvar
// answers not saved, a file that comes does not open in its place, and the
// next save writes every letter. Ctrl+Z pressed while a question is open
// waits for its turn, as Ctrl+S does, and asks again when it comes.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { pikepdf } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';
import { folha, noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const DOIS = join(CORPUS, 'pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');
const PY = '/usr/bin/python3';

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = ['qpdf', 'pdftotext'].filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import pikepdf']).status !== 0) falta.push('python3-pikepdf');
  const motivo = falta.length ? `missing ${falta.join(', ')}` : ![DOIS, MINIMO, FORMULARIO].every(existsSync) ? `no corpus at ${CORPUS}` : !existsSync(MOTOR) ? `no worker at ${MOTOR}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const palavrasDe = (caminho) => execFileSync('pdftotext', ['-f', '1', '-l', '1', caminho, '-'], { encoding: 'utf8' }).normalize('NFKC').split(/\s+/).filter(Boolean);
const limpo = (caminho) => {
  const r = spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' });
  expect(r.status, r.stdout + r.stderr).toBe(0);
};

const APLICAR = 'O parágrafo em edição tem mudanças que ainda não foram aplicadas ao PDF. Aplicar antes de continuar?';

describe.skipIf(motivo)('what is still being edited when the person saves or leaves', () => {
  let p, pasta, mensagem, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    ({ p, pasta, mensagem, ferramenta, agir, abrir, fechar } = await editorComMotor(DOIS, 'dois.pdf'));
    await responder(p, 'leitor_salvar_como', { id: 'dois-copia.pdf', nome: 'dois-copia.pdf' });
    // The program's print dialog answers page 1, and the pages sent are taken as printed.
    await responder(p, 'leitor_imprimir', { impressao: 'escolha-1', paginas: [[1, 1]] });
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const campo = '[data-testid=bloco-texto]';
  const pergunta = async () => {
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
    return p.textContent('[data-testid=pergunta-texto]');
  };
  const responderPergunta = async (escolha) => {
    await p.click(`[data-testid=pergunta-${escolha}]`);
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', { state: 'detached', ...ESPERA });
  };
  const gravacoes = async () => {
    let n = 0;
    for (const c of ['leitor_salvar', 'leitor_salvar_como', 'assinatura_preparar']) n += (await chamadasDe(p, c)).length;
    return n;
  };
  const naoSalvo = () => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null);
  let salvos = 0;
  /** The bytes of the write that follows, once it came, as a file of the test. */
  const gravado = async (antes) => {
    await expect.poll(gravacoes, ESPERA).toBe(antes + 1);
    const f = join(pasta, `gravado-${++salvos}.pdf`);
    writeFileSync(f, await ultimoCorpo(p));
    return f;
  };

  it('the Save button, Ctrl+S, Save as, printing and the hand-over for signing ask first: kept, nothing is written; applied, the file holds the paragraph; discarded, it is saved without', async () => {
    await ferramenta('editar');
    await p.fill('[data-testid=campo-pagina]', '1');
    await agir('blocos-de-texto');
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    await p.click('[data-testid=bloco-0]');
    const palavras = (await p.inputValue(campo)).split(/\s+/).filter(Boolean);
    const novo = [...palavras].reverse().join(' ');
    await p.fill(campo, novo);

    const caminhos = [
      ['the Save button', () => p.click('[data-testid=leitor-salvar]'), 'Salvar'],
      ['Ctrl+S', () => p.focus(campo).then(() => p.keyboard.press('Control+s')), 'Salvar'],
      ['Save as', () => p.click('[data-testid=leitor-salvar-como]'), 'Salvar como'],
      ['Ctrl+P', () => p.focus(campo).then(() => p.keyboard.press('Control+p')), 'Imprimir'],
      ['the hand-over for signing', () => p.click('[data-testid=leitor-enviar]'), 'Enviar para assinatura'],
    ];
    const antes = await gravacoes();
    for (const [como, fazer, rotulo] of caminhos) {
      await fazer();
      expect(await pergunta(), como).toBe(APLICAR);
      await responderPergunta('cancelar');
      await expect.poll(mensagem, ESPERA).toBe(`${rotulo}: o parágrafo continua em edição, e o documento ficou como estava.`);
      expect(await p.inputValue(campo), como).toBe(novo);
      expect(await gravacoes(), como).toBe(antes);
      expect(await chamadasDe(p, 'leitor_imprimir'), como).toEqual([]);
    }

    // Applied first, then written: the file holds the new paragraph, and nothing is left unsaved.
    await p.click('[data-testid=leitor-salvar]');
    expect(await pergunta()).toBe(APLICAR);
    await responderPergunta('fazer');
    const aplicado = await gravado(antes);
    limpo(aplicado);
    expect(palavrasDe(aplicado)).toEqual(novo.split(' ').map((w) => w.normalize('NFKC')));
    await expect.poll(naoSalvo, ESPERA).toBe(false);
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(false);

    // Changed again and discarded at Ctrl+S: written as applied before, the editor's change gone.
    await p.click('[data-testid=bloco-0]');
    await p.fill(campo, palavras.join(' '));
    await p.focus(campo);
    await p.keyboard.press('Control+s');
    expect(await pergunta()).toBe(APLICAR);
    await responderPergunta('descartar');
    const descartado = await gravado(antes + 1);
    expect(palavrasDe(descartado)).toEqual(palavrasDe(aplicado));
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(false);

    // Changed back and applied at Ctrl+P: the pages sent to the printer hold it, and the document is left unsaved.
    await p.click('[data-testid=bloco-0]');
    await p.fill(campo, palavras.join(' '));
    await p.focus(campo);
    await p.keyboard.press('Control+p');
    expect(await pergunta()).toBe(APLICAR);
    await responderPergunta('fazer');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_imprimir')).length, ESPERA).toBe(2);
    await expect.poll(mensagem, ESPERA).toBe('Enviado para a impressora: 1 página.');
    const impresso = join(pasta, 'impresso.pdf');
    writeFileSync(impresso, await ultimoCorpo(p));
    limpo(impresso);
    expect(palavrasDe(impresso)).toEqual(palavras.map((w) => w.normalize('NFKC')));
    expect(await gravacoes()).toBe(antes + 2);
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    // Undone, the document is the one saved again.
    await p.click('[data-testid=leitor-desfazer]');
    await expect.poll(naoSalvo, ESPERA).toBe(false);

    // Ctrl+Z pressed while the save's question is open waits for its turn,
    // as Ctrl+S does, and asks again: discarded there, the document steps
    // back to the one opened, which the file no longer is.
    await p.click('[data-testid=bloco-0]');
    await p.fill(campo, palavras.join(' '));
    await p.click('[data-testid=leitor-salvar]');
    expect(await pergunta()).toBe(APLICAR);
    await p.keyboard.press('Control+z');
    // The undo's question takes the dialog's place at once.
    await p.click('[data-testid=pergunta-cancelar]');
    await expect
      .poll(() => p.textContent('[data-testid=leitor-pergunta][open] [data-testid=pergunta-texto]'), ESPERA)
      .toBe('O parágrafo em edição tem mudanças que ainda não foram aplicadas ao PDF, e elas se perdem quando o documento muda. Descartar essas mudanças?');
    await responderPergunta('descartar');
    await expect.poll(mensagem, ESPERA).toMatch(/^Desfeito: /);
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    expect(await gravacoes()).toBe(antes + 2);
    // Redone, it is the one saved again (the next file opens without a question).
    await p.click('[data-testid=leitor-refazer]');
    await expect.poll(naoSalvo, ESPERA).toBe(false);
  }, 300000);
  it('another paragraph clicked, or Escape, while one holds changes not applied asks first: kept, the text stays; discarded, it closes; applied, the file holds it', async () => {
    await abrir(MINIMO, 'paragrafos.pdf');
    await ferramenta('editar');
    await p.fill('[data-testid=campo-pagina]', '1');
    await agir('blocos-de-texto');
    // The page's paragraph and, at its foot, the page number: a block away from the paragraph's text box.
    await p.waitForSelector('[data-testid=bloco-1]', ESPERA);
    const outro = p.locator('[data-testid=bloco-1]');
    const doOutro = await outro.getAttribute('title');
    await p.click('[data-testid=bloco-0]');
    const palavras = (await p.inputValue(campo)).split(/\s+/).filter(Boolean);
    const novo = [...palavras].reverse().join(' ');
    await p.fill(campo, novo);

    const caminhos = [
      ['another paragraph', () => outro.click()],
      ['Escape', () => p.press(campo, 'Escape')],
    ];
    for (const [como, fazer] of caminhos) {
      await fazer();
      expect(await pergunta(), como).toBe(APLICAR);
      await responderPergunta('cancelar');
      expect(await p.inputValue(campo), como).toBe(novo);
    }
    // Discarded at Escape: the text box closes; the other paragraph then opens at once.
    await p.press(campo, 'Escape');
    expect(await pergunta()).toBe(APLICAR);
    await responderPergunta('descartar');
    await p.waitForSelector(campo, { state: 'detached', ...ESPERA });
    await outro.click();
    expect(await p.inputValue(campo)).toBe(doOutro);
    expect(await p.$('[data-testid=leitor-pergunta][open]')).toBeNull();

    // Typed again and applied on the other's click: the document holds it, and the blocks are listed anew.
    await p.click('[data-testid=bloco-0]');
    await p.fill(campo, novo);
    await outro.click();
    expect(await pergunta()).toBe(APLICAR);
    await responderPergunta('fazer');
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    await expect.poll(() => p.getAttribute('[data-testid=bloco-0]', 'title').then((t) => t?.replace(/\s+/g, ' ').trim()).catch(() => null), ESPERA).toBe(novo);
    const antes = await gravacoes();
    await p.click('[data-testid=leitor-salvar]');
    const aplicado = await gravado(antes);
    limpo(aplicado);
    expect(palavrasDe(aplicado).slice(0, palavras.length)).toEqual(novo.split(' ').map((w) => w.normalize('NFKC')));
  }, 300000);
  it("text typed into a comment's text box, the cursor still in it, after a save: the window's close and the reload ask about it, and the window's Salvar writes it", async () => {
    await abrir(MINIMO, 'caixa.pdf');
    if (await p.$('[data-testid=ferramenta-voltar]')) await p.click('[data-testid=ferramenta-voltar]');
    const f = await folha(p);
    const editando = () => p.evaluate(() => document.querySelector('embedpdf-container').shadowRoot.activeElement?.isContentEditable === true);
    await noVisor(p, 'cap("annotation").forDocument(id).setActiveTool("freeText")');
    await p.mouse.click(f.x + 100 * f.escala, f.y + 300 * f.escala);
    await expect.poll(editando, ESPERA).toBe(true);
    await p.keyboard.press('Control+a');
    await p.keyboard.type('Escrito');
    await p.keyboard.press('Control+s');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    const textos = (arquivo) => pikepdf(arquivo, "[str(x.get('/Contents', '')) for x in pdf.pages[0].obj.get('/Annots', []) if x.Subtype == '/FreeText']");
    expect(textos(await gravado((await gravacoes()) - 1))).toEqual(['Escrito']);
    await expect.poll(naoSalvo, ESPERA).toBe(false);

    // Typing goes on in the box: nothing of it is in the document yet, and what closing or reloading would lose is asked about.
    expect(await editando()).toBe(true);
    await p.keyboard.type(' e depois');
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(true);
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const recarregar = () =>
      p.evaluate(() => {
        const e = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      });
    expect(await recarregar()).toBe(true);
    const antes = await gravacoes();
    expect(await p.evaluate(() => window.__TOLVANESK_SALVAR__())).toBe(true);
    expect(textos(await gravado(antes))).toEqual(['Escrito e depois']);
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(false);
    expect(await recarregar()).toBe(false);
  }, 300000);
  it('a field typed into after a save counts at once; a save that fails keeps it unsaved through every way out, and the next save writes it', async () => {
    await abrir(FORMULARIO, 'campos.pdf');
    const valorDe = (arquivo) => pikepdf(arquivo, "str(pdf.Root.AcroForm.Fields[0].get('/V', ''))");
    expect(pikepdf(FORMULARIO, "str(pdf.Root.AcroForm.Fields[0].T)")).toBe('Text Box 1');
    const campo = p.locator('embedpdf-container input[name="Text Box 1"]');
    await campo.click();
    await p.keyboard.type('Digitado');
    // The cursor still in the field: closing now would lose it.
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(true);
    let antes = await gravacoes();
    expect(await p.evaluate(() => window.__TOLVANESK_SALVAR__())).toBe(true);
    expect(valorDe(await gravado(antes))).toBe('Digitado');
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(false);

    await campo.click();
    await p.keyboard.press('End');
    await p.keyboard.type(' e mais');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const CHEIO = 'Não deu para salvar: No space left on device (os error 28)';
    await responder(p, 'leitor_salvar', { erro: CHEIO });
    antes = await gravacoes();
    await p.click('[data-testid=leitor-salvar]');
    await expect.poll(mensagem, ESPERA).toBe(CHEIO);
    expect(await p.$eval('[data-testid=leitor-mensagem]', (m) => m.classList.contains('tv-alerta--erro'))).toBe(true);
    expect(await naoSalvo()).toBe(true);
    expect(await p.evaluate(() => window.__TOLVANESK_SALVAR__())).toBe(false);
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(true);
    // A file that comes, Salvar chosen: the save fails and the document stays.
    await responder(p, 'leitor_pendente', { id: 'outro.pdf', nome: 'outro.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(MINIMO));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    expect(await pergunta()).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await responderPergunta('salvar');
    await expect.poll(mensagem, ESPERA).toBe(CHEIO);
    expect(await p.textContent('[data-testid=leitor-nome]')).toBe('campos.pdf');
    expect(await naoSalvo()).toBe(true);
    // Three writes asked, none made; the next one writes every letter.
    await expect.poll(gravacoes, ESPERA).toBe(antes + 3);
    await responder(p, 'leitor_salvar', null);
    await p.click('[data-testid=leitor-salvar]');
    expect(valorDe(await gravado(antes + 3))).toBe('Digitado e mais');
    await expect.poll(naoSalvo, ESPERA).toBe(false);
  }, 300000);
});
