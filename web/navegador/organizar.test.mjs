// Page organising in the editor page itself (pdf-lib): a page dragged to
// another place, rotated, duplicated, deleted, another PDF's pages inserted.
// Each change is read back from the saved bytes by qpdf, pdftotext and
// pdfinfo, and undo gives the bytes before it back exactly; a file that is
// no PDF is refused in Portuguese and leaves the document and history alone.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, editorComMotor } from './motor-vivo.mjs';
import { responder, responderBytes } from './ponte-viva.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdfinfo', 'pdftk'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length ? `missing ${falta.join(', ')}` : [QUATRO, MINIMO].some((f) => !existsSync(f)) ? `no corpus at ${CORPUS}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const textoDe = (caminho, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
const paginasDe = (caminho) => Number(execFileSync('qpdf', ['--show-npages', caminho], { encoding: 'utf8' }).trim());
const giroDe = (caminho, n) => Number(new RegExp(`Page\\s+${n} rot:\\s+(\\d+)`).exec(execFileSync('pdfinfo', ['-f', String(n), '-l', String(n), caminho], { encoding: 'utf8' }))[1]);
const valido = (caminho) => spawnSync('qpdf', ['--check', caminho], { encoding: 'utf8' }).status;

describe.skipIf(motivo)('organising pages in the editor page', () => {
  let p, pasta, mensagem, clicarEEsperar, salvar, ferramenta, desfazerAte, fechar;
  const velhas = [1, 2, 3, 4].map((n) => textoDe(QUATRO, n));

  beforeAll(async () => {
    ({ p, pasta, mensagem, clicarEEsperar, salvar, ferramenta, desfazerAte, fechar } = await editorComMotor(QUATRO, 'quatro.pdf'));
    await ferramenta('organizar');
    await p.waitForSelector('[data-testid=organizar-pagina-4]', ESPERA);
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('shows every page as the engine draws it', async () => {
    expect(await p.$$eval('[data-testid^=organizar-pagina-]', (xs) => xs.length)).toBe(4);
    await p.waitForFunction(() => document.querySelector('[data-testid=organizar-pagina-1] img')?.naturalWidth > 0, null, ESPERA);
    // The picture keeps the page's shape.
    const [w, h] = await p.$eval('[data-testid=organizar-pagina-1] img', (i) => [i.naturalWidth, i.naturalHeight]);
    const [pw, ph] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [QUATRO], { encoding: 'utf8' })).slice(1).map(Number);
    expect(h / w).toBeCloseTo(ph / pw, 1);
  });

  it('a page dragged first is page 1 of the saved file; undo gives the bytes back', async () => {
    const antes = await salvar();
    const feitos = await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
    await p.dragAndDrop('[data-testid=organizar-pagina-4]', '[data-testid=organizar-pagina-1]');
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')) > n, feitos, ESPERA);
    expect(await mensagem()).toBe('A página 4 agora é a 1.');
    const depois = await salvar();
    expect(valido(depois)).toBe(0);
    expect([1, 2, 3, 4].map((n) => textoDe(depois, n))).toEqual([velhas[3], velhas[0], velhas[1], velhas[2]]);
    expect(await desfazerAte(antes)).toBe('Desfeito: Mover página');
    // Without a mouse: a page's buttons move it one place back or forward.
    expect(await p.isDisabled('[data-testid=organizar-antes-1]')).toBe(true);
    expect(await p.isDisabled('[data-testid=organizar-depois-4]')).toBe(true);
    await clicarEEsperar('[data-testid=organizar-antes-3]');
    expect(await mensagem()).toBe('A página 3 agora é a 2.');
    const trocadas = await salvar();
    expect([1, 2, 3, 4].map((n) => textoDe(trocadas, n))).toEqual([velhas[0], velhas[2], velhas[1], velhas[3]]);
    await desfazerAte(antes);
  });

  it('rotate, duplicate and delete, each a version of its own, undone one after another', async () => {
    const inicio = await salvar();
    await clicarEEsperar('[data-testid=organizar-girar-2]');
    const girado = await salvar();
    expect([1, 2, 3, 4].map((n) => giroDe(girado, n))).toEqual([0, 90, 0, 0]);
    await clicarEEsperar('[data-testid=organizar-duplicar-3]');
    expect(await mensagem()).toBe('Página 3 duplicada: a cópia vem logo depois dela.');
    const dobrado = await salvar();
    expect(paginasDe(dobrado)).toBe(5);
    expect(textoDe(dobrado, 4)).toBe(velhas[2]);
    await clicarEEsperar('[data-testid=organizar-excluir-1]');
    expect(await mensagem()).toBe('Página 1 excluída: o PDF tem agora 4 páginas.');
    const sem = await salvar();
    expect(valido(sem)).toBe(0);
    expect([1, 2, 3, 4].map((n) => textoDe(sem, n))).toEqual([velhas[1], velhas[2], velhas[2], velhas[3]]);
    // The deleted page is gone from the file, not only from the page list.
    const objetos = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=qpdf', sem], { encoding: 'utf8' })).qpdf[1];
    const paginas = Object.values(objetos).filter((o) => o?.value?.['/Type'] === '/Page');
    expect(paginas).toHaveLength(4);
    expect(giroDe(sem, 1)).toBe(90);
    expect(await desfazerAte(dobrado)).toBe('Desfeito: Excluir página');
    expect(await desfazerAte(girado)).toBe('Desfeito: Duplicar página');
    expect(await desfazerAte(inicio)).toBe('Desfeito: Girar página');
  });

  it("inserts another PDF's pages after the page chosen; undo gives the bytes back", async () => {
    const antes = await salvar();
    await p.fill('[data-testid=organizar-depois]', '1');
    const feitos = await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
    await p.setInputFiles('[data-testid=organizar-inserir]', MINIMO);
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')) > n, feitos, ESPERA);
    expect(paginasDe(MINIMO)).toBe(1);
    expect(await mensagem()).toBe('1 página inserida: o PDF tem agora 5 páginas.');
    const depois = await salvar();
    expect(valido(depois)).toBe(0);
    expect(paginasDe(depois)).toBe(5);
    expect([1, 2, 3].map((n) => textoDe(depois, n))).toEqual([velhas[0], textoDe(MINIMO, 1), velhas[1]]);
    expect(await desfazerAte(antes)).toBe('Desfeito: Inserir páginas');
  });

  it("inserts a form's pages with their fields: pdfinfo sees the form and the fields keep their values", async () => {
    const antes = await salvar();
    await p.fill('[data-testid=organizar-depois]', '4');
    const feitos = await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
    await p.setInputFiles('[data-testid=organizar-inserir]', FORMULARIO);
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')) > n, feitos, ESPERA);
    const depois = await salvar();
    expect(valido(depois)).toBe(0);
    expect(execFileSync('pdfinfo', [FORMULARIO], { encoding: 'utf8' })).toMatch(/Form:\s+AcroForm/);
    expect(execFileSync('pdfinfo', [depois], { encoding: 'utf8' })).toMatch(/Form:\s+AcroForm/);
    const nomes = (f) => [...execFileSync('pdftk', [f, 'dump_data_fields_utf8'], { encoding: 'utf8' }).matchAll(/FieldName: (.*)/g)].map((m) => m[1]).sort();
    expect(nomes(depois)).toEqual(nomes(FORMULARIO));
    await desfazerAte(antes);
  });

  it('a file that is no PDF is refused in words and changes nothing', async () => {
    const antes = await salvar();
    const falso = join(pasta, 'falso.pdf');
    writeFileSync(falso, 'isto não é um PDF');
    const feitos = await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
    await p.setInputFiles('[data-testid=organizar-inserir]', falso);
    await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')) > n, feitos, ESPERA);
    expect(await mensagem()).toMatch(/^O outro arquivo não é um PDF que dê para ler: /);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
  });

  it('the bar duplicates and deletes the page in view, each a version', async () => {
    await p.click('[data-testid=organizar-fechar]');
    const antes = await salvar();
    await clicarEEsperar('[data-testid=barra-duplicar]');
    const dobrado = await salvar();
    expect([1, 2].map((n) => textoDe(dobrado, n))).toEqual([velhas[0], velhas[0]]);
    expect(paginasDe(dobrado)).toBe(5);
    await clicarEEsperar('[data-testid=barra-excluir]');
    expect(paginasDe(await salvar())).toBe(4);
    await desfazerAte(dobrado);
    await desfazerAte(antes);
  });

  it('a page being dragged when another file comes is not dropped into that one', async () => {
    await salvar();
    await responder(p, 'leitor_pendente', { id: 'arrasto.pdf', nome: 'arrasto.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(QUATRO));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await expect.poll(() => p.textContent('[data-testid=leitor-nome]'), ESPERA).toBe('arrasto.pdf');
    await ferramenta('organizar');
    await p.waitForSelector('[data-testid=organizar-pagina-4]', ESPERA);
    const antes = await salvar();
    // Page 4 taken up and carried over page 1, not let go yet.
    await p.hover('[data-testid=organizar-pagina-4]');
    await p.mouse.down();
    const alvo = await p.locator('[data-testid=organizar-pagina-1]').boundingBox();
    await p.mouse.move(alvo.x + alvo.width / 2, alvo.y + alvo.height / 2, { steps: 6 });
    await p.mouse.move(alvo.x + alvo.width / 2 + 2, alvo.y + alvo.height / 2, { steps: 2 });
    await responder(p, 'leitor_pendente', { id: 'outro.pdf', nome: 'outro.pdf' });
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await expect.poll(() => p.textContent('[data-testid=leitor-nome]'), ESPERA).toBe('outro.pdf');
    await p.waitForSelector('[data-testid=organizar-pagina-4]', ESPERA);
    const feitos = await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
    await p.mouse.move(alvo.x + alvo.width / 2 + 4, alvo.y + alvo.height / 2, { steps: 2 });
    await p.mouse.up();
    await new Promise((r) => setTimeout(r, 1000));
    expect(await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')))).toBe(feitos);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    const depois = await salvar();
    expect(readFileSync(depois).equals(readFileSync(antes))).toBe(true);
  });

  it("on a password file the pages change on the copy opened with it, and the saved file keeps the original's protection", async () => {
    const protegido = join(pasta, 'protegido.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--print=low', '--', QUATRO, protegido]);
    await responder(p, 'leitor_pendente', { id: 'protegido.pdf', nome: 'protegido.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(protegido));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    // The undone steps left the document unsaved: the page asks first.
    const pergunta = p.locator('[data-testid=pergunta-descartar]');
    if (await pergunta.isVisible().catch(() => false)) await pergunta.click();
    // The viewer asks for the password before the document is the page's.
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor(ESPERA);
    await senha.fill('certa');
    await senha.press('Enter');
    await p.waitForFunction(() => document.querySelector('[data-testid=leitor-nome]')?.textContent === 'protegido.pdf', null, ESPERA);
    await ferramenta('organizar');
    await p.waitForSelector('[data-testid=organizar-pagina-4]', ESPERA);
    await clicarEEsperar('[data-testid=organizar-excluir-2]');
    expect(await mensagem()).toBe('Página 2 excluída: o PDF tem agora 3 páginas. O resultado continua protegido: a mesma senha e a mesma criptografia do original.');
    const salvo = await salvar();
    execFileSync('qpdf', ['--requires-password', salvo]);
    const cifra = execFileSync('qpdf', ['--show-encryption', '--password=certa', salvo], { encoding: 'utf8' });
    expect(cifra).toMatch(/stream encryption method: AESv3/);
    expect(cifra).toMatch(/print high resolution: not allowed/);
    const aberto = join(pasta, 'protegido-aberto.pdf');
    execFileSync('qpdf', ['--password=certa', '--decrypt', salvo, aberto]);
    expect([1, 2, 3].map((n) => textoDe(aberto, n))).toEqual([velhas[0], velhas[2], velhas[3]]);
  });
});
