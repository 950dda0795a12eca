import { relatorioDoPdfa } from './pdfa';
import './traducoes-do-pdfa';

describe('the PDF/A reports', () => {
  const relatorio = {
    nivel: '2b',
    conforme: false,
    convertivel: false,
    total: 3,
    achados: [
      { clausula: '6.2.11.4.1', pagina: null, texto: 'A fonte Helvetica não está embutida.', mensagem: "The font Helvetica isn't embedded", corrigivel: true },
      { clausula: '6.2.9.3', pagina: 2, texto: 'O arquivo tem objetos PostScript, que o PDF/A não aceita.', mensagem: "PostScript XObjects aren't allowed", corrigivel: false },
      'não é um achado',
    ],
    apos_conversao: [{ clausula: '6.2.3', texto: 'Novo.', corrigivel: false }],
  };

  it('reads the findings with their clause, page and whether the conversion mends them', () => {
    expect(relatorioDoPdfa(relatorio, 'pt-BR')).toEqual({
      achados: [
        { clausula: '6.2.11.4.1', pagina: null, texto: 'A fonte Helvetica não está embutida.', corrigivel: true },
        { clausula: '6.2.9.3', pagina: 2, texto: 'O arquivo tem objetos PostScript, que o PDF/A não aceita.', corrigivel: false },
      ],
      total: 3,
      depois: [{ clausula: '6.2.3', pagina: null, texto: 'Novo.', corrigivel: false }],
    });
    // In English, the engine's own message.
    expect(relatorioDoPdfa(relatorio, 'en-US')?.achados[0]?.texto).toBe("The font Helvetica isn't embedded");
    // In Spanish, the Portuguese sentence translated with its values.
    expect(relatorioDoPdfa(relatorio, 'es-MX')?.achados.map((a) => a.texto)).toEqual(['La fuente Helvetica no está incrustada.', 'El archivo tiene objetos PostScript, que el PDF/A no acepta.']);
    expect(relatorioDoPdfa({ nivel: '2b' }, 'pt-BR')).toBeNull();
  });
});
