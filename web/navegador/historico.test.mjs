// The editor page's one history over the real engine worker, on a corpus
// form: field values survive a native operation and its undo and redo; a
// change after an undo drops the versions ahead; undoing back to what was
// saved is saved again; the undo keys belong to a text field while the
// person types in it; "Girar" turns the page itself; a new document opens
// apart and never goes over the original; a file changed on disk is asked
// about before it is written over. Each result is read from the saved bytes
// by pdftk, pdfinfo and pdftotext.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder, ultimoCorpo } from './ponte-viva.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const FORMULARIO = join(CORPUS, 'qpdf/examples/qtest/set-form-values/form-in.pdf');
const ASSINADO = join(CORPUS, 'signed/node-signpdf-signed.pdf');
// Certified with no change allowed (DocMDP 1).
const CERTIFICADO = join(CORPUS, 'signed/pyhanko-certified-with-indirect-refs-in-dir.pdf');
const PROGRAMAS = ['pdftk', 'pdfinfo', 'pdftotext', 'pdfsig', 'pdfimages', 'qpdf', 'convert'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(MOTOR) ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)` : ![FORMULARIO, ASSINADO, CERTIFICADO].every(existsSync) ? `no corpus at ${CORPUS}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const valorNoArquivo = (arquivo, campo) => {
  const m = new RegExp(`FieldName: ${campo}\\n(?:Field[A-Za-z]+: .*\\n)*?FieldValue: (.*)\\n`).exec(execFileSync('pdftk', [arquivo, 'dump_data_fields_utf8'], { encoding: 'utf8' }));
  return m ? m[1] : null;
};
const textoDe = (arquivo, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), arquivo, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
const giroDe = (arquivo, n) => Number(/rot:\s+(\d+)/.exec(execFileSync('pdfinfo', ['-f', String(n), '-l', String(n), arquivo], { encoding: 'utf8' }))?.[1]);

