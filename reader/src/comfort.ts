// Actions on the profile list. Each one changes the list first, reports, and then writes the
// remembered copy, so a failed write is the last word in the status line.
import {
  builtInProfiles, DEFAULT_PROFILE_ID, PROFILE_FILE_NAME, readProfileFile, selectedProfile,
  validateProfile, writeProfileFile, type ComfortProfile,
} from './profiles';
import { PREFERENCE_MESSAGES, removeRememberedProfiles, writeRememberedProfiles } from './preferences';
import { getState, setState, setStatus } from './store';

export const COMFORT_MESSAGES = {
  reset: 'Comfort preferences reset. Windows brightness was not changed.',
  imported: 'Validated comfort profiles imported. No account or prescription data was imported.',
  fileTooLarge: 'File is too large. Text limit: 500 KB; profiles: 50 KB.',
  fileUnreadable: 'File could not be read',
} as const;

export const MAX_PROFILE_FILE_BYTES = 50_000;
/** How long the exported file's object address stays valid after the download starts. */
export const EXPORT_URL_LIFETIME_MS = 1_000;

/** Writes the current list while remembering is on; a failure keeps remember on for the next try. */
export function persistRememberedProfiles(): void {
  const { remember, profiles } = getState();
  if (!remember) return;
  if (!writeRememberedProfiles(profiles)) setStatus(PREFERENCE_MESSAGES.notSaved);
}

function replaceProfiles(profiles: ComfortProfile[], selectedId: string, status?: string): void {
  setState(status === undefined ? { profiles, selectedId } : { profiles, selectedId, status });
  persistRememberedProfiles();
}

/** Choosing a profile is not a change of the list, so nothing is written. */
export function selectProfile(id: string): void {
  setState({ selectedId: id });
}

export function updateSelectedProfile(fields: Partial<Omit<ComfortProfile, 'id'>>): void {
  const { profiles, selectedId } = getState();
  const target = selectedProfile(profiles, selectedId);
  const checked = validateProfile({ ...target, ...fields });
  if (!checked.ok) {
    setStatus(checked.message);
    return;
  }
  replaceProfiles(profiles.map((profile) => (profile === target ? checked.value : profile)), selectedId);
}

export function resetProfiles(): void {
  replaceProfiles(builtInProfiles(), DEFAULT_PROFILE_ID, COMFORT_MESSAGES.reset);
}

export function setRemember(on: boolean): void {
  if (on) {
    setState({ remember: true });
    persistRememberedProfiles();
    return;
  }
  const removed = removeRememberedProfiles();
  setState(removed ? { remember: false } : { remember: false, status: PREFERENCE_MESSAGES.notRemoved });
}

export function exportProfiles(): void {
  const text = writeProfileFile(getState().profiles);
  if (!text.ok) {
    setStatus(text.message);
    return;
  }
  const address = URL.createObjectURL(new Blob([text.value], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = address;
  link.download = PROFILE_FILE_NAME;
  link.rel = 'noopener';
  link.click();
  // The download has taken its own reference by then; releasing at once can cancel it.
  window.setTimeout(() => URL.revokeObjectURL(address), EXPORT_URL_LIFETIME_MS);
}

export async function importProfiles(file: File | undefined): Promise<void> {
  if (!file) return;
  if (file.size > MAX_PROFILE_FILE_BYTES) {
    setStatus(COMFORT_MESSAGES.fileTooLarge);
    return;
  }
  let text: string;
  try {
    text = await file.text();
  } catch (failure) {
    setStatus(messageOr(failure, COMFORT_MESSAGES.fileUnreadable));
    return;
  }
  const read = readProfileFile(text);
  if (!read.ok) {
    setStatus(read.message || COMFORT_MESSAGES.fileUnreadable);
    return;
  }
  replaceProfiles(read.value, read.value[0].id, COMFORT_MESSAGES.imported);
}

export function messageOr(failure: unknown, fallback: string): string {
  const message = failure instanceof Error ? failure.message : undefined;
  return message ? message : fallback;
}
