// Rewriting a paragraph in the editor page over the real worker: the
// page's text blocks drawn over its picture where pdftotext finds the words,
// one paragraph clicked and rewritten in place, the saved file read back by
// pdftotext, pdffonts and qpdf, undo giving the bytes before it; what stands
// below a grown paragraph moved down by its growth (pdftotext's boxes,
// mutool's trace), or left in place when the page is told not to; the engine's
// refusals (a file that forbids copying, the invisible text layer of a scan)
// said in its own words, with no version made; a title whose subset font
// lacks letters typed into it keeps that font for the others (MuPDF's runs),
// and the options of the operation (font, size, position) reach the file.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const DOIS = join(CORPUS, 'pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf');
const PY = '/usr/bin/python3';
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdffonts', 'mutool'];
const FIXTURES_DE_DESCIDA = new URL('../../libs/tolvanesk-motor/tests/empurrar_fixtures.py', import.meta.url).pathname;

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import pikepdf']).status !== 0) falta.push('python3-pikepdf');
  if (spawnSync(PY, ['-c', 'import reportlab, fitz']).status !== 0) falta.push('python3-reportlab, python3-fitz');
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(DOIS) ? `no corpus at ${CORPUS}` : !existsSync(MOTOR) ? `no worker at ${MOTOR}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const palavrasDe = (caminho) => execFileSync('pdftotext', ['-f', '1', '-l', '1', caminho, '-'], { encoding: 'utf8' }).normalize('NFKC').split(/\s+/).filter(Boolean);
const fontesDe = (caminho) =>
  execFileSync('pdffonts', [caminho], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => l.split(/\s+/)[0]);

/** pdftotext's words of page 1 with their boxes, in points from the top left. */
function caixasDasPalavras(caminho) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', caminho, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({ caixa: m.slice(1, 5).map(Number), texto: m[5] }));
}

describe.skipIf(motivo)('rewriting a paragraph in the editor page', () => {
  let p, pasta, mensagem, nome, clicarEEsperar, salvar, ferramenta, agir, desfazerAte, abrir, fechar, quebrar;

  beforeAll(async () => {
    ({ p, pasta, mensagem, nome, clicarEEsperar, salvar, ferramenta, agir, desfazerAte, abrir, fechar, quebrar } = await editorComMotor(DOIS, 'dois.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  /** Opens the text tool and lists page 1's blocks over it. */
  async function listar() {
    await ferramenta('editar');
    await p.fill('[data-testid=campo-pagina]', '1');
    return agir('blocos-de-texto');
  }

  it('draws the blocks over the page where its words are, and rewrites one clicked paragraph', async () => {
    const antes = await salvar();
    await listar();
    await p.waitForSelector('[data-testid=editor-de-texto] img', ESPERA);
    const folha = await p.$eval('[data-testid=editar-texto-folha]', (f) => {
      const r = f.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, blocos: [...f.querySelectorAll('.tv-edt-bloco')].map((b) => ({ ...b.getBoundingClientRect().toJSON(), texto: b.title })) };
    });
    expect(folha.blocos.length).toBeGreaterThan(0);
    // Every word pdftotext finds stands inside a block drawn over it (2 px for the frame).
    const [largura, altura] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [DOIS], { encoding: 'utf8' })).slice(1).map(Number);
    const escala = folha.w / largura;
    expect(folha.h / folha.w).toBeCloseTo(altura / largura, 2);
    const palavras = caixasDasPalavras(DOIS);
    const fora = palavras.filter(({ caixa: [x0, y0, x1, y1] }) => {
      const [a, b, c, d] = [folha.x + x0 * escala, folha.y + y0 * escala, folha.x + x1 * escala, folha.y + y1 * escala];
      return !folha.blocos.some((k) => a >= k.left - 3 && b >= k.top - 3 && c <= k.right + 3 && d <= k.bottom + 3);
    });
    expect(fora.map((w) => w.texto)).toEqual([]);

    // The paragraph holding the first word: clicked, its text in place, every word turned around.
    const velhas = palavrasDe(DOIS);
    const alvo = folha.blocos.findIndex((k) => k.texto.normalize('NFKC').startsWith(velhas[0]));
    expect(alvo).toBeGreaterThanOrEqual(0);
    await p.click(`[data-testid=bloco-${alvo}]`);
    const dado = await p.inputValue('[data-testid=bloco-texto]');
    expect(dado.replace(/\s+/g, '')).toBe(velhas.join(''));
    const novo = dado
      .split(/(\s+)/)
      .map((w) => [...w].reverse().join(''))
      .join('');
    await p.fill('[data-testid=bloco-texto]', novo);
    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    // Listed again from the new version: the block holds the new text.
    const tituloDoAlvo = async () => ((await p.getAttribute(`[data-testid=bloco-${alvo}]`, 'title').catch(() => null)) ?? '').replace(/\s+/g, ' ').trim();
    await expect.poll(tituloDoAlvo, ESPERA).toBe(novo.replace(/\s+/g, ' ').trim());

    const depois = await salvar();
    expect(spawnSync('qpdf', ['--check', depois]).status).toBe(0);
    const lidas = palavrasDe(depois);
    const novas = novo.split(/\s+/).filter(Boolean);
    expect(lidas).toEqual(novas);
    const soVelhas = velhas.filter((w) => !novas.includes(w));
    expect(soVelhas.length).toBeGreaterThan(20);
    expect(lidas.filter((w) => soVelhas.includes(w))).toEqual([]);
    // The paragraph keeps its own font: no other enters the file.
    expect(fontesDe(depois).map((f) => f.replace(/^[A-Z]{6}\+/, ''))).toEqual(fontesDe(DOIS).map((f) => f.replace(/^[A-Z]{6}\+/, '')));

    expect(await desfazerAte(antes)).toBe('Desfeito: Editar texto');
    await expect.poll(tituloDoAlvo, ESPERA).toBe(dado.replace(/\s+/g, ' ').trim());
    await p.click('[data-testid=editar-texto-fechar]');
    // The view closes on the page's next change detection, not within the click.
    await p.waitForSelector('[data-testid=editor-de-texto]', { state: 'detached', ...ESPERA });
  });

  it('asks before anything drops a paragraph changed and not applied, keeps it while told so, and applies it when told so', async () => {
    await abrir(DOIS, 'dois.pdf');
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    const campo = '[data-testid=bloco-texto]';
    // A first rewrite, so that there is something to undo; the words are the paragraph's own, whose font has their letters.
    await p.click('[data-testid=bloco-0]');
    const palavras = (await p.inputValue(campo)).split(/\s+/).filter(Boolean);
    const primeira = [...palavras].reverse().join(' ');
    await p.fill(campo, primeira);
    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    await expect.poll(() => p.getAttribute('[data-testid=bloco-0]', 'title').then((t) => t?.replace(/\s+/g, ' ').trim()).catch(() => null), ESPERA).toBe(primeira);
    await p.click('[data-testid=bloco-0]');
    const novo = palavras.slice(1).join(' ');
    await p.fill(campo, novo);
    // The window's close asks about it as about any unsaved change.
    await expect.poll(() => p.evaluate(() => window.__TOLVANESK_NAO_SALVO__), ESPERA).toBe(true);

    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    const chegaArquivo = async () => {
      await responder(p, 'leitor_pendente', { id: 'outro.pdf', nome: 'outro.pdf' });
      await responderBytes(p, 'leitor_ler', readFileSync(DOIS));
      await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    };
    const pergunta = async () => {
      await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
      return p.textContent('[data-testid=pergunta-texto]');
    };
    const APLICAR = 'O parágrafo em edição tem mudanças que ainda não foram aplicadas ao PDF. Aplicar antes de continuar?';
    const DESCARTAR = 'O parágrafo em edição tem mudanças que ainda não foram aplicadas ao PDF, e elas se perdem quando o documento muda. Descartar essas mudanças?';
    const caminhos = [
      ['a file that comes', chegaArquivo, APLICAR],
      ['the close button', () => p.click('[data-testid=editar-texto-fechar]'), APLICAR],
      ['another tool', () => p.click('[data-testid=ferramenta-voltar]'), APLICAR],
      ["the window's Salvar", () => p.evaluate(() => void (window.__salvouAoFechar = window.__TOLVANESK_SALVAR__())), APLICAR],
      ['the undo button', () => p.click('[data-testid=leitor-desfazer]'), DESCARTAR],
    ];
    // The words each question has as it opens: its own, drawn before it opens, never the last one's.
    await p.evaluate(() => {
      const d = document.querySelector('[data-testid=leitor-pergunta]');
      window.__aoAbrir = [];
      new MutationObserver(() => d.open && window.__aoAbrir.push(d.querySelector('[data-testid=pergunta-texto]')?.textContent ?? null)).observe(d, { attributes: true, attributeFilter: ['open'] });
    });
    for (const [como, fazer, texto] of caminhos) {
      const abertas = await p.evaluate(() => window.__aoAbrir.length);
      await fazer();
      expect(await pergunta(), como).toBe(texto);
      expect(await p.evaluate((n) => window.__aoAbrir.slice(n), abertas), como).toEqual([texto]);
      await p.click('[data-testid=pergunta-cancelar]');
      await p.waitForSelector('[data-testid=leitor-pergunta][open]', { state: 'detached', ...ESPERA });
      expect(await p.inputValue(campo), como).toBe(novo);
      expect(await nome(), como).toBe('dois.pdf');
    }
    expect(await p.evaluate(() => window.__salvouAoFechar)).toBe(false);
    expect(await mensagem()).toBe('Desfazer: o parágrafo continua em edição, e o documento ficou como estava.');
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(salvos);

    // Applied when the file comes, then saved as the unsaved changes' question offers: the file holds the new paragraph.
    await chegaArquivo();
    expect(await pergunta()).toBe(APLICAR);
    await p.click('[data-testid=pergunta-fazer]');
    await expect.poll(pergunta, ESPERA).toBe('Há mudanças não salvas neste PDF. Salvar antes de continuar?');
    await p.click('[data-testid=pergunta-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    const gravado = join(pasta, 'paragrafo-aplicado.pdf');
    writeFileSync(gravado, await ultimoCorpo(p));
    await expect.poll(nome, ESPERA).toBe('outro.pdf');
    expect(palavrasDe(gravado)).toEqual(palavras.slice(1).map((w) => w.normalize('NFKC')));
    expect(await p.$('[data-testid=editor-de-texto]')).toBeNull();
  }, 300000);

  it('takes no letters into a paragraph while its rewrite runs, so that none goes unsaid when it ends', async () => {
    await abrir(DOIS, 'dois.pdf');
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    await p.click('[data-testid=bloco-0]');
    const campo = '[data-testid=bloco-texto]';
    const palavras = (await p.inputValue(campo)).split(/\s+/).filter(Boolean);
    const enviado = [...palavras].reverse().join(' ');
    await p.fill(campo, enviado);
    // The engine's answer is held while the person goes on typing.
    await p.evaluate(() => void (window.__segurar = new Promise((ok) => (window.__soltar = ok))));
    await p.click('[data-testid=bloco-aplicar]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    await p.focus(campo);
    await p.keyboard.press('Control+End');
    await p.keyboard.type(' depois');
    expect(await p.inputValue(campo)).toBe(enviado);
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    expect(palavrasDe(await salvar())).toEqual(enviado.split(' ').map((w) => w.normalize('NFKC')));
    await p.click('[data-testid=editar-texto-fechar]');
    await p.waitForSelector('[data-testid=editor-de-texto]', { state: 'detached', ...ESPERA });
  });

  it('Ctrl+Z while typing in a paragraph undoes the letters typed, not the document', async () => {
    await abrir(DOIS, 'dois.pdf');
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    await p.click('[data-testid=bloco-0]');
    const campo = '[data-testid=bloco-texto]';
    const dado = await p.inputValue(campo);
    await p.click(campo);
    await p.keyboard.press('Control+End');
    await p.keyboard.type('xyz');
    expect(await p.inputValue(campo)).toBe(dado + 'xyz');
    const antes = await mensagem();
    const podia = await p.isEnabled('[data-testid=leitor-desfazer]');
    await p.keyboard.press('Control+z');
    await expect.poll(() => p.inputValue(campo), ESPERA).not.toBe(dado + 'xyz');
    expect((await p.inputValue(campo)).startsWith(dado)).toBe(true);
    // The document did not move: the same words, nothing undone.
    expect(await mensagem()).toBe(antes);
    expect(await p.isEnabled('[data-testid=leitor-desfazer]')).toBe(podia);
    await p.click('[data-testid=bloco-cancelar]');
    await p.click('[data-testid=editar-texto-fechar]');
  });

  it('moves what stands below a paragraph that grows, unless told not to', async () => {
    // A Helvetica paragraph with a filled rectangle, a text line and an image right below it.
    const plana = join(pasta, 'empurrar.pdf');
    execFileSync(PY, [FIXTURES_DE_DESCIDA, plana, 'plain']);
    await abrir(plana, 'empurrar.pdf');
    const antes = await salvar();
    const topoDeBelow = (caminho) => caixasDasPalavras(caminho).find((w) => w.texto === 'Below').caixa[1];
    // Three lines more: the engine keeps a paragraph's width, so the lines are the user's own.
    const longo = 'Short paragraph here.\nA second line\nA third line\nA fourth line';
    const lido = `${longo.replace(/\n/g, ' ')} Below text line.`;
    const titulo = () => p.getAttribute('[data-testid=bloco-0]', 'title').catch(() => null);
    const reescrever = async (empurrar) => {
      await expect.poll(titulo, ESPERA).toBe('Short paragraph here.');
      await p.click('[data-testid=bloco-0]');
      await p.setChecked('[data-testid=bloco-empurrar]', empurrar);
      await p.fill('[data-testid=bloco-texto]', longo);
      await p.click('[data-testid=bloco-aplicar]');
    };

    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    await p.click('[data-testid=bloco-0]');
    expect(await p.isChecked('[data-testid=bloco-empurrar]')).toBe(true);
    await p.click('[data-testid=bloco-cancelar]');
    await reescrever(true);
    await expect.poll(mensagem, ESPERA).toMatch(/^Parágrafo reescrito na fonte dele\. O que estava abaixo desceu para dar lugar a ele \(3 itens\)\.$/);
    const descido = await salvar();
    expect(spawnSync('qpdf', ['--check', descido]).status).toBe(0);
    expect(palavrasDe(descido).join(' ')).toBe(lido);
    // The text below moved down by the paragraph's growth: more than two 12 pt lines.
    const g = topoDeBelow(descido) - topoDeBelow(plana);
    expect(g).toBeGreaterThan(24);
    // mutool's trace: the image's placement and the rectangle's bottom moved by the same amount.
    const traco = execFileSync('mutool', ['trace', descido], { encoding: 'utf8' });
    const imagem = /<fill_image[^>]*transform="100 0 -?0 50 72 ([-\d.]+)"/.exec(traco);
    expect(Number(imagem?.[1])).toBeCloseTo(792 - 570 - 50 + g, 0);
    expect([...traco.matchAll(/<(?:moveto|lineto) x="[-\d.]+" y="([-\d.]+)"/g)].some((m) => Math.abs(Number(m[1]) - (650 - g)) < 0.5)).toBe(true);

    expect(await desfazerAte(antes)).toBe('Desfeito: Editar texto');
    await reescrever(false);
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    const parado = await salvar();
    expect(palavrasDe(parado).join(' ')).toBe(lido);
    expect(topoDeBelow(parado)).toBeCloseTo(topoDeBelow(plana), 2);
    await p.click('[data-testid=editar-texto-fechar]');
    await p.waitForSelector('[data-testid=editor-de-texto]', { state: 'detached', ...ESPERA });
    // Two rewrites, an undo and four saves, each a run of the worker.
  }, 300000);

  it("keeps the paragraph's font for the letters a subset lacks, and offers the operation's options", async () => {
    // A bold serif title and a line, their font a subset of DejaVu Serif Bold holding only the letters they show.
    const titulo = join(pasta, 'titulo.pdf');
    const script = [
      'import sys',
      'from reportlab.pdfgen import canvas',
      'from reportlab.pdfbase import pdfmetrics',
      'from reportlab.pdfbase.ttfonts import TTFont',
      "pdfmetrics.registerFont(TTFont('SerifBold', '/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf'))",
      'c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))',
      "c.setFont('SerifBold', 24)",
      "c.drawString(72, 700, 'Estrategia de Marketing')",
      "c.setFont('SerifBold', 12)",
      "c.drawString(72, 600, 'Outra linha do documento')",
      'c.save()',
    ].join('\n');
    execFileSync(PY, ['-c', script, titulo]);
    await abrir(titulo, 'titulo.pdf');
    const antes = await salvar();
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    await p.click('[data-testid=bloco-0]');
    // The swatch and the options start at the paragraph's own look: black, 24 pt, its own font and alignment.
    expect(await p.inputValue('[data-testid=bloco-cor-valor]')).toBe('#000000');
    expect(await p.inputValue('[data-testid=bloco-cor-paragrafo]')).toBe('#000000');
    await p.click('[data-testid=bloco-opcoes] summary');
    expect(await p.inputValue('[data-testid=bloco-tamanho]')).toBe('24');
    expect(await p.inputValue('[data-testid=bloco-fonte]')).toBe('manter');
    expect(await p.inputValue('[data-testid=bloco-alinhamento]')).toBe('');
    const escolhas = await p.$$eval('[data-testid=bloco-fonte] option', (os) => os.map((o) => o.value));
    // The paragraph's own font, the document's subset by its resource, the completion, the standard fonts.
    expect(escolhas[0]).toBe('manter');
    expect(escolhas.filter((v) => v.startsWith('recurso:'))).toHaveLength(1);
    expect(escolhas.slice(-4)).toEqual(['refeita', 'padrao:helvetica', 'padrao:times', 'padrao:courier']);

    const novo = 'Estratégia de ação';
    await p.fill('[data-testid=bloco-texto]', novo);
    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito, mas a fonte dele não tem todas as letras. Sem desenho na fonte: ãçé.');
    const reescrito = await salvar();
    expect(spawnSync('qpdf', ['--check', reescrito]).status).toBe(0);
    expect(palavrasDe(reescrito).slice(0, 3)).toEqual(['Estratégia', 'de', 'ação']);
    // MuPDF's runs of the title: only é, ç and ã left the subset's face.
    const corridas = (caminho) =>
      execFileSync(PY, ['-c', "import sys, fitz\nd = fitz.open(sys.argv[1])\nfor s in d[0].get_text('dict')['blocks'][0]['lines'][0]['spans']: print(s['font'] + '\\t' + s['text'])", caminho], {
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'ignore'],
      })
        .trim()
        .split('\n')
        .map((l) => l.split('\t'));
    const doTitulo = corridas(reescrito);
    expect(doTitulo.map(([, t]) => t).join('')).toBe(novo);
    for (const [fonte, texto] of doTitulo) expect(fonte === 'DejaVuSerif-Bold' || /^[éçã]+$/.test(texto), `${fonte}: ${texto}`).toBe(true);
    expect(doTitulo.filter(([fonte]) => fonte === 'DejaVuSerif-Bold').map(([, t]) => t).join('')).toBe('Estratgia de ao');

    const tituloDe = (i) => p.getAttribute(`[data-testid=bloco-${i}]`, 'title').catch(() => null);
    await expect.poll(() => tituloDe(0), ESPERA).toBe(novo);

    // The title completed with the typeface that fonte-do-documento rebuilds from the page.
    expect(await desfazerAte(antes)).toBe('Desfeito: Editar texto');
    await expect.poll(() => tituloDe(0), ESPERA).toBe('Estrategia de Marketing');
    await p.click('[data-testid=bloco-0]');
    await p.click('[data-testid=bloco-opcoes] summary');
    await p.selectOption('[data-testid=bloco-fonte]', 'refeita');
    await p.fill('[data-testid=bloco-texto]', 'Estratégia de Marketing');
    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toMatch(/^Parágrafo reescrito: a fonte dele ganhou as letras que faltavam\./);
    const completado = await salvar();
    expect(palavrasDe(completado).slice(0, 3)).toEqual(['Estratégia', 'de', 'Marketing']);
    // The word with the missing letter comes whole from the face rebuilt from the page's glyphs; the others keep the subset.
    expect(corridas(completado)).toEqual([
      [expect.stringMatching(/^Documento/), 'Estratégia'],
      ['DejaVuSerif-Bold', ' de Marketing'],
    ]);

    // The line below, moved right and set in 18 pt Times with the options.
    await p.click('[data-testid=bloco-1]');
    await p.click('[data-testid=bloco-opcoes] summary');
    await p.selectOption('[data-testid=bloco-fonte]', 'padrao:times');
    await p.fill('[data-testid=bloco-tamanho]', '18');
    await p.dispatchEvent('[data-testid=bloco-tamanho]', 'change');
    await p.fill('[data-testid=bloco-dx]', '20');
    await p.dispatchEvent('[data-testid=bloco-dx]', 'change');
    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toMatch(/^Parágrafo reescrito/);
    const movido = await salvar();
    const linha = caixasDasPalavras(movido).find((w) => w.texto === 'Outra');
    expect(linha.caixa[0]).toBeCloseTo(92, 0);
    expect(linha.caixa[3] - linha.caixa[1]).toBeGreaterThan(14);
    expect(fontesDe(movido).map((f) => f.replace(/^[A-Z]{6}\+/, ''))).toContain('Times-Bold');

    await p.click('[data-testid=editar-texto-fechar]');
    await p.waitForSelector('[data-testid=editor-de-texto]', { state: 'detached', ...ESPERA });
  }, 300000);

  it("says the engine's refusal of a file that forbids copying, and lists nothing", async () => {
    const fechado = join(pasta, 'fechado.pdf');
    execFileSync('qpdf', ['--encrypt', '', 'dono', '256', '--extract=n', '--', DOIS, fechado]);
    await abrir(fechado, 'fechado.pdf');
    expect(await listar()).toBe('as permissões do PDF não deixam copiar o texto e as imagens');
    expect(await p.$('[data-testid=editor-de-texto]')).toBeNull();
  });

  it("says the engine's refusal to rewrite a scan's invisible text layer, and makes no version", async () => {
    const camada = join(pasta, 'camada.pdf');
    const script = [
      'import pikepdf, sys',
      'pdf = pikepdf.new()',
      'fonte = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))',
      "texto = b'BT /F1 14 Tf 3 Tr 72 700 Td (Texto lido de uma folha escaneada) Tj ET'",
      'pdf.add_blank_page(page_size=(612, 792))',
      'pg = pdf.pages[0]',
      'pg.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte))',
      'pg.Contents = pdf.make_stream(texto)',
      'pdf.save(sys.argv[1])',
    ].join('\n');
    execFileSync(PY, ['-c', script, camada]);
    const bytes = readFileSync(camada);
    await abrir(camada, 'camada.pdf');
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    expect(await p.getAttribute('[data-testid=bloco-0]', 'aria-label')).toBe('Parágrafo 1, camada de texto de um OCR: Texto lido de uma folha escaneada');
    await p.click('[data-testid=bloco-0]');
    await p.fill('[data-testid=bloco-texto]', 'Outro texto');
    await clicarEEsperar('[data-testid=bloco-aplicar]');
    expect(await mensagem()).toBe('esse texto é a camada de um OCR: use o editar escaneado');
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    // The paragraph refused stays changed in the editor: the save asks about it, and, discarded, writes the file as opened.
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=leitor-salvar]');
    await p.waitForSelector('[data-testid=leitor-pergunta][open]', ESPERA);
    expect(await p.textContent('[data-testid=pergunta-texto]')).toBe('O parágrafo em edição tem mudanças que ainda não foram aplicadas ao PDF. Aplicar antes de continuar?');
    await p.click('[data-testid=pergunta-descartar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    expect((await ultimoCorpo(p)).equals(bytes)).toBe(true);
  });

  it('a worker that crashes while it rewrites a paragraph says so and keeps the typed text and the document; the same text applies after', async () => {
    await abrir(DOIS, 'dois.pdf');
    const antes = await salvar();
    await listar();
    await p.waitForSelector('[data-testid=bloco-0]', ESPERA);
    const campo = '[data-testid=bloco-texto]';
    await p.click('[data-testid=bloco-0]');
    const digitado = (await p.inputValue(campo)).split(/\s+/).filter(Boolean).reverse().join(' ');
    await p.fill(campo, digitado);
    await quebrar(true);
    try {
      await p.click('[data-testid=bloco-aplicar]');
      await expect.poll(() => p.$eval('[data-testid=leitor-mensagem]', (m) => m.classList.contains('tv-alerta--erro')).catch(() => false), ESPERA).toBe(true);
    } finally {
      await quebrar(false);
    }
    expect(await mensagem()).not.toBe('Parágrafo reescrito na fonte dele.');
    expect(await p.inputValue(campo)).toBe(digitado);
    // The text kept is the one applied next, and only that one rewrite is in the document.
    await p.click('[data-testid=bloco-aplicar]');
    await expect.poll(mensagem, ESPERA).toBe('Parágrafo reescrito na fonte dele.');
    await p.click('[data-testid=editar-texto-fechar]');
    await p.waitForSelector('[data-testid=editor-de-texto]', { state: 'detached', ...ESPERA });
    expect(palavrasDe(await salvar()).join(' ')).toContain(digitado.split(' ').slice(0, 3).join(' '));
    expect(await desfazerAte(antes)).toBe('Desfeito: Editar texto');
  });
});
