import { carregarFontesDeAssinatura, fonteConhecida, FONTES_DE_ASSINATURA, iniciaisDaAssinatura, nomeDaFace } from './fontes-de-assinatura';

describe('signature fonts', () => {
  it.each([
    ['Maria da Silva', 3, 'MS'],
    ['ana maria de souza lima', 3, 'ASL'],
    ['de la', 3, ''],
    ['   ', 3, ''],
    ['João  Pedro\tAlves', 3, 'JPA'],
    ['Ana Beatriz Carla Duarte', 2, 'AD'],
    ['Ana Beatriz Carla Duarte', 1, 'A'],
    ['érica von Álvares', 3, 'ÉÁ'],
  ])('initials of %j with limit %i', (nome, limite, esperado) => {
    expect(iniciaisDaAssinatura(nome, limite)).toBe(esperado);
  });

  it('knows the list, its default and face names', () => {
    expect(FONTES_DE_ASSINATURA.map((f) => f.id)).toContain('Alex Brush');
    expect(fonteConhecida('Alex Brush')).toBe(true);
    expect(fonteConhecida('alex brush')).toBe(false);
    expect(fonteConhecida('')).toBe(false);
    expect(fonteConhecida(null)).toBe(false);
    expect(nomeDaFace('Alex Brush')).toBe('TV Alex Brush');
  });

  it('resolves without the font-loading interface, and returns the one promise again', async () => {
    const p = carregarFontesDeAssinatura(undefined);
    expect(carregarFontesDeAssinatura()).toBe(p);
    await expect(p).resolves.toBeUndefined();
  });
});
