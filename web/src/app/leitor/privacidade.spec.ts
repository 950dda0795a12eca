import { FERRAMENTAS_DO_PAINEL, PedidoDaFerramenta, Valores, relatorioEmPalavras, valoresIniciais } from './catalogo-de-ferramentas';
import { traduzir } from '../idioma/idiomas';
import { DICIONARIO_DA_PRIVACIDADE, linhasDaPrivacidade } from './privacidade';

const ctx = { nome: 'nove.pdf', paginas: 3 };

describe('the privacy tools in words', () => {
  it('says what the survey, the sanitising, the redaction and the audit did', () => {
    const casos: [string, unknown, string][] = [
      ['oculto', { categorias: [], total: 7 }, '7 itens ocultos encontrados.'],
      ['oculto', { categorias: [], total: 0 }, 'Nada oculto neste PDF.'],
      ['sanitizar', { categorias: [], removidos: 1 }, '1 item oculto removido.'],
      ['tarjar', { tarjadas: 4, restantes: [], ainda_em: { total: 0 } }, '4 trechos tarjados.'],
      ['tarjar', { tarjadas: 1, restantes: [{ pagina: 1, texto: 'x' }], ainda_em: { total: 1 } }, '1 trecho tarjado. Atenção: 2 lugares ainda têm o texto tarjado.'],
      ['auditar', { achados: [], total: 0 }, 'Nenhuma tarja falha: nada de texto escondido sob desenhos ou marcas.'],
      ['auditar', { achados: [{}, {}], total: 2 }, '2 tarjas falhas encontradas.'],
    ];
    for (const [op, r, texto] of casos) expect(relatorioEmPalavras(op, r)).toBe(texto);
  });

  it('lists the categories, the findings and what a redaction left, in the page language', () => {
    const oculto = { categorias: [{ id: 'attachments', nome: 'Anexos', quantos: 2 }, { id: 'novo', nome: 'Outra coisa', quantos: 0 }] };
    expect(linhasDaPrivacidade('oculto', oculto, 'en-US').map((l) => [l.chave, l.params])).toEqual([
      ['linha.oculto', { nome: 'Attachments', n: 2 }],
      ['linha.oculto', { nome: 'Outra coisa', n: 0 }],
    ]);
    const auditar = { achados: [{ pagina: 2, tipo: 'marca-nao-aplicada', texto: 'a' }, { pagina: 1, tipo: 'texto-coberto', texto: 'b' }] };
    expect(linhasDaPrivacidade('auditar', auditar, 'pt-BR').map((l) => l.chave)).toEqual(['linha.auditar.marca', 'linha.auditar.coberto']);
    const tarjar = { restantes: [{ pagina: 3, texto: 'c' }], ainda_em: { marcadores: 1, anexos: 0, comentarios: 2, xmp: 0, total: 3 } };
    expect(linhasDaPrivacidade('tarjar', tarjar, 'pt-BR').map((l) => l.chave)).toEqual(['linha.tarjar.restante', 'linha.tarjar.marcadores', 'linha.tarjar.comentarios']);
    // Every place the report counts has a line of its own, saying where.
    const lugares = {
      links: 1,
      scripts: 2,
      valores_de_campos: 1,
      opcoes_de_campos: 1,
      mapas_de_fontes: 1,
      conteudo_de_anexos: 1,
      outros: 1,
      total: 8,
    };
    const linhas = linhasDaPrivacidade('tarjar', { restantes: [], ainda_em: lugares }, 'pt-BR');
    expect(linhas.map((l) => traduzir(DICIONARIO_DA_PRIVACIDADE, 'pt-BR', l.chave, l.params))).toEqual([
      'Ainda no valor de 1 campo',
      'Ainda nas opções de 1 campo',
      'Ainda em 1 link',
      'Ainda em 2 scripts',
      'Ainda no mapa de caracteres de 1 fonte',
      'Ainda no conteúdo de 1 anexo',
      'Ainda em 1 outro lugar do arquivo',
    ]);
    expect(linhasDaPrivacidade('inverter', { paginas: 2 }, 'pt-BR')).toEqual([]);
  });

  it('redacts the search results less the unticked ones', () => {
    const f = FERRAMENTAS_DO_PAINEL.find((x) => x.id === 'ocultar')!;
    if (f.servico.tipo !== 'nativa') throw new Error('ocultar');
    const tarjar = f.servico.acoes.find((a) => a.operacao === 'tarjar')!;
    const v = { ...valoresIniciais(f.servico.campos, ctx), termos: 'Maria', ignorar: '1:4\n2:0' } as Valores;
    expect((tarjar.montar(v, ctx) as PedidoDaFerramenta).opcoes).toMatchObject({ termos: ['Maria'], ignorar: ['1:4', '2:0'] });
    const sem = tarjar.montar({ ...v, ignorar: '' }, ctx) as PedidoDaFerramenta;
    expect(Object.keys(sem.opcoes as object)).not.toContain('ignorar');
  });

  it('has every text in English and Spanish, with the same placeholders', () => {
    const pt = DICIONARIO_DA_PRIVACIDADE['pt-BR'] ?? {};
    const marcadores = (e: unknown) => JSON.stringify(e).match(/\{[a-z]+\}/gi)?.sort() ?? [];
    for (const idioma of ['en-US', 'es-MX'] as const) {
      const outro = DICIONARIO_DA_PRIVACIDADE[idioma] ?? {};
      expect(Object.keys(outro).sort(), idioma).toEqual(Object.keys(pt).sort());
      for (const k of Object.keys(pt)) expect(marcadores(outro[k]), `${idioma} ${k}`).toEqual(marcadores(pt[k]));
    }
  });
});
