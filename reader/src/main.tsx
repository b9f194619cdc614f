import { render } from 'preact';
import { persistRememberedProfiles } from './comfort';
import { App } from './components/App';
import { loadStartPreferences, PREFERENCE_MESSAGES } from './preferences';
import { watchFullScreen } from './readerText';
import { SAMPLE_TEXT } from './sampleText';
import { initState } from './store';

function start(): void {
  const start = loadStartPreferences();
  initState({
    profiles: start.profiles,
    selectedId: start.profiles[0].id,
    remember: start.remember,
    text: SAMPLE_TEXT,
    page: 'reader',
    status: start.warning ?? PREFERENCE_MESSAGES.ready,
    fullScreen: false,
    brightness: { originalLevel: null, monitorId: null, changed: false, busy: false },
    billingInterval: 'month',
    clearConfirmationOpen: false,
  });
  // The remembered copy is rewritten once at start, in the form this build writes.
  persistRememberedProfiles();
  watchFullScreen();
  const root = document.getElementById('root');
  if (root) render(<App />, root);
}

start();
