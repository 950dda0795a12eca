import { appTemSessao, entrarPeloNavegador, guardarSessaoNoApp, lerSessaoDoApp, noPainelDoApp, ponteNativa, tomarDocumentoParaAssinar } from './ponte';

const LOCAL = 'tolvanesk-app://localhost';

function janela(endereco: string, respostas: Record<string, unknown>, marca = true) {
  const u = new URL(endereco);
  const chamadas: [string, unknown][] = [];
  const j = {
    location: { protocol: u.protocol, host: u.host },
    __TOLVANESK_DESKTOP__: marca ? true : undefined,
    __TOLVANESK_IPC__: {
      invoke: (comando: string, argumentos?: unknown) => {
        chamadas.push([comando, argumentos]);
        const r = respostas[comando];
        return r instanceof Error ? Promise.reject(r.message) : Promise.resolve(r);
      },
    },
  };
  return { j, chamadas };
}

describe('bridge access functions', () => {
  const registro = { accessToken: 't', user: { id: 1 } };

  it('need the marker and the bridge', () => {
    expect(ponteNativa({})).toBeNull();
    expect(ponteNativa({ __TOLVANESK_DESKTOP__: true })).toBeNull();
    expect(ponteNativa({ __TOLVANESK_DESKTOP__: true, __TOLVANESK_IPC__: { invoke: 1 } })).toBeNull();
    expect(ponteNativa(janela('https://s.test/', {}).j)).not.toBeNull();
    expect(ponteNativa(janela('https://s.test/', {}, false).j)).toBeNull();
  });

  it('in the panel pull and hand the session to the program', async () => {
    const { j, chamadas } = janela('https://s.test/app', { app_sessao: registro, app_sessao_guardar: null });
    expect(noPainelDoApp(j, LOCAL)).toBe(true);
    expect(await lerSessaoDoApp(j, LOCAL)).toEqual(registro);
    expect(await appTemSessao(j, LOCAL)).toBe(true);
    guardarSessaoNoApp(null, j, LOCAL);
    expect(chamadas.map((c) => c[0])).toEqual(['app_sessao', 'app_sessao', 'app_sessao_guardar']);
    expect(chamadas[2][1]).toEqual({ sessao: null });
  });

  it('at the local origin do nothing, and a failure answers null or false', async () => {
    const local = janela(`${LOCAL}/editor`, { app_sessao: registro });
    expect(noPainelDoApp(local.j, LOCAL)).toBe(false);
    expect(await lerSessaoDoApp(local.j, LOCAL)).toBeNull();
    expect(await appTemSessao(local.j, LOCAL)).toBe(false);
    guardarSessaoNoApp(registro, local.j, LOCAL);
    expect(local.chamadas).toEqual([]);
    const falha = janela('https://s.test/app', { app_sessao: new Error('Command app_sessao not allowed by ACL'), app_entrar_pelo_navegador: new Error('x') });
    expect(await lerSessaoDoApp(falha.j, LOCAL)).toBeNull();
    expect(await appTemSessao(falha.j, LOCAL)).toBe(false);
    expect(await entrarPeloNavegador('google', falha.j)).toBe(false);
    expect(await lerSessaoDoApp(janela('https://s.test/app', { app_sessao: { accessToken: 1, user: {} } }).j, LOCAL)).toBeNull();
  });

  it('take the document handed over for signing', async () => {
    const { j, chamadas } = janela('https://s.test/documentos/novo', {
      assinatura_pendente: { nome: 'contrato.pdf', tamanho: 5 },
      assinatura_tomar: new Uint8Array([37, 80, 68, 70, 45]).buffer,
    });
    const f = await tomarDocumentoParaAssinar(j);
    expect([f?.name, f?.type, f?.size]).toEqual(['contrato.pdf', 'application/pdf', 5]);
    expect(new Uint8Array(await f!.arrayBuffer())).toEqual(new Uint8Array([37, 80, 68, 70, 45]));
    expect(chamadas.map((c) => c[0])).toEqual(['assinatura_pendente', 'assinatura_tomar']);
    for (const respostas of [
      { assinatura_pendente: null },
      { assinatura_pendente: { nome: 3 } },
      { assinatura_pendente: { nome: 'a.pdf' }, assinatura_tomar: new ArrayBuffer(0) },
      { assinatura_pendente: { nome: 'a.pdf' }, assinatura_tomar: new Error('Sem documento') },
    ]) {
      expect(await tomarDocumentoParaAssinar(janela('https://s.test/documentos/novo', respostas).j)).toBeNull();
    }
    expect(await tomarDocumentoParaAssinar({})).toBeNull();
  });
});
