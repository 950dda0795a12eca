import { GerenteDeInteracao, LugarNaPagina, MODO_DO_LUGAR, capturarLugar, comoMostrado, retanguloComoMostrado } from './comentarios-no-lugar';

type Maos = Parameters<GerenteDeInteracao['registerHandlers']>[0]['handlers'];

/** An interaction manager that keeps what is registered and which mode is on. */
function gerente() {
  const maos = new Map<number, Maos>();
  let modo = 'pointerMode';
  const g: GerenteDeInteracao = {
    registerMode: () => undefined,
    registerHandlers: (o) => {
      maos.set(o.pageIndex, o.handlers);
      return () => maos.delete(o.pageIndex);
    },
    forDocument: () => ({ activate: (m) => (modo = m), activateDefaultMode: () => (modo = 'pointerMode'), getActiveMode: () => modo }),
  };
  return { g, maos, modo: () => modo };
}

const evt = {};
const carta = { largura: 612, altura: 792, giro: 0 };
const em = (x: number, y: number) => ({ x, y });

describe('the place shown on the page', () => {
  it('a point of the unturned page is turned with the page as it is shown', () => {
    const casos: [number, [number, number]][] = [
      [0, [100, 200]],
      [1, [592, 100]],
      [2, [512, 592]],
      [3, [200, 512]],
      [-1, [200, 512]],
      [5, [592, 100]],
    ];
    for (const [giro, esperado] of casos) expect(comoMostrado([100, 200], { ...carta, giro }), String(giro)).toEqual(esperado);
    expect(retanguloComoMostrado([100, 200, 150, 260], { ...carta, giro: 1 })).toEqual([532, 100, 592, 150]);
  });

  it('a drag gives its path, a click its point, on the page it was made on, and stopping gives the viewer its mode back', () => {
    const { g, maos, modo } = gerente();
    const feitos: LugarNaPagina[] = [];
    const parar = capturarLugar(g, 'doc', [carta, carta, { ...carta, giro: 1 }], 'arrastar', (l) => feitos.push(l));
    expect(modo()).toBe(MODO_DO_LUGAR);
    expect([...maos.keys()]).toEqual([0, 1, 2]);
    const p = maos.get(1)!;
    p.onPointerDown!(em(10, 20), evt);
    p.onPointerMove!(em(10.2, 20.1), evt);
    p.onPointerMove!(em(40.123, 60), evt);
    p.onPointerUp!(em(80, 90), evt);
    maos.get(2)!.onPointerDown!(em(5, 5), evt);
    maos.get(2)!.onPointerUp!(em(5, 5), evt);
    // A move on a page no drag began on is nothing.
    maos.get(0)!.onPointerMove!(em(1, 1), evt);
    expect(feitos).toEqual([
      { pagina: 2, pontos: [[10, 20], [40.12, 60], [80, 90]] },
      // The third page is shown turned a quarter clockwise.
      { pagina: 3, pontos: [[787, 5]] },
    ]);
    parar();
    expect(maos.size).toBe(0);
    expect(modo()).toBe('pointerMode');
  });

  it('the gesture is traced over the page as it goes, and the trace goes with it', () => {
    const { g, maos } = gerente();
    const parar = capturarLugar(g, 'doc', [carta], 'arrastar', () => undefined, 'caixa');
    const traco = () => document.querySelector('[data-testid=rastro-do-lugar]');
    const p = maos.get(0)!;
    p.onPointerDown!(em(10, 20), { clientX: 100, clientY: 50 });
    p.onPointerMove!(em(30, 40), { clientX: 160, clientY: 90 });
    expect(traco()?.querySelector('rect')?.getAttribute('width')).toBe('60');
    expect(traco()?.querySelector('rect')?.getAttribute('height')).toBe('40');
    p.onPointerUp!(em(30, 40), { clientX: 160, clientY: 90 });
    expect(traco()).toBeNull();
    // A shape's corners so far, its last side following the pointer; stopping takes the trace away.
    parar();
    capturarLugar(g, 'doc', [carta], 'vertices', () => undefined);
    const v = maos.get(0)!;
    v.onPointerDown!(em(1, 1), { clientX: 10, clientY: 10 });
    v.onPointerDown!(em(5, 1), { clientX: 50, clientY: 10 });
    v.onPointerMove!(em(5, 5), { clientX: 50, clientY: 50 });
    expect(traco()?.querySelector('polyline')?.getAttribute('points')).toBe('10,10 50,10 50,50');
    v.onDoubleClick!(em(5, 5), {});
    expect(traco()).toBeNull();
  });

  it('corners are clicked one after another, a double click ends the shape, and a click on another page starts it again there', () => {
    const { g, maos } = gerente();
    const feitos: LugarNaPagina[] = [];
    capturarLugar(g, 'doc', [carta, carta], 'vertices', (l) => feitos.push(l));
    const [a, b] = [maos.get(0)!, maos.get(1)!];
    a.onPointerDown!(em(1, 1), evt);
    // Escape lets go of the corners clicked so far.
    b.onPointerDown!(em(90, 90), evt);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    b.onDoubleClick!(em(90, 90), evt);
    expect(feitos).toEqual([]);
    b.onPointerDown!(em(10, 10), evt);
    b.onPointerDown!(em(50, 10), evt);
    b.onPointerDown!(em(30, 40), evt);
    // The double click's second press falls on the last corner.
    b.onPointerDown!(em(30, 40), evt);
    b.onDoubleClick!(em(30, 40), evt);
    expect(feitos).toEqual([{ pagina: 2, pontos: [[10, 10], [50, 10], [30, 40]] }]);
  });
});
