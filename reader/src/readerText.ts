// The reader's text: typing, opening a plain-text file, and the focus view.
import { COMFORT_MESSAGES, messageOr } from './comfort';
import { setState, setStatus } from './store';

export const MAX_TEXT_CHARS = 500_000;
export const MAX_TEXT_FILE_BYTES = 500_000;

export const READER_MESSAGES = {
  opened: 'Text opened locally for this session.',
  notPlainText: 'Choose a plain .txt or .md file',
  fullScreenUnavailable: 'Full-screen mode is unavailable in this window.',
} as const;

const PLAIN_TEXT_NAME = /\.(txt|md)$/i;

export function setReaderText(text: string): void {
  setState({ text });
}

export async function openTextFile(file: File | undefined): Promise<void> {
  if (!file) return;
  if (file.size > MAX_TEXT_FILE_BYTES) {
    setStatus(COMFORT_MESSAGES.fileTooLarge);
    return;
  }
  try {
    // File.text() decodes UTF-8 and puts U+FFFD in place of every invalid sequence.
    const text = await file.text();
    if (!PLAIN_TEXT_NAME.test(file.name) || text.includes('\u0000')) {
      setStatus(READER_MESSAGES.notPlainText);
      return;
    }
    setState({ text, status: READER_MESSAGES.opened });
  } catch (failure) {
    setStatus(messageOr(failure, COMFORT_MESSAGES.fileUnreadable));
  }
}

export async function toggleFocusView(surface: HTMLElement | null): Promise<void> {
  try {
    if (document.fullscreenElement) {
      await document.exitFullscreen();
    } else {
      if (!surface || typeof surface.requestFullscreen !== 'function') throw new Error('no full screen');
      await surface.requestFullscreen();
    }
  } catch {
    setStatus(READER_MESSAGES.fullScreenUnavailable);
  }
}

/** The flag follows the document's notifications, so leaving with Escape is noticed too. */
export function watchFullScreen(): void {
  document.addEventListener('fullscreenchange', () => {
    setState({ fullScreen: document.fullscreenElement !== null });
  });
}
