// Runs one editor operation through motor_executar: the options first, then
// the files, with their sizes in x-tolvanesk-tamanhos; decodes the answer
// (u32 LE report length, report, PDF).
window.motor = async (operacao, opcoes, arquivos) => {
  const texto = new TextEncoder().encode(JSON.stringify(opcoes));
  const partes = [texto, ...arquivos];
  const total = partes.reduce((n, p) => n + p.length, 0);
  const corpo = new Uint8Array(total);
  let em = 0;
  for (const p of partes) { corpo.set(p, em); em += p.length; }
  try {
    const r = new Uint8Array(await chamar('motor_executar', corpo, { headers: {
      'x-tolvanesk-operacao': operacao,
      'x-tolvanesk-tamanhos': partes.map((p) => p.length).join(','),
    } }));
    const n = r[0] | (r[1] << 8) | (r[2] << 16) | (r[3] << 24);
    const relatorio = JSON.parse(new TextDecoder().decode(r.subarray(4, 4 + n)));
    const pdf = r.subarray(4 + n);
    return { ok: true, relatorio, pdf: pdf.length, comeco: new TextDecoder().decode(pdf.subarray(0, 5)) };
  } catch (e) {
    return { ok: false, erro: String(e) };
  }
};
