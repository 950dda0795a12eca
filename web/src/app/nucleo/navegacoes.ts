import { Injectable, inject } from '@angular/core';
import { NavigationEnd, Router } from '@angular/router';

/** The addresses of the last three successful navigations of the page. */
@Injectable({ providedIn: 'root' })
export class Navegacoes {
  private readonly router = inject(Router);
  private readonly ultimas: string[] = [];
  private ligado = false;

  ligar(): void {
    if (this.ligado) return;
    this.ligado = true;
    this.router.events.subscribe((e) => {
      if (!(e instanceof NavigationEnd)) return;
      this.ultimas.push(e.urlAfterRedirects);
      if (this.ultimas.length > 3) this.ultimas.shift();
    });
  }

  /** The navigation before the current one and the one before that, most recent last. */
  anteriores(): string[] {
    return this.ultimas.slice(0, -1).slice(-2);
  }
}
