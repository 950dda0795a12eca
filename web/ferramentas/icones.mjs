// Seeds the editor's 97 icons from lucide-static (ISC licence): takes each
// icon's elements as path data, marks our highlight (`destaque`) and filled
// (`cheio`) strokes, and writes src/app/comum/icones/desenhos.ts with the
// licence beside it. Run by hand (npm run icones) when the set changes; the
// output is committed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const VERSAO = '1.87.0';
const aqui = dirname(fileURLToPath(import.meta.url));
const destino = join(aqui, '..', 'src', 'app', 'comum', 'icones');

// nome: [lucide, rótulo, destaque (índices), cheio (índices)]
const FERRAMENTAS = {
  exportar: ['file-output', 'Exportar PDF', [2]],
  'preencher-assinar': ['file-pen-line', 'Preencher e assinar', [0]],
  'assinar-tolvanesk': ['signature', 'Assinar com Tolvanesk', [1]],
  'enviar-assinatura': ['send', 'Enviar para assinatura', [1]],
  editar: ['square-pen', 'Editar PDF', [1]],
  criar: ['file-plus', 'Criar PDF', [2, 3]],
  combinar: ['combine', 'Combinar arquivos', [0]],
  organizar: ['layout-grid', 'Organizar páginas', [1]],
  paginas: ['files', 'Páginas', [0]],
  inserir: ['between-horizontal-start', 'Inserir páginas', [2]],
  extrair: ['file-symlink', 'Extrair páginas', [2]],
  dividir: ['scissors', 'Dividir PDF', [2, 3]],
  'cabecalho-rodape': ['panel-top', "Cabeçalho, rodapé e marca d'água", [1]],
  inverter: ['arrow-down-up', 'Inverter a ordem', [2, 3]],
  substituir: ['replace', 'Substituir páginas', [4, 5]],
  rotulos: ['tags', 'Rótulos de página', [2], [2]],
  cortar: ['crop', 'Cortar páginas', [1]],
  sanitizar: ['eraser', 'Remover informação oculta', [1]],
  auditar: ['scan-search', 'Auditar tarjas', [4, 5]],
  comentarios: ['messages-square', 'Comentários', [1]],
  ler: ['book-open', 'Ler em voz alta', [0]],
  anotar: ['highlighter', 'Anotar', [0]],
  formas: ['shapes', 'Formas', [1]],
  ocr: ['scan-text', 'Digitalizar e OCR', [4, 5, 6]],
  'editar-escaneado': ['scan-line', 'Editar PDF escaneado', [4]],
  comparar: ['git-compare', 'Comparar versões', [2, 3]],
  'imagens-pdf': ['images', 'Imagens para PDF', [1], [1]],
  proteger: ['lock', 'Proteger com senha', [1]],
  ocultar: ['eye-off', 'Ocultar conteúdo', [3]],
  compactar: ['shrink', 'Compactar PDF', [2, 3]],
  formulario: ['clipboard-list', 'Preparar formulário', [2, 3]],
  carimbo: ['stamp', 'Carimbo', [2]],
  certificado: ['badge-check', 'Usar certificado', [1]],
  word: ['file-text', 'Exportar para Word', [2, 3, 4]],
  powerpoint: ['presentation', 'Exportar para PowerPoint', [1]],
  html: ['file-code', 'Exportar para HTML', [2, 3]],
  rtf: ['file-type', 'Exportar para RTF', [2, 3, 4]],
  markdown: ['hash', 'Exportar para Markdown', [0, 1]],
  'converter-pdfa': ['file-archive', 'Converter para PDF/A', [2, 3, 4, 5]],
  'verificar-pdfa': ['file-check', 'Verificar PDF/A', [2]],
};

