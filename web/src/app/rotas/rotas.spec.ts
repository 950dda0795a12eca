import { exigeSessao, exigeSessaoParaConectar } from '../sessao/guarda';
import { ROTAS } from './rotas';
import { saidaDoEditor } from './saida-do-editor';
import { traduzirTitulo } from './titulo-e-metadados';

describe('the route table', () => {
  it('holds the desktop pages and the not-found rows in matching order', () => {
    expect(ROTAS.map((r) => [r.path, r.title ?? r.children?.[0]?.title])).toEqual([
      ['assinar/:token', 'Assinar documento — Tolvanesk'],
      ['leitor', 'Leitor e editor de PDF grátis — Tolvanesk'],
      ['editor', 'Editor de PDF — Tolvanesk'],
      ['barra-do-app', 'Tolvanesk'],
      ['janela-do-token', 'Tolvanesk · assinar com o token'],
      ['app/sem-conexao', 'Sem conexão — Tolvanesk'],
      ['app/boas-vindas', 'Assinaturas — Tolvanesk'],
      ['entrar', 'Entrar — Tolvanesk'],
      ['conectar-app', 'Conectar o app — Tolvanesk'],
      ['app', undefined],
      ['', 'Novo documento — Tolvanesk'],
      ['404', 'Página não encontrada — Tolvanesk'],
      ['**', 'Página não encontrada — Tolvanesk'],
    ]);
    for (const r of ROTAS.slice(1, 3)) expect(r.canDeactivate).toEqual([saidaDoEditor]);
    expect(ROTAS.find((r) => r.path === '404')?.data).toEqual({ idioma: 'pt-BR' });
    expect(ROTAS.find((r) => r.path === 'conectar-app')?.canActivate).toEqual([exigeSessaoParaConectar]);
    const painel = ROTAS.find((r) => r.path === '' && r.children);
    expect(painel?.canActivate).toEqual([exigeSessao]);
    expect(painel?.children?.map((c) => c.path)).toEqual(['documentos/novo']);
  });

  it.each([
    ['Documentos — Tolvanesk', 'en-US', 'Documents — Tolvanesk'],
    ['Documentos — Tolvanesk', 'es-MX', 'Documentos — Tolvanesk'],
    ['Entrar — Tolvanesk', 'es-MX', 'Iniciar sesión — Tolvanesk'],
    ['Entrar — Tolvanesk', 'pt-BR', 'Entrar — Tolvanesk'],
    ['Para eu assinar — Tolvanesk', 'en-US', 'Para eu assinar — Tolvanesk'],
    ['Editor de PDF — Tolvanesk', 'en-US', 'Editor de PDF — Tolvanesk'],
    ['constructor', 'en-US', 'constructor'],
  ] as const)('%j in %s is %j', (titulo, idioma, esperado) => {
    expect(traduzirTitulo(titulo, idioma)).toBe(esperado);
  });
});
