import { TestBed } from '@angular/core/testing';

import { Idioma } from './idioma';
import { SeletorDeIdioma } from './seletor-de-idioma';

describe('the language selector', () => {
  beforeEach(() => localStorage.clear());

  async function montar() {
    const f = TestBed.createComponent(SeletorDeIdioma);
    document.body.appendChild(f.nativeElement);
    await f.whenStable();
    return { f, raiz: f.nativeElement as HTMLElement, idioma: TestBed.inject(Idioma) };
  }

  it('opens on the current language, moves with the keys and chooses with Enter', async () => {
    const { f, raiz, idioma } = await montar();
    idioma.escolher('pt-BR');
    await f.whenStable();
    const botao = raiz.querySelector<HTMLButtonElement>('[data-testid=seletor-de-idioma]')!;
    expect(botao.getAttribute('aria-label')).toBe('Idioma · Language · Idioma: Português');
    botao.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown' }));
    await f.whenStable();
    const lista = raiz.querySelector<HTMLElement>('[role=listbox]')!;
    expect(botao.getAttribute('aria-expanded')).toBe('true');
    expect(lista.id).toBe(`${botao.getAttribute('aria-controls')}`);
    expect(lista.getAttribute('aria-activedescendant')).toMatch(/^tv-idioma-\d+-opcao-0$/);
    const tecla = async (key: string) => {
      lista.dispatchEvent(new KeyboardEvent('keydown', { key }));
      await f.whenStable();
    };
    await tecla('End');
    await tecla('ArrowDown');
    expect(lista.getAttribute('aria-activedescendant')).toMatch(/-opcao-2$/);
    await tecla('ArrowUp');
    await tecla('Enter');
    expect(idioma.atual()).toBe('en-US');
    expect(localStorage.getItem('tolvanesk.idioma')).toBe('en-US');
    expect(raiz.querySelector('[role=listbox]')).toBeNull();
    expect(document.activeElement).toBe(botao);
    f.destroy();
  });

  it('closes on Escape and on a click outside, and hides while a document pins the language', async () => {
    const { f, raiz, idioma } = await montar();
    const botao = raiz.querySelector<HTMLButtonElement>('button')!;
    botao.click();
    await f.whenStable();
    raiz.querySelector('[role=listbox]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await f.whenStable();
    expect(raiz.querySelector('[role=listbox]')).toBeNull();
    botao.click();
    await f.whenStable();
    document.body.click();
    await f.whenStable();
    expect(raiz.querySelector('[role=listbox]')).toBeNull();
    idioma.fixarPeloDocumento('es');
    await f.whenStable();
    expect(raiz.querySelector('button')).toBeNull();
    idioma.liberarDocumento();
    f.destroy();
  });
});
