import { inject } from '@angular/core';
import { Router, Routes } from '@angular/router';

import { adiantarOLeitor } from '../leitor/arranque';
import { JANELA, dentroDoApp } from '../nucleo/ambiente';
import { Instalacao } from '../nucleo/instalacao';
import { exigeSessao, exigeSessaoParaConectar } from '../sessao/guarda';
import { Sessao } from '../sessao/sessao';
import { saidaDoEditor } from './saida-do-editor';

/** The reader page's script, loaded once: the route and the launch into it share it. */
export function carregarPaginaDoLeitor() {
  return import('../paginas/desktop/leitor.page');
}

/**
 * A start straight into the reader (the program opening a file): the
 * reader's page, the viewer and its engine download while the application
 * itself starts, instead of once its router takes the route.
 */
export function adiantarALeituraNaPartida(caminho: string): void {
  if (caminho !== '/leitor') return;
  adiantarOLeitor();
  void carregarPaginaDoLeitor().catch(() => undefined);
}

function emMoldura(janela: Window | null): boolean {
  try {
    return !!janela && janela.top !== janela;
  } catch {
    return true;
  }
}

// The one route table, in matching order. Rows of the table that other pages
// bring go in their place: the signing, tracking and verification pages
// before the desktop's own, the legal and account pages after them, then the
// site sections, the signed-in screens and, last, the not-found page.

const naoEncontrada = {
  loadComponent: () => import('../paginas/site/site').then((m) => m.SiteLayout),
  data: { idioma: 'pt-BR' },
  children: [
    {
      path: '',
      loadComponent: () => import('../paginas/site/site').then((m) => m.NaoEncontradaPage),
      title: 'Página não encontrada — Tolvanesk',
      data: { soEmPortugues: true },
    },
  ],
};

export const ROTAS: Routes = [
  {
    path: 'assinar/:token',
    loadComponent: () => import('../paginas/assinar/assinar.page').then((m) => m.SigningPage),
    title: 'Assinar documento — Tolvanesk',
  },
  {
    path: 'leitor',
    // The viewer's script and engine download beside the page's own script.
    loadComponent: () => (adiantarOLeitor(), carregarPaginaDoLeitor().then((m) => m.LeitorPage)),
    title: 'Leitor e editor de PDF grátis — Tolvanesk',
    canDeactivate: [saidaDoEditor],
    data: {
      seo: {
        descricao:
          'Leia, anote, preencha formulários, assine e organize as páginas de um PDF, grátis e sem cadastro. O arquivo não sai do seu computador.',
      },
    },
  },
  {
    path: 'editor',
    loadComponent: () => import('../paginas/desktop/editor-inicio.page').then((m) => m.EditorInicioPage),
    title: 'Editor de PDF — Tolvanesk',
    canDeactivate: [saidaDoEditor],
  },
  {
    path: 'barra-do-app',
    loadComponent: () => import('../paginas/desktop/paginas').then((m) => m.BarraDoAppPage),
    title: 'Tolvanesk',
  },
  {
    path: 'janela-do-token',
    loadComponent: () => import('../paginas/desktop/janela-do-token.page').then((m) => m.JanelaDoTokenPage),
    title: 'Tolvanesk · assinar com o token',
  },
  {
    path: 'app/sem-conexao',
    loadComponent: () => import('../paginas/desktop/sem-conexao.page').then((m) => m.SemConexaoPage),
    title: 'Sem conexão — Tolvanesk',
  },
  {
    path: 'app/boas-vindas',
    loadComponent: () => import('../paginas/painel/boas-vindas.page').then((m) => m.BoasVindasPage),
    title: 'Assinaturas — Tolvanesk',
  },
  {
    path: 'entrar',
    loadComponent: () => import('../paginas/painel/entrar.page').then((m) => m.LoginPage),
    title: 'Entrar — Tolvanesk',
  },
  {
    path: 'conectar-app',
    loadComponent: () => import('../paginas/site/conectar-app.page').then((m) => m.ConectarAppPage),
    title: 'Conectar o app — Tolvanesk',
    canActivate: [exigeSessaoParaConectar],
  },
  {
    path: 'app',
    pathMatch: 'full',
    redirectTo: ({ queryParams }) => {
      if (queryParams['origem'] === 'app') inject(Instalacao).marcarAbertoPeloIcone();
      const router = inject(Router);
      if (inject(Sessao).autenticado()) return router.parseUrl('/documentos/todos');
      const janela = inject(JANELA);
      return router.parseUrl(emMoldura(janela) || dentroDoApp(janela) ? '/app/boas-vindas' : '/entrar');
    },
  },
  {
    path: '',
    loadComponent: () => import('../paginas/painel/shell.layout').then((m) => m.Shell),
    canActivate: [exigeSessao],
    children: [
      {
        path: 'documentos/novo',
        loadComponent: () => import('../paginas/painel/documento-novo.page').then((m) => m.DocumentNewPage),
        title: 'Novo documento — Tolvanesk',
      },
    ],
  },
  { path: '404', ...naoEncontrada },
  { path: '**', ...naoEncontrada },
];
