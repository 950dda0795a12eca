// Draws the brand files of /marca/ and the site icon from the product
// symbol (a dark rounded square, a white signature stroke, a blue base line)
// and the wordmark, rasterised by Debian's Chromium. Run by hand (npm run
// marca) when the mark changes; the output in public/ is committed.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const publico = join(dirname(fileURLToPath(import.meta.url)), '..', 'public');
const marca = join(publico, 'marca');

const CURVA = 'M22 56c6-14 12-24 17-24 6 0-2 22 4 22 5 0 9-16 14-16 4 0 2 12 7 12 4 0 8-6 14-9';
const BASE = 'M26 74h48';

function simbolo({ escuro = false, margem = 0, fundo = null, traco = [9, 7] } = {}) {
  const quadro = escuro ? '#F1F3F6' : '#1D222C';
  const curva = escuro ? '#1D222C' : '#fff';
  const s = 100 - 2 * margem;
  const escala = s / 100;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">` +
    (fundo ? `<rect width="100" height="100" fill="${fundo}"/>` : '') +
    `<g transform="translate(${margem} ${margem}) scale(${escala})">` +
    (fundo ? '' : `<rect width="100" height="100" rx="22" fill="${quadro}"/>`) +
    `<path d="${CURVA}" fill="none" stroke="${curva}" stroke-width="${traco[0]}" stroke-linecap="round" stroke-linejoin="round"/>` +
    `<path d="${BASE}" fill="none" stroke="#3366FF" stroke-width="${traco[1]}" stroke-linecap="round"/></g></svg>\n`
  );
}

function logo({ escuro = false } = {}) {
  const acento = escuro ? '#7fa0ff' : '#36f';
  const texto = escuro ? '#fff' : '#1d222c';
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 430 100" width="430" height="100">` +
    `<path d="M96 18v14M89 25h14" stroke="${acento}" stroke-width="7" stroke-linecap="round"/>` +
    `<path d="${CURVA}" transform="translate(2 0)" fill="none" stroke="${texto}" stroke-width="9" stroke-linecap="round" stroke-linejoin="round"/>` +
    `<path d="M24 80h58" stroke="${acento}" stroke-width="7" stroke-linecap="round"/>` +
    `<text x="124" y="72" font-family="'Hanken Grotesk', 'DejaVu Sans', sans-serif" font-weight="700" font-size="56" letter-spacing="-1.1" fill="${texto}">Tolvanesk</text></svg>\n`
  );
}

const arquivos = {
  'simbolo.svg': simbolo(),
  'simbolo-escuro.svg': simbolo({ escuro: true }),
  'icone.svg': simbolo(),
  'favicon.svg': simbolo({ traco: [12, 10] }),
  'icone-maskable.svg': simbolo({ fundo: '#1D222C', margem: 14 }),
  'logo.svg': logo(),
};
for (const [nome, texto] of Object.entries(arquivos)) writeFileSync(join(marca, nome), texto);

const navegador = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
try {
  const pagina = await navegador.newPage();
  async function png(svg, largura, altura, fundo = null) {
    await pagina.setViewportSize({ width: largura, height: altura });
    const corpo = svg.replace(/width="\d+" height="\d+"/, `width="${largura}" height="${altura}"`);
    await pagina.setContent(`<html><body style="margin:0;background:${fundo ?? 'transparent'}">${corpo}</body></html>`);
    return pagina.screenshot({ omitBackground: !fundo, clip: { x: 0, y: 0, width: largura, height: altura } });
  }
  writeFileSync(join(marca, 'icone-192.png'), await png(arquivos['icone.svg'], 192, 192));
  writeFileSync(join(marca, 'icone-512.png'), await png(arquivos['icone.svg'], 512, 512));
  writeFileSync(join(marca, 'icone-maskable-512.png'), await png(arquivos['icone-maskable.svg'], 512, 512, '#1D222C'));
  writeFileSync(join(marca, 'apple-touch-icon.png'), await png(simbolo({ fundo: '#1D222C', margem: 8 }), 180, 180, '#1D222C'));
  writeFileSync(join(marca, 'logo-email.png'), await png(logo(), 465, 108));
  writeFileSync(join(marca, 'logo-email-escuro.png'), await png(logo({ escuro: true }), 465, 108));

  // favicon.ico: 16, 32 and 48 pixels, each a 32-bit PNG entry.
  const tamanhos = [16, 32, 48];
  const imagens = [];
  for (const t of tamanhos) imagens.push(await png(arquivos['favicon.svg'], t, t));
  const cabeca = Buffer.alloc(6 + 16 * imagens.length);
  cabeca.writeUInt16LE(0, 0);
  cabeca.writeUInt16LE(1, 2);
  cabeca.writeUInt16LE(imagens.length, 4);
  let deslocamento = cabeca.length;
  imagens.forEach((img, i) => {
    const e = 6 + 16 * i;
    cabeca.writeUInt8(tamanhos[i], e);
    cabeca.writeUInt8(tamanhos[i], e + 1);
    cabeca.writeUInt16LE(1, e + 4);
    cabeca.writeUInt16LE(32, e + 6);
    cabeca.writeUInt32LE(img.length, e + 8);
    cabeca.writeUInt32LE(deslocamento, e + 12);
    deslocamento += img.length;
  });
  writeFileSync(join(publico, 'favicon.ico'), Buffer.concat([cabeca, ...imagens]));
} finally {
  await navegador.close();
}
