// The editor's tools panel over the real engine worker: a fake shell whose
// motor_executar runs build/bin/tolvanesk-motor on the request the page
// sends, on corpus files. Each operation this build has runs from its form,
// the saved bytes show its effect to an outside tool, and undo gives the
// bytes back exactly; a refusal leaves the document and its history alone;
// cancel drops the answer. One page load serves every test.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { chamadasDe, responder, responderBytes, ultimoCorpo } from './ponte-viva.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const QUATRO = join(CORPUS, 'pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf');
const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');
// Certified with no change allowed (DocMDP 1).
const CERTIFICADO = join(CORPUS, 'signed/pyhanko-certified-with-indirect-refs-in-dir.pdf');
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdfinfo', 'pdfimages', 'convert'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length
    ? `missing ${falta.join(', ')}`
    : !existsSync(MOTOR)
      ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
      : [QUATRO, MINIMO, CERTIFICADO].some((f) => !existsSync(f))
        ? `no corpus at ${CORPUS}`
        : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const textoDe = (caminho, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
const paginasDe = (caminho) => Number(execFileSync('qpdf', ['--show-npages', caminho], { encoding: 'utf8' }).trim());

describe.skipIf(motivo)('the editor tools over the engine worker', () => {
  let p;
  let erros;
  let pasta;
  let mensagem, nome, clicarEEsperar, salvar, salvarComo, ferramenta, agir, desfazerAte, abrir, fechar;

  beforeAll(async () => {
    ({ p, erros, pasta, mensagem, nome, clicarEEsperar, salvar, salvarComo, ferramenta, agir, desfazerAte, abrir, fechar } = await editorComMotor(QUATRO, 'quatro.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  const NOVO = 'O resultado abriu como um documento novo, ainda não salvo; o original ficou como estava.';
  /** A new document's first save, through Save As; the original opens again after it. */
  async function salvarONovo(nomeDoNovo) {
    const f = await salvarComo(nomeDoNovo);
    await abrir(QUATRO, 'quatro.pdf');
    return f;
  }

  it('lists every tool by group; one this build lacks says so in the shell words, an engine refusal in the engine words', async () => {
    const rotulos = await p.$$eval('[data-testid^=ferramenta-]', (bs) => bs.map((b) => b.textContent.trim()));
    for (const r of ['Exportar PDF', "Cabeçalho, rodapé e marca d'água", 'Remover informação oculta', 'Auditar tarjas', 'Digitalizar e OCR', 'Proteger com senha', 'Exportar para Markdown']) {
      expect(rotulos).toContain(r);
    }
    await ferramenta('comparar');
    expect(await p.textContent('[data-testid=ferramenta-indisponivel]')).toBe('Comparar versões: não está disponível nesta versão');
    await ferramenta('ocultar');
    await p.fill('[data-testid=campo-termos]', 'xyzzy-ausente');
    for (const padrao of ['cpf', 'cnpj', 'email', 'telefone']) await p.uncheck(`[data-testid=campo-padrao-${padrao}]`);
    const antes = await salvar();
    expect(await agir('tarjar')).toBe('nada para tarjar: nenhuma ocorrência, página ou área');
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
  });

  it('inverter: the first page is the old last one; undo gives the bytes back', async () => {
    const antes = await salvar();
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 4 páginas.');
    const depois = await salvar();
    expect(textoDe(depois, 1)).toBe(textoDe(antes, 4));
    expect(await desfazerAte(antes)).toBe('Desfeito: Inverter a ordem');
  });

  it('juntar: two files in the chosen order make a new one with the pages of both', async () => {
    await salvar();
    await ferramenta('combinar');
    await p.setInputFiles('[data-testid=campo-arquivos]', MINIMO);
    await p.click('[data-testid=descer-0]');
    expect(await agir('juntar')).toBe(`2 arquivos juntados: o PDF tem agora 5 páginas. ${NOVO}`);
    expect(await nome()).toBe('minimal-document (combinado).pdf');
    const depois = await salvarONovo('juntado.pdf');
    expect(paginasDe(depois)).toBe(paginasDe(QUATRO) + paginasDe(MINIMO));
    expect(textoDe(depois, 1)).toBe(textoDe(MINIMO, 1));
    expect(textoDe(depois, 2)).toBe(textoDe(QUATRO, 1));
  });

  it('substituir: page 2 becomes the other file page 1', async () => {
    const antes = await salvar();
    await ferramenta('substituir');
    await p.setInputFiles('[data-testid=campo-outro]', MINIMO);
    await p.fill('[data-testid=campo-paginas]', '2');
    expect(await agir('substituir')).toBe('1 página trocada.');
    const depois = await salvar();
    expect(paginasDe(depois)).toBe(4);
    expect(textoDe(depois, 2)).toBe(textoDe(MINIMO, 1));
    expect(textoDe(depois, 3)).toBe(textoDe(QUATRO, 3));
    await desfazerAte(antes);
  });

  it('rotulos: qpdf reads the page labels', async () => {
    const antes = await salvar();
    await ferramenta('rotulos');
    await p.fill('[data-testid=campo-de]', '2');
    await p.selectOption('[data-testid=campo-estilo]', 'i');
    await p.fill('[data-testid=campo-prefixo]', 'p-');
    expect(await agir('rotulos')).toBe('Rótulos de página postos da página 2 à 4.');
    const depois = await salvar();
    const labels = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=pagelabels', depois], { encoding: 'utf8' })).pagelabels;
    const daSegunda = labels.find((l) => l.index === 1);
    expect(daSegunda?.label).toMatchObject({ '/S': '/r', '/P': 'u:p-' });
    await desfazerAte(antes);
  });

  it('caixa: pdfinfo shows the crop box inside the media box by the margins', async () => {
    const antes = await salvar();
    await ferramenta('cortar');
    for (const [k, v] of [['esquerda', '10'], ['baixo', '20'], ['direita', '30'], ['cima', '40']]) await p.fill(`[data-testid=campo-${k}]`, v);
    await p.fill('[data-testid=campo-paginas]', '1');
    expect(await agir('caixa')).toBe('Caixa da página mudada em 1 página.');
    const depois = await salvar();
    const caixa = (nome, f) => execFileSync('pdfinfo', ['-box', '-f', '1', '-l', '1', f], { encoding: 'utf8' }).match(new RegExp(`Page\\s+1 ${nome}:\\s+([-\\d. ]+)`))[1].trim().split(/\s+/).map(Number);
    const [x0, y0, x1, y1] = caixa('MediaBox', depois);
    expect(caixa('CropBox', depois)).toEqual([x0 + 10, y0 + 20, x1 - 30, y1 - 40]);
    expect(caixa('CropBox', antes)).toEqual(caixa('MediaBox', antes));
    await desfazerAte(antes);
  });

  it('localizar: the places found are listed by page as pdftotext finds the word, and the document stays as it was', async () => {
    const termo = 'meaning';
    const porPagina = [1, 2, 3, 4].map((n) => (textoDe(QUATRO, n).toLowerCase().match(new RegExp(termo, 'g')) ?? []).length);
    expect(porPagina.reduce((a, b) => a + b)).toBeGreaterThan(0);
    await ferramenta('ocultar');
    await p.fill('[data-testid=campo-termos]', termo);
    const total = porPagina.reduce((a, b) => a + b);
    expect(await agir('localizar')).toBe(`${total} ocorrências em ${porPagina.filter((n) => n > 0).length} páginas.`);
    const achados = await p.$$eval('[data-testid=ocorrencias] li', (li) => li.map((x) => x.textContent.trim()));
    expect([1, 2, 3, 4].map((n) => achados.filter((a) => a.startsWith(`Página ${n} · `)).length)).toEqual(porPagina);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
  });

  it('marcas: a picture background goes where its position, scale and margin put it', async () => {
    await abrir(MINIMO, 'fundo.pdf');
    const vermelho = join(pasta, 'fundo-vermelho.png');
    execFileSync('convert', ['-size', '100x100', 'xc:red', vermelho]);
    await ferramenta('cabecalho-rodape');
    await p.check('[data-testid=campo-fundo]');
    await p.setInputFiles('[data-testid=campo-fundo-imagem]', vermelho);
    await p.selectOption('[data-testid=campo-fundo-posicao]', 'cima-esquerda');
    await p.fill('[data-testid=campo-fundo-escala]', '0.2');
    await p.fill('[data-testid=campo-fundo-margem]', '10');
    expect(await agir('marcas')).toBe('Fundo em 1 de 1 página.');
    const marcado = await salvar();
    // The red square's box on the page drawn at 72 dpi, in points from the top left.
    const caixa = JSON.parse(
      execFileSync('/usr/bin/python3', ['-c', `import subprocess,sys,json
from PIL import Image
subprocess.run(['pdftoppm','-r','72','-png','-singlefile',sys.argv[1],sys.argv[2]],check=True)
im=Image.open(sys.argv[2] + '.png').convert('RGB')
px=im.load()
xs=[];ys=[]
for y in range(im.height):
    for x in range(im.width):
        r,g,b=px[x,y]
        if r>200 and g<80 and b<80: xs.append(x); ys.append(y)
print(json.dumps([min(xs),min(ys),max(xs)+1,max(ys)+1,im.width,im.height] if xs else None))`, marcado, join(pasta, 'fundo-desenhado')], { encoding: 'utf8' }),
    );
    expect(caixa, 'no red on the page').not.toBeNull();
    const [x0, y0, x1, y1, w, h] = caixa;
    // At the top left corner, 10 pt in from both edges, a fifth of the page wide at most.
    expect([Math.abs(x0 - 10) <= 2, Math.abs(y0 - 10) <= 2, x1 - x0 <= w / 5 + 2, y1 <= h / 2], JSON.stringify(caixa)).toEqual([true, true, true, true]);
  });

  it('marcas: the footer and the text watermark are on every page; tirar-marcas takes them off; undo gives each version back', async () => {
    await abrir(MINIMO, 'minimo.pdf');
    const antes = await salvar();
    await ferramenta('cabecalho-rodape');
    await p.fill('[data-testid=campo-rod-centro]', '{pagina} de {total}');
    await p.fill('[data-testid=campo-cab-dir]', 'Tolvanesk');
    await p.fill('[data-testid=campo-md-texto]', 'CONFIDENCIAL');
    await p.fill('[data-testid=campo-md-rotacao]', '0');
    expect(await agir('marcas')).toBe("Cabeçalho e rodapé e marca d'água em 1 de 1 página.");
    const marcado = await salvar();
    const t = textoDe(marcado, 1);
    for (const m of ['1 de 1', 'Tolvanesk', 'CONFIDENCIAL']) expect(t).toContain(m);
    expect(textoDe(antes, 1)).not.toContain('CONFIDENCIAL');
    expect(await agir('tirar-marcas')).toBe("Tirado do PDF: cabeçalho e rodapé e marca d'água.");
    const limpo = await salvar();
    expect(textoDe(limpo, 1)).toBe(textoDe(antes, 1));
    expect(await desfazerAte(marcado)).toBe('Desfeito: Tirar as marcas');
    expect(await desfazerAte(antes)).toBe("Desfeito: Cabeçalho, rodapé e marca d'água");
  });

  it('a refusal, of the form or of the worker, shows its text and leaves the document and history as they were', async () => {
    // The one-page file from the test before is open, its history at the bytes as opened.
    const antes = await salvar();
    const pedidos = await p.evaluate(() => window.__pedidosAoMotor);
    await ferramenta('inverter');
    await p.fill('[data-testid=campo-paginas]', '3');
    expect(await agir('inverter')).toBe('paginas: a página 3 não existe (o documento tem 1)');
    expect(await p.evaluate(() => window.__pedidosAoMotor)).toBe(pedidos);
    await p.fill('[data-testid=campo-paginas]', '');
    expect(await agir('inverter')).toBe('uma página só não tem ordem para inverter');
    expect(await p.evaluate(() => window.__pedidosAoMotor)).toBe(pedidos + 1);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(await nome()).toBe('minimo.pdf');
  });

  it('criar from a PNG: the new document holds the picture; from several, a page of each in the order chosen', async () => {
    const png = join(pasta, 'vermelho.png');
    execFileSync('convert', ['-size', '300x200', 'xc:red', png]);
    await salvar();
    await ferramenta('imagens-pdf');
    await p.setInputFiles('[data-testid=campo-arquivos]', png);
    expect(await agir('criar')).toBe(`PDF criado de uma imagem: 1 página. ${NOVO}`);
    const criado = await salvarONovo('vermelho.pdf');
    const imagens = execFileSync('pdfimages', ['-list', criado], { encoding: 'utf8' }).trim().split('\n').slice(2);
    expect(imagens).toHaveLength(1);
    expect(imagens[0].trim().split(/\s+/).slice(3, 5)).toEqual(['300', '200']);

    const azul = join(pasta, 'azul.png');
    execFileSync('convert', ['-size', '120x240', 'xc:blue', azul]);
    const verde = join(pasta, 'verde.jpg');
    execFileSync('convert', ['-size', '200x100', 'xc:green', verde]);
    await ferramenta('imagens-pdf');
    await p.setInputFiles('[data-testid=campo-arquivos]', [azul, png, verde]);
    expect(await agir('criar')).toBe(`PDF criado de 3 imagens: 3 páginas. ${NOVO}`);
    const tres = await salvarONovo('azul.pdf');
    // pdfimages: page, number, type, width, height; one picture a page, in the order chosen.
    const lista = execFileSync('pdfimages', ['-list', tres], { encoding: 'utf8' }).trim().split('\n').slice(2).map((l) => l.trim().split(/\s+/));
    expect(lista.map((c) => [c[0], c[3], c[4]])).toEqual([['1', '120', '240'], ['2', '300', '200'], ['3', '200', '100']]);
  });

  it('while a request runs the tools wait and show progress; cancel drops the answer', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    expect(await p.textContent('[data-testid=ferramenta-progresso]')).toContain('Inverter a ordem: trabalhando…');
    expect(await p.isDisabled('[data-testid=acao-inverter]')).toBe(true);
    expect(await p.isDisabled('[data-testid=ferramenta-voltar]')).toBe(true);
    await clicarEEsperar('[data-testid=ferramenta-cancelar]');
    expect(await mensagem()).toBe('Inverter a ordem: cancelado. O documento ficou como estava.');
    const pedidos = await p.evaluate(() => window.__pedidosAoMotor);
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    // The worker's answer arrives and is dropped.
    await expect.poll(() => p.evaluate(() => window.__respostasDoMotor), ESPERA).toBe(pedidos);
    await p.evaluate(() => new Promise((ok) => setTimeout(ok, 0)));
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    // Export goes to motor_exportar; this build's engine lacks it and says so.
    await ferramenta('markdown');
    expect(await agir('exportar')).toMatch(/^o motor falhou: .* is not available in this build$|^Exportado: exportado-\d+\.md$/);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(erros).toEqual([]);
  });

  it.each([
    ['Ctrl+S saves', 'Control+s', 'leitor_salvar', 1, 'PDF salvo.', false],
    // Pressed twice, the same print: the program's print dialog, then the pages, once.
    ['Ctrl+P prints', 'Control+p', 'leitor_imprimir', 2, 'Enviado para a impressora: 4 páginas.', true],
  ])('%s when pressed while a request runs, once its answer is in, with it', async (_caso, tecla, comando, chamadas, dito, naoSalvo) => {
    await abrir(QUATRO, 'quatro.pdf');
    await salvar();
    // The program's print dialog answers every page.
    await responder(p, 'leitor_imprimir', { impressao: 'escolha-1', paginas: [[1, 4]] });
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    const feitas = async () => (await chamadasDe(p, comando)).length;
    const antes = await feitas();
    await p.keyboard.press(tecla);
    if (comando === 'leitor_imprimir') await p.keyboard.press(tecla);
    await p.waitForTimeout(300);
    // Nothing is written or printed before the answer.
    expect(await feitas()).toBe(antes);
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await expect.poll(feitas, ESPERA).toBe(antes + chamadas);
    await expect.poll(mensagem, ESPERA).toBe(dito);
    await p.waitForTimeout(500);
    expect(await feitas()).toBe(antes + chamadas);
    const escrito = join(pasta, `invertido-${comando}.pdf`);
    writeFileSync(escrito, await ultimoCorpo(p));
    expect(paginasDe(escrito)).toBe(4);
    expect(textoDe(escrito, 1)).toBe(textoDe(QUATRO, 4));
    expect((await p.$('[data-testid=leitor-nao-salvo]')) !== null).toBe(naoSalvo);
    // Back to the file as it was, for the next case.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    await salvar();
  });

  it('a note made in the page while a request runs is kept: the answer, which lacks it, is left out and said so', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    // The viewer takes the note as the request runs.
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const anotacao = r.getPlugin('annotation').provides();
      const id = r.getPlugin('document-manager').provides().getActiveDocumentId();
      anotacao.forDocument(id).createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: 'Nota durante', rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: '#FFCD45', opacity: 1 });
    });
    await p.waitForSelector('[data-testid=leitor-nao-salvo]', ESPERA);
    const n = await p.evaluate(() => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0));
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    await p.waitForFunction((k) => Number(document.querySelector('tv-leitor-page')?.getAttribute('data-feitos') ?? 0) > k, n, ESPERA);
    expect(await mensagem()).toBe('Inverter a ordem: o documento mudou na página enquanto trabalhava, e o resultado ficou de fora para não perder essas mudanças. Rode de novo.');
    const salvo = await salvar();
    expect(spawnSync('qpdf', ['--json', '--json-key=qpdf', salvo], { encoding: 'utf8' }).stdout).toContain('u:Nota durante');
    expect(textoDe(salvo, 1)).toBe(textoDe(antes, 1));
    // One undo takes the note back: the bytes as they were.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(erros).toEqual([]);
  });

  it('a file that arrives while a request runs waits for its answer, which is then asked about as unsaved; the file opens as it is', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    // The shell hands over another file meanwhile.
    const pedidos = (await chamadasDe(p, 'leitor_pendente')).length;
    await responder(p, 'leitor_pendente', { id: 'minimo.pdf', nome: 'minimo.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(MINIMO));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await p.waitForTimeout(1000);
    expect((await chamadasDe(p, 'leitor_pendente')).length).toBe(pedidos);
    expect(await nome()).toBe('quatro.pdf');
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    // The answer is the document's; leaving it is asked about.
    await p.waitForSelector('[data-testid=pergunta-descartar]', ESPERA);
    expect(await mensagem()).toBe('Ordem invertida em 4 páginas.');
    expect(await nome()).toBe('quatro.pdf');
    await p.click('[data-testid=pergunta-descartar]');
    await expect.poll(nome, ESPERA).toBe('minimo.pdf');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    expect(readFileSync(await salvar()).equals(readFileSync(MINIMO))).toBe(true);
    expect(erros).toEqual([]);
  });

  it('a file that arrives while a question is open waits for its answer: the join, or the signature-breaking turn, runs as answered, and leaving its result is asked about', async () => {
    const casos = [
      {
        // The join asks about the unsaved turn first.
        preparar: async () => {
          await abrir(QUATRO, 'quatro.pdf');
          await ferramenta('inverter');
          expect(await agir('inverter')).toBe('Ordem invertida em 4 páginas.');
          await ferramenta('combinar');
          await p.setInputFiles('[data-testid=campo-arquivos]', MINIMO);
          await p.click('[data-testid=acao-juntar]');
        },
        nome: 'quatro.pdf',
        resposta: 'descartar',
        feito: `2 arquivos juntados: o PDF tem agora 5 páginas. ${NOVO}`,
        depois: 'quatro (combinado).pdf',
      },
      {
        // Turning a page of a certified file asks first: its signature would no longer hold.
        preparar: async () => {
          await abrir(CERTIFICADO, 'certificado.pdf');
          await expect.poll(async () => (await p.$('[data-testid=leitor-assinatura][data-estado=desconhecida]')) !== null, ESPERA).toBe(true);
          await p.click('[data-testid=barra-girar]');
        },
        nome: 'certificado.pdf',
        resposta: 'fazer',
        feito: 'Página 1 girada.',
        depois: 'certificado.pdf',
      },
    ];
    for (const c of casos) {
      await c.preparar();
      await p.waitForSelector(`[data-testid=pergunta-${c.resposta}]`, ESPERA);
      const pergunta = await p.textContent('[data-testid=pergunta-texto]');
      const pedidos = (await chamadasDe(p, 'leitor_pendente')).length;
      await responder(p, 'leitor_pendente', { id: 'chegou.pdf', nome: 'chegou.pdf' });
      await responderBytes(p, 'leitor_ler', readFileSync(MINIMO));
      await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
      await p.waitForTimeout(1000);
      // The question stays open as it was, and the file has not been taken.
      expect(await p.textContent('[data-testid=pergunta-texto]')).toBe(pergunta);
      expect(await nome()).toBe(c.nome);
      expect((await chamadasDe(p, 'leitor_pendente')).length).toBe(pedidos);
      await p.click(`[data-testid=pergunta-${c.resposta}]`);
      await expect.poll(mensagem, ESPERA).toBe(c.feito);
      // Then the file's turn: the result is unsaved, and leaving it is asked about.
      await p.waitForSelector('[data-testid=pergunta-descartar]', ESPERA);
      expect(await nome()).toBe(c.depois);
      expect(await p.$('[data-testid=leitor-nao-salvo]')).not.toBeNull();
      await p.click('[data-testid=pergunta-descartar]');
      await expect.poll(nome, ESPERA).toBe('chegou.pdf');
    }
    expect(erros).toEqual([]);
  });

  it('cancel once the answer is being opened is refused in words: the result is the next version, undone like any other', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    // The viewer holds the opening of the next document until the test lets it go.
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const dm = r.getPlugin('document-manager');
      const solta = new Promise((ok) => (window.__soltarAbertura = ok));
      const abrirDeVerdade = dm.openDocumentBuffer.bind(dm);
      dm.openDocumentBuffer = (o) => {
        window.__aberturaPedida = true;
        const t = solta.then(() => abrirDeVerdade(o).toPromise());
        return { toPromise: () => t };
      };
      window.__abrirSemSegurar = () => delete dm.openDocumentBuffer;
    });
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForFunction(() => window.__aberturaPedida === true, null, ESPERA);
    await p.click('[data-testid=ferramenta-cancelar]');
    expect(await mensagem()).toBe('Inverter a ordem: o resultado já está abrindo, e não dá mais para cancelar.');
    await p.evaluate(() => {
      window.__abrirSemSegurar();
      window.__soltarAbertura();
    });
    await expect.poll(mensagem, ESPERA).toBe('Ordem invertida em 4 páginas.');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).not.toBeNull();
    expect(textoDe(await salvar(), 1)).toBe(textoDe(antes, 4));
    expect(await desfazerAte(antes)).toBe('Desfeito: Inverter a ordem');
    expect(erros).toEqual([]);
  });

  it('a file waiting for its password is asked about before a result would close its prompt: kept, it still opens with the password; let go, the result opens', async () => {
    const protegido = join(pasta, 'esperando.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', MINIMO, protegido]);
    const senha = p.locator('embedpdf-container input[type=password]');
    async function inverterComASenhaPedida() {
      await responder(p, 'leitor_pendente', { id: 'esperando.pdf', nome: 'esperando.pdf' });
      await responderBytes(p, 'leitor_ler', readFileSync(protegido));
      await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
      await senha.waitFor(ESPERA);
      await ferramenta('inverter');
      await p.click('[data-testid=acao-inverter]');
      await p.waitForSelector('[data-testid=pergunta-fazer]', ESPERA);
      expect(await p.textContent('[data-testid=pergunta-texto]')).toBe('O arquivo esperando.pdf ainda espera a senha para abrir. Continuar fecha esse pedido, e ele não abre.');
    }
    await abrir(QUATRO, 'quatro.pdf');
    await inverterComASenhaPedida();
    await clicarEEsperar('[data-testid=pergunta-cancelar]');
    expect(await mensagem()).toBe('O arquivo esperando.pdf continua esperando a senha; o documento ficou como estava.');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    await senha.fill('certa');
    await senha.press('Enter');
    await expect.poll(nome, ESPERA).toBe('esperando.pdf');
    expect(readFileSync(await salvar()).equals(readFileSync(protegido))).toBe(true);

    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await inverterComASenhaPedida();
    await clicarEEsperar('[data-testid=pergunta-fazer]');
    expect(await mensagem()).toBe('Ordem invertida em 4 páginas.');
    expect(await senha.count()).toBe(0);
    expect(await nome()).toBe('quatro.pdf');
    expect(textoDe(await salvar(), 1)).toBe(textoDe(antes, 4));
    expect(await desfazerAte(antes)).toBe('Desfeito: Inverter a ordem');
    expect(erros).toEqual([]);
  });

  // The pages of the document the viewer shows.
  const paginasNoVisor = () =>
    p.evaluate(async () => (await document.querySelector('embedpdf-container').registry).getPlugin('document-manager').provides().getActiveDocument()?.pageCount ?? 0);

  it('a password prompt cancelled gives back the document shown before, as it was: the tools run on it', async () => {
    const protegido = join(pasta, 'desistido.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', MINIMO, protegido]);
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await responder(p, 'leitor_pendente', { id: 'desistido.pdf', nome: 'desistido.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(protegido));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor(ESPERA);
    await p.locator('embedpdf-container button', { hasText: 'Cancelar' }).click();
    await expect.poll(() => senha.count(), ESPERA).toBe(0);
    await expect.poll(paginasNoVisor, ESPERA).toBe(4);
    expect(await nome()).toBe('quatro.pdf');
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 4 páginas.');
    expect(textoDe(await salvar(), 1)).toBe(textoDe(antes, 4));
    expect(await desfazerAte(antes)).toBe('Desfeito: Inverter a ordem');
    expect(erros).toEqual([]);
  });

  it('a password file that comes when the viewer is due to be renewed is read once, over the document shown, and opens with its password; the next file renews it', async () => {
    const protegido = join(pasta, 'renovado.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', MINIMO, protegido]);
    const visores = () => p.evaluate(() => performance.getEntriesByName('tolvanesk:visor-pronto').length);
    // Files open until one opens in a viewer of its own; three more make the next one due to renew it.
    const antes = await visores();
    for (let i = 0; i < 5 && (await visores()) === antes; i++) await abrir(QUATRO, `renova-${i}.pdf`);
    expect(await visores()).toBe(antes + 1);
    for (let i = 0; i < 3; i++) await abrir(QUATRO, `antes-${i}.pdf`);
    await responder(p, 'leitor_pendente', { id: 'renovado.pdf', nome: 'renovado.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(protegido));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor(ESPERA);
    expect(await visores()).toBe(antes + 1);
    await senha.fill('certa');
    await senha.press('Enter');
    await expect.poll(nome, ESPERA).toBe('renovado.pdf');
    await expect.poll(paginasNoVisor, ESPERA).toBe(1);
    expect(await visores()).toBe(antes + 1);
    await abrir(QUATRO, 'seguinte.pdf');
    expect(await visores()).toBe(antes + 2);
    expect(erros).toEqual([]);
  });

  it('a password given while a request runs on the document shown: the answer lands there and is asked about before the file takes its place', async () => {
    const protegido = join(pasta, 'durante.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', MINIMO, protegido]);
    const senha = p.locator('embedpdf-container input[type=password]');
    async function senhaDuranteInverter() {
      await abrir(QUATRO, 'quatro.pdf');
      await responder(p, 'leitor_pendente', { id: 'durante.pdf', nome: 'durante.pdf' });
      await responderBytes(p, 'leitor_ler', readFileSync(protegido));
      await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
      await senha.waitFor(ESPERA);
      await p.evaluate(() => {
        window.__segurar = new Promise((ok) => (window.__soltar = ok));
      });
      await ferramenta('inverter');
      await p.click('[data-testid=acao-inverter]');
      await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
      await senha.fill('certa');
      await senha.press('Enter');
      await expect.poll(() => senha.count(), ESPERA).toBe(0);
      // The file waits unseen: the document in view is the one the request works on.
      await expect.poll(paginasNoVisor, ESPERA).toBe(4);
      await p.evaluate(() => {
        window.__segurar = null;
        window.__soltar();
      });
      await p.waitForSelector('[data-testid=pergunta-descartar]', ESPERA);
      expect(await nome()).toBe('quatro.pdf');
      expect(await mensagem()).toBe('Ordem invertida em 4 páginas.');
    }
    // Kept: the answer stays on its document and the file goes.
    await senhaDuranteInverter();
    await p.click('[data-testid=pergunta-cancelar]');
    await p.waitForTimeout(500);
    expect(await nome()).toBe('quatro.pdf');
    expect(textoDe(await salvar(), 1)).toBe(textoDe(QUATRO, 4));
    // Discarded: the file opens as it is, its history its own.
    await senhaDuranteInverter();
    await p.click('[data-testid=pergunta-descartar]');
    await expect.poll(nome, ESPERA).toBe('durante.pdf');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(protegido))).toBe(true);
    expect(erros).toEqual([]);
  });

  it('an undo made behind a password prompt is asked about when the password opens the file: kept, the undone step is still there to redo', async () => {
    const protegido = join(pasta, 'atras.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', MINIMO, protegido]);
    const senha = p.locator('embedpdf-container input[type=password]');
    await abrir(QUATRO, 'quatro.pdf');
    const antes = await salvar();
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const anotacao = r.getPlugin('annotation').provides();
      const id = r.getPlugin('document-manager').provides().getActiveDocumentId();
      anotacao.forDocument(id).createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: 'Nota refeita', rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: '#FFCD45', opacity: 1 });
      await anotacao.forDocument(id).commit().toPromise();
    });
    const anotado = await salvar();
    expect(spawnSync('qpdf', ['--json', '--json-key=qpdf', anotado], { encoding: 'utf8' }).stdout).toContain('u:Nota refeita');
    // Saved: the file comes without a question, and waits for its password.
    await responder(p, 'leitor_pendente', { id: 'atras.pdf', nome: 'atras.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(protegido));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    await senha.waitFor(ESPERA);
    // Behind the prompt the note is undone: the document shown differs from its file now.
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    await p.waitForSelector('[data-testid=leitor-nao-salvo]', ESPERA);
    await senha.fill('certa');
    await senha.press('Enter');
    await p.waitForSelector('[data-testid=pergunta-descartar]', ESPERA);
    expect(await nome()).toBe('quatro.pdf');
    await clicarEEsperar('[data-testid=pergunta-cancelar]');
    expect(await nome()).toBe('quatro.pdf');
    await expect.poll(paginasNoVisor, ESPERA).toBe(4);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    expect(spawnSync('qpdf', ['--json', '--json-key=qpdf', await salvar()], { encoding: 'utf8' }).stdout).toContain('u:Nota refeita');
    expect(erros).toEqual([]);
  });

  it('juntar after Descartar answered its question takes the document as saved: neither the discarded version nor the discarded note is in it', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 4 páginas.');
    await p.evaluate(async () => {
      const r = await document.querySelector('embedpdf-container').registry;
      const anotacao = r.getPlugin('annotation').provides();
      const id = r.getPlugin('document-manager').provides().getActiveDocumentId();
      anotacao.forDocument(id).createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: 'Nota descartada', rect: { origin: { x: 100, y: 100 }, size: { width: 24, height: 24 } }, color: '#FFCD45', opacity: 1 });
      await anotacao.forDocument(id).commit().toPromise();
    });
    await ferramenta('combinar');
    await p.setInputFiles('[data-testid=campo-arquivos]', MINIMO);
    await p.click('[data-testid=acao-juntar]');
    await p.waitForSelector('[data-testid=pergunta-descartar]', ESPERA);
    await clicarEEsperar('[data-testid=pergunta-descartar]');
    expect(await mensagem()).toBe(`2 arquivos juntados: o PDF tem agora 5 páginas. ${NOVO}`);
    const juntado = await salvarONovo('juntado-descartado.pdf');
    expect(paginasDe(juntado)).toBe(paginasDe(QUATRO) + paginasDe(MINIMO));
    expect(textoDe(juntado, 1)).toBe(textoDe(QUATRO, 1));
    expect(textoDe(juntado, 5)).toBe(textoDe(MINIMO, 1));
    expect(spawnSync('qpdf', ['--json', '--json-key=qpdf', juntado], { encoding: 'utf8' }).stdout).not.toContain('Nota descartada');
    expect(erros).toEqual([]);
  });

  it('cancel while the join saves the unsaved changes it asked about is refused in words: the save ends, and the join runs on what was saved', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await ferramenta('inverter');
    expect(await agir('inverter')).toBe('Ordem invertida em 4 páginas.');
    await ferramenta('combinar');
    await p.setInputFiles('[data-testid=campo-arquivos]', MINIMO);
    await p.click('[data-testid=acao-juntar]');
    await p.waitForSelector('[data-testid=pergunta-salvar]', ESPERA);
    // The shell holds the save until the test lets it go.
    await p.evaluate(() => {
      window.__funcoes.leitor_salvar = () => new Promise((ok) => (window.__soltarOSalvar = () => ok(null)));
    });
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.click('[data-testid=pergunta-salvar]');
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    const gravado = join(pasta, 'gravado-antes-de-juntar.pdf');
    writeFileSync(gravado, await ultimoCorpo(p));
    await p.click('[data-testid=ferramenta-cancelar]');
    expect(await mensagem()).toBe('Combinar arquivos: o documento está sendo salvo, e isso não dá para cancelar.');
    expect(await p.$('[data-testid=ferramenta-progresso]')).not.toBeNull();
    await p.evaluate(() => {
      delete window.__funcoes.leitor_salvar;
      window.__soltarOSalvar();
    });
    await expect.poll(mensagem, ESPERA).toBe(`2 arquivos juntados: o PDF tem agora 5 páginas. ${NOVO}`);
    // What was written is the inverted document, and the join holds it with the other file after it.
    expect(textoDe(gravado, 1)).toBe(textoDe(QUATRO, 4));
    const juntado = await salvarONovo('juntado-apos-salvar.pdf');
    expect(paginasDe(juntado)).toBe(paginasDe(QUATRO) + paginasDe(MINIMO));
    expect(textoDe(juntado, 1)).toBe(textoDe(QUATRO, 4));
    expect(textoDe(juntado, 5)).toBe(textoDe(MINIMO, 1));
    expect(erros).toEqual([]);
  });

  it("Salvar in the window's close prompt while a request runs saves once its answer is in, with it", async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await p.evaluate(() => {
      window.__segurar = new Promise((ok) => (window.__soltar = ok));
    });
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    // The shell asks the page to save, as its close prompt does, and waits for the answer.
    await p.evaluate(() => {
      window.__salvouAoFechar = window.__TOLVANESK_SALVAR__();
    });
    await p.evaluate(() => {
      window.__segurar = null;
      window.__soltar();
    });
    expect(await p.evaluate(() => window.__salvouAoFechar)).toBe(true);
    expect((await chamadasDe(p, 'leitor_salvar')).length).toBe(salvos + 1);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    const salvo = join(pasta, 'ao-fechar.pdf');
    writeFileSync(salvo, await ultimoCorpo(p));
    const primeira = (f) => execFileSync('pdftotext', ['-f', '1', '-l', '1', f, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
    const ultima = (f) => execFileSync('pdftotext', ['-f', '4', '-l', '4', f, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
    expect(primeira(salvo)).toBe(ultima(QUATRO));
    expect(erros).toEqual([]);
  });

  it('closing the window while an edit or a save is under way asks; a listing alone does not, and the edit lands', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await salvar();
    // What the shell reads of the page when the window is asked to close.
    const aoFechar = () =>
      p.evaluate(() => (window.__TOLVANESK_NAO_SALVO__ === true ? 'nao-salvo' : window.__TOLVANESK_EM_ANDAMENTO__ === true ? 'em-andamento' : ''));
    const segurar = () => p.evaluate(() => void (window.__segurar = new Promise((ok) => (window.__soltar = ok))));
    const soltar = () =>
      p.evaluate(() => {
        window.__segurar = null;
        window.__soltar();
      });
    expect(await aoFechar()).toBe('');

    // A listing held in the engine loses nothing; a save asked behind it would be lost.
    await segurar();
    await ferramenta('links');
    await p.click('[data-testid=acao-links]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    expect(await aoFechar()).toBe('');
    const salvos = (await chamadasDe(p, 'leitor_salvar')).length;
    await p.keyboard.press('Control+s');
    await expect.poll(aoFechar, ESPERA).toBe('em-andamento');
    await soltar();
    await expect.poll(async () => (await chamadasDe(p, 'leitor_salvar')).length, ESPERA).toBe(salvos + 1);
    await expect.poll(aoFechar, ESPERA).toBe('');

    // An edit held in the engine: the shell asks; "Esperar" leaves the page alone, and the edit lands.
    await segurar();
    await ferramenta('inverter');
    await p.click('[data-testid=acao-inverter]');
    await p.waitForSelector('[data-testid=ferramenta-progresso]', ESPERA);
    await expect.poll(aoFechar, ESPERA).toBe('em-andamento');
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    await soltar();
    await expect.poll(aoFechar, ESPERA).toBe('nao-salvo');
    const salvo = await salvar();
    expect(textoDe(salvo, 1)).toBe(textoDe(QUATRO, 4));
    expect(await aoFechar()).toBe('');
    expect(erros).toEqual([]);
  });

  it('leaving the page and the reload for a new version ask as closing does: an edit, an export or an extraction writing its parts, held, is under way', async () => {
    await abrir(QUATRO, 'quatro.pdf');
    await salvar();
    // What each way out reads of the page: the shell's close, the page's
    // unload handler (a navigation), and the new version's notice, which
    // says what a reload drops (a reload was just made: it asks, it does not reload).
    const aoSair = () =>
      p.evaluate(async () => {
        const fechar = window.__TOLVANESK_NAO_SALVO__ === true ? 'nao-salvo' : window.__TOLVANESK_EM_ANDAMENTO__ === true ? 'em-andamento' : '';
        const saida = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(saida);
        sessionStorage.setItem('tv-recarregou-por-versao-nova', String(Date.now()));
        window.dispatchEvent(new CustomEvent('tv:falha-de-modulo', { detail: new TypeError('Failed to fetch dynamically imported module: /chunk-X.js') }));
        const aviso = () => document.querySelector('[data-testid=aviso-de-versao-nova]');
        while (!aviso()) await new Promise((ok) => setTimeout(ok, 20));
        const recarregar = !!document.querySelector('[data-testid=aviso-perde-dados]');
        [...aviso().querySelectorAll('button')].find((b) => b.textContent.trim() === 'Agora não').click();
        while (aviso()) await new Promise((ok) => setTimeout(ok, 20));
        return { fechar, navegar: saida.defaultPrevented, recarregar };
      });
    // The next call of a shell command waits until soltar(), then is answered as it would have been.
    const segurar = (comando) =>
      p.evaluate((c) => {
        const antes = window.__funcoes[c];
        window.__funcoes[c] = async (...a) => {
          await new Promise((ok) => (window.__soltar = ok));
          window.__funcoes[c] = antes;
          return antes ? antes(...a) : (window.__respostas[c] ?? null);
        };
      }, comando);
    const soltar = () => p.evaluate(() => window.__soltar());
    const nada = { fechar: '', navegar: false, recarregar: false };
    const emAndamento = { fechar: 'em-andamento', navegar: true, recarregar: true };
    expect(await aoSair()).toEqual(nada);
    const casos = [
      { o: 'a listing', ferramenta: 'links', acao: 'links', comando: 'motor_executar', esperado: nada },
      { o: 'an edit', ferramenta: 'inverter', acao: 'inverter', comando: 'motor_executar', esperado: emAndamento },
      { o: 'an export', ferramenta: 'markdown', acao: 'exportar', comando: 'motor_exportar', esperado: emAndamento },
      { o: 'an extraction in the engine', ferramenta: 'extrair', paginas: '2', acao: 'extrair-paginas', comando: 'motor_executar', esperado: emAndamento },
      { o: 'an extraction saving its parts', ferramenta: 'extrair', paginas: '2', acao: 'extrair-paginas', comando: 'leitor_salvar_na_pasta', esperado: emAndamento },
    ];
    for (const c of casos) {
      await ferramenta(c.ferramenta);
      if (c.paginas) await p.fill('[data-testid=campo-paginas]', c.paginas);
      await segurar(c.comando);
      const chamadas = (await chamadasDe(p, c.comando)).length;
      const antes = await p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
      await p.click(`[data-testid=acao-${c.acao}]`);
      await expect.poll(async () => (await chamadasDe(p, c.comando)).length, ESPERA).toBe(chamadas + 1);
      // The window's flag follows on the page's next turn.
      await expect.poll(aoSair, { ...ESPERA, message: c.o }).toEqual(c.esperado);
      await soltar();
      await p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')) > n, antes, ESPERA);
      // The edit's result is unsaved, which every way out asks about too.
      if (c.acao === 'inverter') {
        await expect.poll(aoSair, ESPERA).toEqual({ fechar: 'nao-salvo', navegar: true, recarregar: true });
        await salvar();
      }
      await expect.poll(aoSair, { ...ESPERA, message: c.o }).toEqual(nada);
    }
    expect(erros).toEqual([]);
  }, 180000);

  it('juntar from a password file: the new document keeps its password and encryption', async () => {
    const protegido = join(pasta, 'protegido.pdf');
    execFileSync('qpdf', ['--encrypt', 'certa', 'dono', '256', '--', QUATRO, protegido]);
    await responder(p, 'leitor_pendente', { id: 'protegido.pdf', nome: 'protegido.pdf' });
    await responderBytes(p, 'leitor_ler', readFileSync(protegido));
    await p.evaluate(() => window.dispatchEvent(new Event('tolvanesk:arquivo')));
    const senha = p.locator('embedpdf-container input[type=password]');
    await senha.waitFor(ESPERA);
    await senha.fill('certa');
    await senha.press('Enter');
    await expect.poll(nome, ESPERA).toBe('protegido.pdf');
    await ferramenta('combinar');
    await p.setInputFiles('[data-testid=campo-arquivos]', MINIMO);
    expect(await agir('juntar')).toBe(`2 arquivos juntados: o PDF tem agora 5 páginas. ${NOVO} O resultado continua protegido: a mesma senha e a mesma criptografia do original.`);
    const juntado = await salvarComo('juntado.pdf');
    // qpdf: a password is needed to open it (exit 0), the right one opens it.
    expect(spawnSync('qpdf', ['--requires-password', juntado]).status).toBe(0);
    const aberto = join(pasta, 'juntado-aberto.pdf');
    execFileSync('qpdf', ['--password=certa', '--decrypt', juntado, aberto]);
    expect(paginasDe(aberto)).toBe(paginasDe(QUATRO) + paginasDe(MINIMO));
    expect(textoDe(aberto, 1)).toBe(textoDe(QUATRO, 1));
    expect(textoDe(aberto, 5)).toBe(textoDe(MINIMO, 1));
    expect(erros).toEqual([]);
  });
});
