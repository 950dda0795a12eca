import { Routes } from '@angular/router';

import { saidaDoEditorNaDemonstracao } from './saida-do-editor';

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
    path: 'leitor',
    loadComponent: () => import('../paginas/desktop/leitor.page').then((m) => m.LeitorPage),
    title: 'Leitor e editor de PDF grátis — Tolvanesk',
    canDeactivate: [saidaDoEditorNaDemonstracao],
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
    canDeactivate: [saidaDoEditorNaDemonstracao],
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
  { path: '404', ...naoEncontrada },
  { path: '**', ...naoEncontrada },
];
