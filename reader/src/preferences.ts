// Remembered preferences in the web view's per-origin storage. Every access may throw (storage
// disabled, quota exceeded, an opaque origin), so each one is wrapped and reported as a flag;
// the caller decides which status message that means.
import { builtInProfiles, readProfileFile, writeProfileFile, type ComfortProfile } from './profiles';

export const COMFORT_KEY = 'lumenpage_comfort_v2';
export const LEGACY_USER_KEY = 'lumenpage_user';

export const PREFERENCE_MESSAGES = {
  ready: 'Ready. Everything in the reader works offline.',
  legacyPresent: 'Older prototype account data is present. Use Privacy → Clear older prototype data to remove the old password and prescription record.',
  unreadable: 'Saved preferences could not be read. Defaults loaded; the saved file was not overwritten.',
  notSaved: 'Preferences could not be saved. Your current session still works.',
  notRemoved: 'Saved settings could not be removed.',
} as const;

function storage(): Storage {
  // Reading the property itself throws where storage is denied.
  return window.localStorage;
}

export interface StartPreferences {
  profiles: ComfortProfile[];
  remember: boolean;
  /** The start warning, or null when there is none. */
  warning: string | null;
}

/** The start steps: the remembered list if it reads cleanly, else the built-ins and remember off. */
export function loadStartPreferences(): StartPreferences {
  try {
    const local = storage();
    let profiles = builtInProfiles();
    let remember = false;
    const stored = local.getItem(COMFORT_KEY);
    if (stored !== null && stored !== '') {
      const read = readProfileFile(stored);
      if (!read.ok) throw new Error(read.message);
      profiles = read.value;
      remember = true;
    }
    // The old prototype's record is only tested for presence; its content is never looked at.
    const legacy = local.getItem(LEGACY_USER_KEY);
    const warning = legacy !== null && legacy !== '' ? PREFERENCE_MESSAGES.legacyPresent : null;
    return { profiles, remember, warning };
  } catch {
    // The stored text is left as it is: only switching remember on again replaces it.
    return { profiles: builtInProfiles(), remember: false, warning: PREFERENCE_MESSAGES.unreadable };
  }
}

/** Writes the list exactly as an export would; false when the text could not be stored. */
export function writeRememberedProfiles(profiles: readonly ComfortProfile[]): boolean {
  const text = writeProfileFile(profiles);
  if (!text.ok) return false;
  try {
    storage().setItem(COMFORT_KEY, text.value);
    return true;
  } catch {
    return false;
  }
}

export function removeRememberedProfiles(): boolean {
  try {
    storage().removeItem(COMFORT_KEY);
    return true;
  } catch {
    return false;
  }
}

/** Removes the remembered list and then the old prototype record; stops at the first failure. */
export function removeAppData(): boolean {
  try {
    const local = storage();
    local.removeItem(COMFORT_KEY);
    local.removeItem(LEGACY_USER_KEY);
    return true;
  } catch {
    return false;
  }
}
