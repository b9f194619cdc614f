// Comfort profiles: the record, its validation, the built-ins and the version 2 profile file.
// Everything here is pure so that node tests can drive it directly.

export type Theme = 'paper' | 'warm' | 'dark' | 'contrast';

export interface ComfortProfile {
  id: string;
  name: string;
  fontSize: number;
  lineHeight: number;
  width: number;
  brightness: number;
  theme: Theme;
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; message: string };

export const THEMES: readonly { theme: Theme; label: string }[] = [
  { theme: 'paper', label: 'Paper' },
  { theme: 'warm', label: 'Warm paper' },
  { theme: 'dark', label: 'Soft dark' },
  { theme: 'contrast', label: 'High contrast' },
];

export const PROFILE_LIMITS = {
  fontSize: { min: 16, max: 64 },
  lineHeight: { min: 1.2, max: 2.4 },
  width: { min: 30, max: 100 },
  brightness: { min: 10, max: 100 },
} as const;

export const MAX_PROFILES = 20;
export const MAX_PROFILE_FILE_CHARS = 50_000;
export const PROFILE_FILE_NAME = 'Lumenpage-comfort-profiles.json';

export const PROFILE_MESSAGES = {
  notObject: 'Profile must be an object',
  id: 'Invalid profile ID',
  name: 'Profile name must be 1–60 characters',
  fontSize: 'Invalid fontSize',
  lineHeight: 'Invalid lineHeight',
  width: 'Invalid width',
  brightness: 'Invalid brightness',
  theme: 'Invalid theme',
  fileTooLarge: 'Profile file is too large',
  notVersion2: 'Use a LUMENPAGE version 2 profile file with 1–20 profiles',
  duplicateIds: 'Duplicate profile IDs',
} as const;

const BUILT_IN_PROFILES: readonly Readonly<ComfortProfile>[] = Object.freeze([
  Object.freeze({ id: 'everyday', name: 'Everyday', fontSize: 22, lineHeight: 1.65, width: 68, brightness: 60, theme: 'paper' as Theme }),
  Object.freeze({ id: 'reading', name: 'Large print', fontSize: 30, lineHeight: 1.8, width: 56, brightness: 55, theme: 'paper' as Theme }),
  Object.freeze({ id: 'evening', name: 'Evening', fontSize: 24, lineHeight: 1.7, width: 64, brightness: 35, theme: 'warm' as Theme }),
  Object.freeze({ id: 'contrast', name: 'High contrast', fontSize: 26, lineHeight: 1.75, width: 60, brightness: 50, theme: 'contrast' as Theme }),
]);

export const DEFAULT_PROFILE_ID = 'everyday';

/** Fresh copies every time, so that editing a profile never touches the built-in table. */
export function builtInProfiles(): ComfortProfile[] {
  return BUILT_IN_PROFILES.map((profile) => ({ ...profile }));
}

const PROFILE_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
const MAX_NAME_UNITS = 60;

function isFiniteIn(value: unknown, range: { min: number; max: number }): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= range.min && value <= range.max;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Checks run in a fixed order and the first failing one decides the message. The result holds
 * only the seven known fields, in file order; anything else the input carried is dropped.
 */
export function validateProfile(input: unknown): Outcome<ComfortProfile> {
  if (!isPlainObject(input)) return { ok: false, message: PROFILE_MESSAGES.notObject };
  const { id, name, fontSize, lineHeight, width, brightness, theme } = input;
  if (typeof id !== 'string' || !PROFILE_ID_PATTERN.test(id)) return { ok: false, message: PROFILE_MESSAGES.id };
  // The length limit applies before trimming; the stored name is the trimmed one.
  if (typeof name !== 'string' || name.length > MAX_NAME_UNITS || name.trim() === '') {
    return { ok: false, message: PROFILE_MESSAGES.name };
  }
  if (!isFiniteIn(fontSize, PROFILE_LIMITS.fontSize)) return { ok: false, message: PROFILE_MESSAGES.fontSize };
  if (!isFiniteIn(lineHeight, PROFILE_LIMITS.lineHeight)) return { ok: false, message: PROFILE_MESSAGES.lineHeight };
  if (!isFiniteIn(width, PROFILE_LIMITS.width)) return { ok: false, message: PROFILE_MESSAGES.width };
  // The range is checked on the value as given, then rounded (Math.round rounds halves upward).
  if (!isFiniteIn(brightness, PROFILE_LIMITS.brightness)) return { ok: false, message: PROFILE_MESSAGES.brightness };
  if (typeof theme !== 'string' || !THEMES.some((entry) => entry.theme === theme)) {
    return { ok: false, message: PROFILE_MESSAGES.theme };
  }
  return {
    ok: true,
    value: {
      id,
      name: name.trim(),
      fontSize,
      lineHeight,
      width,
      brightness: Math.round(brightness),
      theme: theme as Theme,
    },
  };
}

/** Reads a version 2 profile file; only `version` and `profiles` matter, other members are ignored. */
export function readProfileFile(text: string): Outcome<ComfortProfile[]> {
  if (text.length > MAX_PROFILE_FILE_CHARS) return { ok: false, message: PROFILE_MESSAGES.fileTooLarge };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
  if (!isPlainObject(parsed) || parsed.version !== 2 || !Array.isArray(parsed.profiles)
      || parsed.profiles.length < 1 || parsed.profiles.length > MAX_PROFILES) {
    return { ok: false, message: PROFILE_MESSAGES.notVersion2 };
  }
  const profiles: ComfortProfile[] = [];
  for (const record of parsed.profiles) {
    const checked = validateProfile(record);
    if (!checked.ok) return checked;
    profiles.push(checked.value);
  }
  const ids = new Set(profiles.map((profile) => profile.id));
  if (ids.size !== profiles.length) return { ok: false, message: PROFILE_MESSAGES.duplicateIds };
  return { ok: true, value: profiles };
}

/**
 * The version 2 text: two-space indentation, members and fields in their fixed order, no line
 * break at the end. Every record is validated on the way out, so a file we write is always one
 * we can read back.
 */
export function writeProfileFile(profiles: readonly ComfortProfile[]): Outcome<string> {
  if (profiles.length < 1 || profiles.length > MAX_PROFILES) return { ok: false, message: PROFILE_MESSAGES.notVersion2 };
  const records: ComfortProfile[] = [];
  for (const profile of profiles) {
    const checked = validateProfile(profile);
    if (!checked.ok) return checked;
    records.push(checked.value);
  }
  if (new Set(records.map((record) => record.id)).size !== records.length) {
    return { ok: false, message: PROFILE_MESSAGES.duplicateIds };
  }
  return { ok: true, value: JSON.stringify({ product: 'LUMENPAGE', version: 2, profiles: records }, null, 2) };
}

/** The list entry with the selected id, or the first entry when none has it. */
export function selectedProfile(profiles: readonly ComfortProfile[], selectedId: string): ComfortProfile {
  return profiles.find((profile) => profile.id === selectedId) ?? profiles[0];
}