const BARRA = {
  menu: ['menu', 'Menu'],
  'painel-lateral': ['panel-left', 'Painel lateral', [1]],
  'zoom-mais': ['zoom-in', 'Aumentar o zoom', [2, 3]],
  'zoom-menos': ['zoom-out', 'Diminuir o zoom', [2]],
  buscar: ['search', 'Buscar'],
  'ajustar-largura': ['move-horizontal', 'Ajustar à largura', [2]],
  'ajustar-pagina': ['scan', 'Ajustar à página'],
  'tela-cheia': ['fullscreen', 'Tela cheia', [4], [4]],
  mao: ['hand', 'Mover a página'],
  selecionar: ['mouse-pointer', 'Selecionar'],
  'selecionar-texto': ['text-cursor', 'Selecionar texto'],
  texto: ['type', 'Texto'],
  desenhar: ['brush', 'Desenhar', [1]],
  comentario: ['message-square', 'Comentário'],
  marcador: ['bookmark', 'Marcador'],
  anexo: ['paperclip', 'Anexo'],
  camadas: ['layers', 'Camadas', [0]],
  desfazer: ['undo-2', 'Desfazer'],
  refazer: ['redo-2', 'Refazer'],
  girar: ['rotate-cw', 'Girar à direita', [1]],
  'girar-anti': ['rotate-ccw', 'Girar à esquerda', [1]],
  duplicar: ['copy', 'Duplicar'],
  excluir: ['trash-2', 'Excluir'],
  abrir: ['folder-open', 'Abrir'],
  salvar: ['save', 'Salvar'],
  baixar: ['download', 'Baixar', [1]],
  'app-de-computador': ['monitor-down', 'Baixar o app', [0, 1]],
  imprimir: ['printer', 'Imprimir'],
  anterior: ['chevron-left', 'Página anterior'],
  proxima: ['chevron-right', 'Próxima página'],
  mais: ['ellipsis', 'Mais opções', [], [0, 1, 2]],
  configuracoes: ['settings', 'Configurações'],
  ajuda: ['circle-question-mark', 'Ajuda', [2]],
  informacoes: ['info', 'Informações'],
  fechar: ['x', 'Fechar'],
  adicionar: ['plus', 'Novo'],
  documento: ['file', 'Documento'],
  pasta: ['folder', 'Pasta'],
  modelo: ['layout-template', 'Modelo'],
  pessoa: ['user', 'Perfil'],
  pessoas: ['users', 'Contatos'],
  empresa: ['building-2', 'Empresa'],
  'para-assinar': ['file-pen', 'Para eu assinar', [2]],
  lixeira: ['archive-x', 'Lixeira', [2]],
  suporte: ['life-buoy', 'Suporte'],
  sair: ['log-out', 'Sair da conta'],
  token: ['usb', 'Token A3'],
  pin: ['key-round', 'PIN do certificado', [1], [1]],
  cadeado: ['lock-keyhole', 'Protegido', [0]],
  atencao: ['triangle-alert', 'Atenção', [1, 2]],
  feito: ['circle-check', 'Feito', [1]],
  atualizar: ['refresh-cw', 'Procurar de novo'],
  computador: ['monitor', 'Neste computador'],
  navegador: ['globe', 'No navegador'],
  nuvem: ['cloud', 'Online'],
  'sem-conexao': ['wifi-off', 'Sem conexão'],
  'link-externo': ['external-link', 'Abrir em outra janela', [0]],
};

const n = (v) => Number(v);
const num = (v) => String(Math.round(n(v) * 1000) / 1000);

function caminho([tag, a]) {
  switch (tag) {
    case 'path':
      return a.d;
    case 'line':
      return `M${num(a.x1)} ${num(a.y1)}L${num(a.x2)} ${num(a.y2)}`;
    case 'polyline':
    case 'polygon': {
      const p = a.points.trim().split(/[\s,]+/).map(num);
      let d = `M${p[0]} ${p[1]}`;
      for (let i = 2; i < p.length; i += 2) d += `L${p[i]} ${p[i + 1]}`;
      return tag === 'polygon' ? d + 'Z' : d;
    }
    case 'circle':
    case 'ellipse': {
      const cx = n(a.cx), cy = n(a.cy);
      const rx = n(tag === 'circle' ? a.r : a.rx), ry = n(tag === 'circle' ? a.r : a.ry);
      return `M${num(cx - rx)} ${num(cy)}a${num(rx)} ${num(ry)} 0 1 0 ${num(2 * rx)} 0a${num(rx)} ${num(ry)} 0 1 0 ${num(-2 * rx)} 0`;
    }
    case 'rect': {
      const x = n(a.x ?? 0), y = n(a.y ?? 0), w = n(a.width), h = n(a.height);
      const r = Math.min(n(a.rx ?? a.ry ?? 0), w / 2, h / 2);
      if (r === 0) return `M${num(x)} ${num(y)}h${num(w)}v${num(h)}h${num(-w)}Z`;
      return (
        `M${num(x + r)} ${num(y)}h${num(w - 2 * r)}a${num(r)} ${num(r)} 0 0 1 ${num(r)} ${num(r)}` +
        `v${num(h - 2 * r)}a${num(r)} ${num(r)} 0 0 1 ${num(-r)} ${num(r)}h${num(-(w - 2 * r))}` +
        `a${num(r)} ${num(r)} 0 0 1 ${num(-r)} ${num(-r)}v${num(-(h - 2 * r))}a${num(r)} ${num(r)} 0 0 1 ${num(r)} ${num(-r)}Z`
      );
    }
    default:
      throw new Error(`elemento sem conversão: ${tag}`);
  }
}