describe.skipIf(motivo)('the editor page history over the engine worker', () => {
  let p, mensagem, nome, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar, pasta;

  const preencher = async (valor) => {
    await expect.poll(() => noVisor(p, 'return cap("form").forDocument(id).getFormFields().length'), ESPERA).toBeGreaterThan(2);
    await noVisor(p, 'await cap("form").forDocument(id).setFormValues({ "Text Box 1": a }).toPromise()', valor);
  };
  const valorNaPagina = () => noVisor(p, 'return cap("form").forDocument(id).getFormValues()["Text Box 1"] ?? null').catch(() => null);
  const naoSalvo = () => p.$('[data-testid=leitor-nao-salvo]').then((e) => e !== null);
  const habilitado = (id) => p.$eval(`[data-testid=${id}]`, (b) => !b.disabled);

  beforeAll(async () => {
    ({ p, mensagem, nome, clicarEEsperar, salvar, ferramenta, agir, abrir, fechar, pasta } = await editorComMotor(FORMULARIO, 'formulario.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('fill a field, run a native operation, undo, redo: the value is there each time and in the saved file', async () => {
    const original = await salvar();
    await preencher('Olá, histórico');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 3 páginas.');
    await expect.poll(valorNaPagina, ESPERA).toBe('Olá, histórico');
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Inverter a ordem');
    await expect.poll(valorNaPagina, ESPERA).toBe('Olá, histórico');
    const desfeito = await salvar();
    expect(valorNoArquivo(desfeito, 'Text Box 1')).toBe('Olá, histórico');
    expect(textoDe(desfeito, 3)).toBe(textoDe(original, 3));
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await expect.poll(valorNaPagina, ESPERA).toBe('Olá, histórico');
    const refeito = await salvar();
    expect(valorNoArquivo(refeito, 'Text Box 1')).toBe('Olá, histórico');
    expect(textoDe(refeito, 1)).toBe(textoDe(original, 3));
    expect(textoDe(refeito, 3)).not.toBe(textoDe(original, 3));
  });

  it('undo, edit, redo: the edit stays and the version undone does not come back', async () => {
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await habilitado('leitor-refazer')).toBe(true);
    await preencher('Depois do desfazer');
    await expect.poll(() => habilitado('leitor-refazer'), ESPERA).toBe(false);
    await p.keyboard.press('Control+Shift+Z');
    await p.keyboard.press('Control+Y');
    const salvo = await salvar();
    expect(valorNoArquivo(salvo, 'Text Box 1')).toBe('Depois do desfazer');
    expect(await valorNaPagina()).toBe('Depois do desfazer');
    // Not inverted: page 3 is the form's own last page.
    expect(textoDe(salvo, 3)).toBe(textoDe(FORMULARIO, 3));
  });

  it('undo of a field puts its value back; undoing back to what was saved is saved again; redo after a save stays right', async () => {
    await salvar();
    expect(await naoSalvo()).toBe(false);
    await preencher('Só um momento');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    await expect.poll(valorNaPagina, ESPERA).toBe('Depois do desfazer');
    expect(await naoSalvo()).toBe(false);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await expect.poll(valorNaPagina, ESPERA).toBe('Só um momento');
    expect(await naoSalvo()).toBe(true);
    expect(valorNoArquivo(await salvar(), 'Text Box 1')).toBe('Só um momento');
    expect(await habilitado('leitor-refazer')).toBe(false);
  });

  it('Ctrl+Z in a text field undoes the typing there, not the document', async () => {
    await ferramenta('rotulos');
    const campo = '[data-testid=campo-prefixo]';
    await p.click(campo);
    await p.keyboard.type('abc');
    const antes = await mensagem();
    await p.keyboard.press('Control+z');
    expect(await p.inputValue(campo)).not.toBe('abc');
    // The document did not move: the field keeps its value and nothing was said.
    expect(await valorNaPagina()).toBe('Só um momento');
    expect(await mensagem()).toBe(antes);
    // Outside a field the keys are the document's again.
    await preencher('Outra vez');
    await p.click('[data-testid=leitor-nome]');
    await p.keyboard.press('Control+z');
    await expect.poll(valorNaPagina, ESPERA).toBe('Só um momento');
  });

  it('the search takes the keys as it opens (Ctrl+F and its icon), Enter searches, and its marks go as it closes', async () => {
    const ativo = () =>
      p.evaluate(() => {
        let a = document.activeElement;
        while (a?.shadowRoot?.activeElement) a = a.shadowRoot.activeElement;
        return !!a?.closest?.('[data-sidebar-id=search-panel]') && a.tagName === 'INPUT';
      });
    const busca = () => noVisor(p, 'return cap("search").forDocument(id).getState()');
    const palavra = textoDe(FORMULARIO, 1).split(' ').find((w) => /^[A-Za-z]{4,}$/.test(w));
    await p.click('[data-testid=leitor-nome]');
    await p.keyboard.press('Control+f');
    await expect.poll(ativo, ESPERA).toBe(true);
    await p.keyboard.type(palavra);
    await p.keyboard.press('Enter');
    await expect.poll(async () => (await busca()).total, ESPERA).toBeGreaterThan(0);
    // Still open; Ctrl+F again goes back to its field.
    await p.click('[data-testid=leitor-nome]');
    await p.keyboard.press('Control+f');
    await expect.poll(ativo, ESPERA).toBe(true);
    await p.click('[data-testid=barra-buscar]');
    await expect.poll(async () => (await busca()).active, ESPERA).toBe(false);
    expect((await busca()).results).toEqual([]);
    // The icon opens it with its field focused too.
    await p.click('[data-testid=barra-buscar]');
    await expect.poll(ativo, ESPERA).toBe(true);
    await p.click('[data-testid=barra-buscar]');
  });

  it('Girar turns the page itself: marked unsaved, saved with its rotation, undone like any change', async () => {
    const antes = await salvar();
    expect(giroDe(antes, 1)).toBe(0);
    await clicarEEsperar('[data-testid=barra-girar]');
    expect(await naoSalvo()).toBe(true);
    expect(await mensagem()).toBe('Página 1 girada.');
    const girado = await salvar();
    expect(giroDe(girado, 1)).toBe(90);
    expect(valorNoArquivo(girado, 'Text Box 1')).toBe('Só um momento');
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(giroDe(await salvar(), 1)).toBe(0);
  });

  it('a file changed on disk meanwhile is asked about: cancel keeps it, save over sends the word', async () => {
    await preencher('Por cima');
    const antes = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.evaluate(() => {
      window.__funcoes.leitor_salvar = (_corpo, opcoes) => {
        if (opcoes.headers['x-tolvanesk-sobrescrever'] === 'sim') return null;
        throw 'mudou-no-disco: o arquivo mudou no disco depois que foi aberto aqui';
      };
    });
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForSelector('[data-testid=pergunta-sobrescrever]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toContain('foi mudado por outro programa');
    expect(await p.$('[data-testid=pergunta-salvar-como]')).not.toBeNull();
    await p.click('[data-testid=pergunta-cancelar]');
    await expect.poll(mensagem, ESPERA).toBe('Nada foi salvo: o arquivo no disco ficou como o outro programa deixou.');
    expect(await naoSalvo()).toBe(true);
    await p.click('[data-testid=leitor-salvar]');
    await p.click('[data-testid=pergunta-sobrescrever]');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    const chamadas = (await chamadasDe(p, 'leitor_salvar')).slice(antes);
    expect(chamadas.map((c) => c.cabecalhos['x-tolvanesk-sobrescrever'] ?? null)).toEqual([null, null, 'sim']);
    expect(await naoSalvo()).toBe(false);
    await p.evaluate(() => delete window.__funcoes.leitor_salvar);
  });

  it('a PDF made from an image opens as a new unsaved document: Ctrl+S asks where and never writes the original', async () => {
    const png = join(pasta, 'vermelho.png');
    execFileSync('convert', ['-size', '300x200', 'xc:red', png]);
    await ferramenta('imagens-pdf');
    await p.setInputFiles('[data-testid=campo-arquivos]', png);
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    expect(await agir('criar')).toBe('PDF criado de uma imagem: 1 página. O resultado abriu como um documento novo, ainda não salvo; o original ficou como estava.');
    expect(await nome()).toBe('vermelho.pdf');
    expect(await naoSalvo()).toBe(true);
    expect(await p.$('[data-testid=leitor-salvar]')).toBeNull();
    // Nothing of the original is in the new document's history.
    expect(await habilitado('leitor-desfazer')).toBe(false);
    await responder(p, 'leitor_salvar_como', { id: 'novo', nome: 'vermelho.pdf' });
    await p.keyboard.press('Control+s');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar_como')).length, ESPERA).toBe(1);
    const [como] = await chamadasDe(p, 'leitor_salvar_como');
    // Its first save starts in the original's folder, under its own name.
    expect(como.cabecalhos).toMatchObject({ 'x-tolvanesk-nome': 'vermelho.pdf', 'x-tolvanesk-arquivo': 'formulario.pdf' });
    const criado = join(pasta, 'criado.pdf');
    writeFileSync(criado, await ultimoCorpo(p));
    expect(execFileSync('pdfimages', ['-list', criado], { encoding: 'utf8' }).trim().split('\n').slice(2)).toHaveLength(1);
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(salvos);
    await expect.poll(naoSalvo, ESPERA).toBe(false);
    // The original opens again as it was saved last.
    await abrir(FORMULARIO, 'formulario.pdf');
    expect(readFileSync(FORMULARIO).length).toBeGreaterThan(0);
  });

  const nota = (texto) =>
    noVisor(
      p,
      'cap("annotation").forDocument(id).createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: a,' +
        ' rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 })',
      texto,
    );
  const assinatura = async () => ({
    texto: (await p.textContent('[data-testid=leitor-assinatura]')).replace(/\s+/g, ' ').trim(),
    estado: await p.getAttribute('[data-testid=leitor-assinatura]', 'data-estado'),
  });

  const validade = (f) => /Signature Validation: (.*)/.exec(execFileSync('pdfsig', [f], { encoding: 'utf8' }))?.[1];

  it('a note on a validly signed file is saved after the signed bytes: pdfsig still says valid, and the signature is shown before and after', async () => {
    expect(validade(ASSINADO)).toBe('Signature is Valid.');
    await abrir(ASSINADO, 'assinado.pdf');
    // The engine's verdict: intact, its signer in no list of trusted certificates here.
    await expect.poll(async () => (await p.$('[data-testid=leitor-assinatura][data-estado=desconhecida]')) !== null, ESPERA).toBe(true);
    const antes = await assinatura();
    expect(antes.texto).toMatch(/^Assinado por signpdf em \d\d\/05\/2019, \d\d:58 · validade desconhecida$/);
    expect(await p.getAttribute('[data-testid=leitor-assinatura]', 'title')).toContain('has not been modified since this signature was applied');
    await nota('Nota no assinado');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const salvo = await salvar();
    const bytes = readFileSync(salvo);
    const original = readFileSync(ASSINADO);
    // The signed bytes first, untouched; the note after them.
    expect(bytes.length).toBeGreaterThan(original.length);
    expect(bytes.subarray(0, original.length).equals(original)).toBe(true);
    expect(validade(salvo)).toBe('Signature is Valid.');
    const qpdf = spawnSync('qpdf', ['--json', '--json-key=qpdf', salvo], { encoding: 'utf8' });
    // 0, or 3 for warnings only.
    expect([0, 3], qpdf.stderr).toContain(qpdf.status);
    expect(qpdf.stdout).toContain('Nota no assinado');
    // Shown after the save as the engine judged the bytes written.
    expect(await assinatura()).toEqual(antes);
  });

  it("a note made in the page, then an engine's comment on a signed file: both go after the signed bytes, and undoing the engine's keeps the note so", async () => {
    await abrir(ASSINADO, 'assinado.pdf');
    await expect.poll(async () => (await p.$('[data-testid=leitor-assinatura][data-estado=desconhecida]')) !== null, ESPERA).toBe(true);
    const antes = await assinatura();
    await nota('Nota da pagina');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    await ferramenta('anotar');
    await p.fill('[data-testid=campo-conteudo]', 'Nota do motor');
    // A click on the page places the engine's note.
    const ponto = await p.evaluate(() => {
      const c = [...document.querySelector('embedpdf-container').shadowRoot.querySelectorAll('img')].map((e) => e.getBoundingClientRect()).sort((a, b) => b.width * b.height - a.width * a.height)[0];
      return { x: c.left + c.width / 2, y: c.top + c.height / 2 };
    });
    const feitos = () => p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
    const n = await feitos();
    await p.mouse.click(ponto.x, ponto.y);
    await expect.poll(feitos, ESPERA).toBeGreaterThan(n);
    expect(await mensagem()).toBe('1 mudança nos comentários.');
    const original = readFileSync(ASSINADO);
    const notas = (f) => ['Nota da pagina', 'Nota do motor'].filter((t) => spawnSync('qpdf', ['--json', '--json-key=qpdf', f], { encoding: 'utf8' }).stdout.includes(`u:${t}`));
    // Saved without a question each time: nothing breaks the signature.
    const salvarSemPergunta = async () => {
      const salvo = salvar();
      const pergunta = p.waitForSelector('[data-testid=pergunta-texto]', ESPERA).then((e) => e.textContent());
      expect(await Promise.race([salvo.then(() => null), pergunta])).toBeNull();
      return salvo;
    };
    const confere = (salvo, esperadas) => {
      expect(readFileSync(salvo).subarray(0, original.length).equals(original)).toBe(true);
      expect(validade(salvo)).toBe('Signature is Valid.');
      expect(notas(salvo)).toEqual(esperadas);
    };
    confere(await salvarSemPergunta(), ['Nota da pagina', 'Nota do motor']);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Anotar');
    confere(await salvarSemPergunta(), ['Nota da pagina']);
    expect(await mensagem()).toBe('PDF salvo.');
    expect(await assinatura()).toEqual(antes);
  });

  it('a change that would break a signature is asked about: before turning a page, and before saving a note a certification forbids', async () => {
    await abrir(CERTIFICADO, 'certificado.pdf');
    await expect.poll(async () => (await p.$('[data-testid=leitor-assinatura][data-estado=desconhecida]')) !== null, ESPERA).toBe(true);
    const antes = await assinatura();
    expect(antes.texto).toContain('Lord Testerino');
    // Turning a page writes the whole file anew: asked first; cancelled, nothing moved.
    await p.click('[data-testid=barra-girar]');
    await p.waitForSelector('[data-testid=pergunta-fazer]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toContain('as assinaturas digitais dele deixam de valer');
    await clicarEEsperar('[data-testid=pergunta-cancelar]');
    expect(await naoSalvo()).toBe(false);
    expect(await habilitado('leitor-desfazer')).toBe(false);
    // A note: the certification allows no change, so the engine finds the
    // signature broken in the bytes to be written, and the save asks.
    await nota('Nota proibida');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForSelector('[data-testid=pergunta-salvar]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toContain('faz uma assinatura dele deixar de valer');
    await p.click('[data-testid=pergunta-cancelar]');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(salvos);
    expect(await assinatura()).toEqual(antes);
    // Saved anyway, at the person's word: the list says what the file holds now.
    await p.click('[data-testid=leitor-salvar]');
    await p.click('[data-testid=pergunta-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    await expect.poll(async () => (await assinatura()).estado, ESPERA).toBe('invalida');
  });

  it('steps undone in the page, then their version undone, all come back with redo', async () => {
    await abrir(FORMULARIO, 'formulario.pdf');
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 3 páginas.');
    const notas = () => noVisor(p, 'return Object.values(cap("annotation").forDocument(id).getState().byUid).map((x) => x.object.contents).filter((c) => c).sort()');
    await nota('Primeira');
    await expect.poll(notas, ESPERA).toEqual(['Primeira']);
    await nota('Segunda');
    await expect.poll(notas, ESPERA).toEqual(['Primeira', 'Segunda']);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    await expect.poll(notas, ESPERA).toEqual([]);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(await mensagem()).toBe('Desfeito: Inverter a ordem');
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(await mensagem()).toBe('Refeito: Inverter a ordem');
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await expect.poll(notas, ESPERA).toEqual(['Primeira']);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await expect.poll(notas, ESPERA).toEqual(['Primeira', 'Segunda']);
    expect(await habilitado('leitor-refazer')).toBe(false);
    const salvo = await salvar();
    expect(textoDe(salvo, 1)).toBe(textoDe(FORMULARIO, 3));
    const qpdf = spawnSync('qpdf', ['--json', '--json-key=qpdf', salvo], { encoding: 'utf8' });
    expect(qpdf.stdout).toContain('Primeira');
    expect(qpdf.stdout).toContain('Segunda');
  });

  it('letters typed into a field up to Ctrl+S, or up to a tool, are all in what is saved and in what the tool worked on', async () => {
    await abrir(FORMULARIO, 'formulario.pdf');
    await ferramenta('inverter');
    const campo = p.locator('embedpdf-container input[name="Text Box 1"]');
    await campo.click();
    await p.keyboard.type('Letras até o fim');
    const antes = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.keyboard.press('Control+s');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(antes + 1);
    const salvo = join(pasta, 'digitado.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    expect(valorNoArquivo(salvo, 'Text Box 1')).toBe('Letras até o fim');
    expect(await naoSalvo()).toBe(false);
    await campo.click();
    await p.keyboard.press('End');
    await p.keyboard.type(' e mais');
    expect(await agir('inverter')).toBe('Ordem invertida em 3 páginas.');
    expect(await valorNaPagina()).toBe('Letras até o fim e mais');
    const invertido = await salvar();
    expect(valorNoArquivo(invertido, 'Text Box 1')).toBe('Letras até o fim e mais');
    expect(textoDe(invertido, 1)).toBe(textoDe(FORMULARIO, 3));
  });

  it('a keystroke value that lands in the document long after the field went still is put right before the save reads it', async () => {
    await abrir(FORMULARIO, 'formulario.pdf');
    const campo = p.locator('embedpdf-container input[name="Text Box 1"]');
    await campo.click();
    await p.keyboard.type('Letras tardias');
    await expect.poll(valorNaPagina, ESPERA).toBe('Letras tardias');
    // Well past any quiet moment the page could wait for, a value typed
    // before the last reaches the document, as a keystroke taken out of
    // order does; the box still shows every letter.
    await p.waitForTimeout(1500);
    await noVisor(p, 'await cap("form").forDocument(id).setFormValues({ "Text Box 1": a }).toPromise()', 'Letras tar');
    expect(await campo.inputValue()).toBe('Letras tardias');
    await p.waitForTimeout(1500);
    await p.keyboard.press('Control+s');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    const salvo = join(pasta, 'tardio.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    expect(valorNoArquivo(salvo, 'Text Box 1')).toBe('Letras tardias');
    expect(await valorNaPagina()).toBe('Letras tardias');
  });

  it('a change made in the page while the save is being written leaves the document unsaved', async () => {
    await abrir(FORMULARIO, 'formulario.pdf');
    await preencher('Antes de salvar');
    await expect.poll(naoSalvo, ESPERA).toBe(true);
    // The shell takes its time to write the file.
    await responder(p, 'leitor_salvar', { atraso: 2500, valor: null });
    const antes = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=leitor-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(antes + 1);
    const salvo = join(pasta, 'durante.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    // Meanwhile the person goes on filling the form.
    await preencher('Enquanto salvava');
    await expect.poll(mensagem, ESPERA).toBe('PDF salvo.');
    await responder(p, 'leitor_salvar', null);
    expect(valorNoArquivo(salvo, 'Text Box 1')).toBe('Antes de salvar');
    expect(await naoSalvo()).toBe(true);
    expect(await p.evaluate(() => window.__TOLVANESK_NAO_SALVO__)).toBe(true);
    expect(valorNoArquivo(await salvar(), 'Text Box 1')).toBe('Enquanto salvava');
    expect(await naoSalvo()).toBe(false);
  });

  it("an operation's report notes are told to the person after its own words", async () => {
    // A copy whose last cross-reference offset points nowhere: the engine
    // rebuilds its index and says so.
    const danificado = join(pasta, 'danificado.pdf');
    const bytes = readFileSync(FORMULARIO);
    const texto = bytes.toString('latin1');
    const at = texto.lastIndexOf('startxref');
    writeFileSync(danificado, Buffer.concat([bytes.subarray(0, at), Buffer.from('startxref\n999999999\n%%EOF\n', 'latin1')]));
    await abrir(danificado, 'danificado.pdf');
    await ferramenta('inverter');
    expect((await agir('inverter')).split('\n')).toEqual([
      'Ordem invertida em 3 páginas.',
      'O arquivo estava danificado; o índice dos seus objetos foi reconstruído ao lê-lo.',
    ]);
  });
});
