// The privacy tools of the editor page over the real engine worker, on a file
// made by pikepdf with hidden information of several kinds: the survey listed
// by category as the worker counts it, the sanitised file judged by qpdf and
// poppler, a redaction from the search results less an unticked match, the
// audit's finding, a refusal in the engine's words; undo gives the bytes back.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const PY = '/usr/bin/python3';
const FIXTURE = new URL('./privacidade/fixture.py', import.meta.url).pathname;
const PROGRAMAS = ['qpdf', 'pdftotext', 'pdfinfo', 'pdfdetach', 'mutool'];

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import pikepdf']).status !== 0) falta.push('pikepdf');
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(MOTOR) ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const texto = (f) => execFileSync('pdftotext', [f, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ').trim();
const valido = (f) => spawnSync('qpdf', ['--check', f], { encoding: 'utf8' }).status;

describe.skipIf(motivo)('the privacy tools of the editor page', () => {
  let tmp, nove;
  let p, erros, mensagem, salvar, ferramenta, agir, desfazerAte, abrir, fechar;

  beforeAll(async () => {
    tmp = mkdtempSync(join(tmpdir(), 'tolvanesk-privacidade-'));
    nove = join(tmp, 'nove.pdf');
    execFileSync(PY, [FIXTURE, nove]);
    ({ p, erros, mensagem, salvar, ferramenta, agir, desfazerAte, abrir, fechar } = await editorComMotor(nove, 'nove.pdf'));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  const linhas = () => p.$$eval('[data-testid=relatorio-linhas] li', (li) => li.map((x) => x.textContent.trim()));

  it('lists the survey by category with the counts of the worker, and sanitising removes them all; undo gives the bytes back', async () => {
    const direto = JSON.parse(execFileSync(MOTOR, ['run', 'oculto', '--opcoes', '{}', '--saida', join(tmp, 'nada.pdf'), nove], { encoding: 'utf8' }));
    const porId = Object.fromEntries(direto.categorias.map((c) => [c.id, c.quantos]));
    // What the fixture holds, as qpdf and poppler see it.
    expect(porId['attachments']).toBeGreaterThanOrEqual(1);
    expect(porId['bookmarks']).toBe(JSON.parse(execFileSync('qpdf', ['--json', '--json-key=outlines', nove], { encoding: 'utf8' })).outlines.length);
    expect(porId['comments']).toBe(1);
    await ferramenta('sanitizar');
    expect(await agir('oculto')).toBe(`${direto.total} itens ocultos encontrados.`);
    const lista = await linhas();
    expect(lista).toHaveLength(9);
    expect(lista).toContain(`Anexos: ${porId['attachments']}`);
    expect(lista).toContain(`Marcadores (sumário): ${porId['bookmarks']}`);
    expect(lista).toContain(`Comentários e marcações: ${porId['comments']}`);

    const antes = await salvar();
    expect(await agir('sanitizar')).toBe(`${direto.total} itens ocultos removidos.`);
    expect(await linhas()).toContain(`Anexos: ${porId['attachments']} removidos, 0 ficaram`);
    const limpo = await salvar();
    expect(valido(limpo)).toBe(0);
    expect(execFileSync('pdfdetach', ['-list', limpo], { encoding: 'utf8' })).toMatch(/^0 embedded files/);
    expect(execFileSync('pdfinfo', [limpo], { encoding: 'utf8' })).not.toMatch(/Autora Escondida/);
    expect(execFileSync('pdfinfo', ['-meta', limpo], { encoding: 'utf8' })).not.toMatch(/Titulo escondido/);
    expect(texto(limpo)).toContain('Texto publico permanece');
    // The cleaned file opens in the page and the survey finds nothing left.
    expect(await agir('oculto')).toBe('Nada oculto neste PDF.');
    expect(await desfazerAte(antes)).toBe('Desfeito: Remover informação oculta');
  });

  it('redacts the search results less the unticked match, and the words leave the saved file', async () => {
    await ferramenta('ocultar');
    await p.fill('[data-testid=campo-termos]', 'Maria Souza');
    expect(await agir('localizar')).toBe('2 ocorrências em 1 página.');
    const ids = await p.$$eval('[data-testid^=ocorrencia-]', (xs) => xs.map((x) => x.getAttribute('data-testid')));
    const textos = await p.$$eval('[data-testid=ocorrencias] li', (li) => li.map((x) => x.textContent.trim()));
    const doCpf = ids[textos.findIndex((t) => t.includes('123.456.789-09'))];
    expect(doCpf).toBeTruthy();
    await p.uncheck(`[data-testid="${doCpf}"]`);
    const antes = await salvar();
    expect(await agir('tarjar')).toBe('1 trecho tarjado.');
    const tarjado = await salvar();
    expect(valido(tarjado)).toBe(0);
    for (const leitura of [texto(tarjado), execFileSync('mutool', ['draw', '-q', '-F', 'txt', tarjado], { encoding: 'utf8' })]) {
      expect(leitura).not.toContain('Maria');
      expect(leitura).toContain('123.456.789-09');
      expect(leitura).toContain('Texto publico permanece');
    }
    expect(await desfazerAte(antes)).toBe('Desfeito: Ocultar conteúdo');
  });

  it('redacts the whole pages typed in the form, with no pattern or term, and leaves the other pages as they were', async () => {
    const tres = join(tmp, 'tres.pdf');
    execFileSync(PY, [
      '-c',
      `import pikepdf,sys
pdf=pikepdf.new()
fonte=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
for palavra in (b'Primeira publica', b'Segunda secreta', b'Terceira publica'):
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0,0,612,792], Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=fonte)), Contents=pdf.make_stream(b'BT /F1 14 Tf 72 700 Td (' + palavra + b') Tj ET'))))
pdf.save(sys.argv[1])`,
      tres,
    ]);
    await abrir(tres, 'tres.pdf');
    await ferramenta('ocultar');
    for (const padrao of ['cpf', 'cnpj', 'email', 'telefone']) await p.uncheck(`[data-testid=campo-padrao-${padrao}]`);
    await p.fill('[data-testid=campo-paginasInteiras]', '2');
    expect(await agir('tarjar')).toBe('1 trecho tarjado.');
    const tarjado = await salvar();
    expect(valido(tarjado)).toBe(0);
    const pagina = (n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), tarjado, '-'], { encoding: 'utf8' }).trim();
    expect([1, 2, 3].map(pagina)).toEqual(['Primeira publica', '', 'Terceira publica']);
    expect(execFileSync('mutool', ['draw', '-q', '-F', 'txt', tarjado, '2'], { encoding: 'utf8' })).not.toContain('secreta');
    await abrir(nove, 'nove.pdf');
  });

  it('says where the redacted words still stand before the file is saved', async () => {
    const copias = join(tmp, 'copias.pdf');
    execFileSync(PY, [FIXTURE, copias, 'copias']);
    await abrir(copias, 'copias.pdf');
    await ferramenta('ocultar');
    await p.fill('[data-testid=campo-termos]', 'Maria Souza');
    expect(await agir('tarjar')).toBe('1 trecho tarjado. Atenção: 2 lugares ainda têm o texto tarjado.');
    expect(await linhas()).toEqual(['Ainda em 1 link', 'Ainda em 1 script']);
    const tarjado = await salvar();
    expect(texto(tarjado)).not.toContain('Maria');
    expect(texto(tarjado)).toContain('Texto publico permanece');
    await abrir(nove, 'nove.pdf');
  });

  it('finds the words an incremental save left in an earlier revision, and sanitising takes them out of the saved file', async () => {
    const revisao = join(tmp, 'revisao.pdf');
    execFileSync(PY, [FIXTURE, revisao, 'revisao']);
    // The earlier revision, cut at its end-of-file marker, still reads.
    const bytes = readFileSync(revisao);
    const corte = join(tmp, 'corte.pdf');
    writeFileSync(corte, bytes.subarray(0, bytes.indexOf('%%EOF') + 5));
    expect(texto(corte)).toBe('Segredo antigo');
    await abrir(revisao, 'revisao.pdf');
    await ferramenta('sanitizar');
    // The notes tell what can be recovered, under the count.
    expect(await agir('oculto')).toMatch(/^2 itens ocultos encontrados\.\nO arquivo guarda uma versão anterior de si mesmo/);
    expect(await linhas()).toEqual(
      expect.arrayContaining(['Versões anteriores do arquivo (recuperáveis): 1', 'Objetos sem uso guardados no arquivo (recuperáveis): 1']),
    );
    // The categories the page ticks hold nothing here; the file is still
    // written without what it kept.
    expect(await agir('sanitizar')).toBe('2 itens ocultos removidos.');
    expect(await linhas()).toContain('Versões anteriores do arquivo (recuperáveis): 1 removidos, 0 ficaram');
    const limpo = await salvar();
    expect(texto(limpo)).toBe('Texto novo');
    const plano = execFileSync('qpdf', ['--qdf', '--object-streams=disable', limpo, '-']);
    expect(plano.includes('Segredo antigo')).toBe(false);
    expect(await agir('oculto')).toBe('Nada oculto neste PDF.');
    await abrir(nove, 'nove.pdf');
  });

  it('the audit lists the painted-over line; a redaction with nothing to redact is refused in the engine words', async () => {
    await ferramenta('auditar');
    expect(await agir('auditar')).toBe('1 tarja falha encontrada.');
    expect(await linhas()).toEqual(['Página 1 · texto coberto: Segredo coberto']);
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);

    await ferramenta('ocultar');
    await p.fill('[data-testid=campo-termos]', 'palavra que não existe');
    for (const padrao of ['cpf', 'cnpj', 'email', 'telefone']) await p.uncheck(`[data-testid=campo-padrao-${padrao}]`);
    const antes = await salvar();
    expect(await agir('tarjar')).toBe('nada para tarjar: nenhuma ocorrência, página ou área');
    expect(await p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(erros).toEqual([]);
  });
});