const temp = mkdtempSync(join(tmpdir(), 'icones-'));
try {
  execFileSync('npm', ['pack', `lucide-static@${VERSAO}`, '--silent', '--pack-destination', temp], { stdio: ['ignore', 'ignore', 'inherit'] });
  execFileSync('tar', ['xzf', join(temp, `lucide-static-${VERSAO}.tgz`), '-C', temp]);
  // Aliases have a file of their own but no entry in icon-nodes.json: read the files.
  const elementosDe = (nome) => {
    let svg;
    try {
      svg = readFileSync(join(temp, 'package', 'icons', `${nome}.svg`), 'utf8');
    } catch {
      return null;
    }
    return [...svg.matchAll(/<(path|circle|rect|line|polyline|polygon|ellipse)\s([^>]*?)\/?>/g)].map(([, tag, texto]) => [
      tag,
      Object.fromEntries([...texto.matchAll(/([\w-]+)="([^"]*)"/g)].map(([, k, v]) => [k, v])),
    ]);
  };
  const linhas = [];
  for (const [grupo, tabela] of [['ferramenta', FERRAMENTAS], ['barra', BARRA]]) {
    for (const [nome, [lucide, rotulo, destaque = [], cheio = []]] of Object.entries(tabela)) {
      const elementos = elementosDe(lucide);
      if (!elementos) throw new Error(`sem o ícone ${lucide}`);
      for (const i of [...destaque, ...cheio]) if (i >= elementos.length) throw new Error(`${nome}: traço ${i} não existe`);
      const tracos = elementos.map((e, i) => {
        const marcas = [destaque.includes(i) ? 'destaque: true' : '', cheio.includes(i) ? 'cheio: true' : ''].filter(Boolean);
        return `{ d: ${JSON.stringify(caminho(e))}${marcas.length ? ', ' + marcas.join(', ') : ''} }`;
      });
      linhas.push(`  { nome: ${JSON.stringify(nome)}, rotulo: ${JSON.stringify(rotulo)}, grupo: '${grupo}', tracos: [${tracos.join(', ')}] },`);
    }
  }
  const texto =
    `// Generated by ferramentas/icones.mjs from lucide-static ${VERSAO} (ISC, see LICENSE-lucide.txt).\n` +
    `// Strokes on a 24 × 24 grid; \`destaque\` strokes take the highlight colour, \`cheio\` ones are filled.\n\n` +
    `export interface Traco {\n  readonly d: string;\n  readonly destaque?: boolean;\n  readonly cheio?: boolean;\n}\n\n` +
    `export interface DesenhoDeIcone {\n  readonly nome: string;\n  readonly rotulo: string;\n  readonly grupo: 'ferramenta' | 'barra';\n  readonly tracos: readonly Traco[];\n}\n\n` +
    `export const DESENHOS: readonly DesenhoDeIcone[] = [\n${linhas.join('\n')}\n];\n`;
  writeFileSync(join(destino, 'desenhos.ts'), texto);
  copyFileSync(join(temp, 'package', 'LICENSE'), join(destino, 'LICENSE-lucide.txt'));
  console.log(`${linhas.length} ícones`);
} finally {
  rmSync(temp, { recursive: true, force: true });
}
