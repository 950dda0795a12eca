chamar('app_versao').then((v) => { document.getElementById('versao').textContent = 'Tolvanesk ' + v; }).catch(() => {});
