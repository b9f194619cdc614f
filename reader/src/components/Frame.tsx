import type { ComponentChildren } from 'preact';
import { inDesktopWindow } from '../bridge';
import { BUILD_LINE, FOOTER_LINE } from '../identity';
import { showPage } from '../sidePages';
import type { PageId } from '../store';

export const NAVIGATION_ENTRIES: readonly { page: PageId; label: string }[] = [
  { page: 'reader', label: 'Read comfortably' },
  { page: 'research', label: 'Optical research' },
  { page: 'billing', label: 'Subscription' },
  { page: 'privacy', label: 'Privacy & help' },
  { page: 'history', label: 'Update history' },
];

export const RUNTIME_LABEL = `${inDesktopWindow ? 'Windows desktop' : 'Browser preview'} · local reader`;

function skipToContent(event: MouseEvent): void {
  // Focus the main area without writing a fragment into the document's address.
  event.preventDefault();
  const main = document.getElementById('main');
  main?.focus();
  main?.scrollIntoView();
}

export function StatusLine({ status, below }: { status: string; below: boolean }) {
  return (
    <p class={below ? 'status-line status-line-below' : 'status-line'} role="status" aria-live="polite">
      {status}
    </p>
  );
}

interface FrameProps {
  page: PageId;
  status: string;
  children: ComponentChildren;
}

export function Frame({ page, status, children }: FrameProps) {
  // The update-history page keeps its document in view first; its status follows the card.
  const statusBelow = page === 'history';
  return (
    <>
      <a class="skip-link" href="#main" onClick={skipToContent}>Skip to content</a>
      <header class="app-header">
        <div class="brand">
          <img class="brand-logo" src="./assets/lumenpage-icon.svg" alt="Lumenpage logo" width={64} height={64} />
          <div class="brand-text">
            <strong class="product-name">Lumenpage</strong>
            <span class="build-line">{BUILD_LINE}</span>
          </div>
        </div>
        <div class="runtime-pill">
          <img class="maker-logo" src="./assets/tessamund-logo.png" alt="Tessamund company logo" width={40} height={40} />
          <span>{RUNTIME_LABEL}</span>
        </div>
      </header>
      <div class="frame">
        <aside class="sidebar">
          <nav aria-label="Main navigation">
            <ul class="nav-list">
              {NAVIGATION_ENTRIES.map((entry) => (
                <li key={entry.page}>
                  <button
                    type="button"
                    class="nav-entry"
                    aria-current={entry.page === page ? 'page' : undefined}
                    onClick={() => showPage(entry.page)}
                  >
                    {entry.label}
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <div class="side-note">
            <strong>Your screen. Your pace.</strong>
            <p>Keep using your prescribed eyewear. Readability preferences do not correct eyesight.</p>
            <small>Working name pending clearance</small>
          </div>
        </aside>
        <main id="main" tabIndex={-1}>
          {!statusBelow && <StatusLine status={status} below={false} />}
          {children}
          {statusBelow && <StatusLine status={status} below={true} />}
          <footer class="app-footer">
            <span>{FOOTER_LINE}</span>
          </footer>
        </main>
      </div>
    </>
  );
}
