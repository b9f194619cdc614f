// The front end's one state, held in memory for the page's lifetime. Actions change it through
// setState; the view subscribes and redraws. Keeping the state outside the components lets the
// actions run their steps in a fixed order (change, then persist, then report) without waiting
// for a render in between.
import type { ComfortProfile } from './profiles';

export type PageId = 'reader' | 'research' | 'billing' | 'privacy' | 'history';
export type BillingInterval = 'month' | 'year';

export interface BrightnessMemory {
  /** The display's level when it was first read, or null when nothing is remembered. */
  originalLevel: number | null;
  /** The `monitorId` reported with that reading. */
  monitorId: string | null;
  /** The display may differ from its original level. */
  changed: boolean;
  /** An apply or restore is running; both buttons are disabled meanwhile. */
  busy: boolean;
}

export interface ReaderState {
  profiles: ComfortProfile[];
  selectedId: string;
  remember: boolean;
  text: string;
  page: PageId;
  status: string;
  fullScreen: boolean;
  brightness: BrightnessMemory;
  billingInterval: BillingInterval;
  clearConfirmationOpen: boolean;
}

type Listener = () => void;

let current: ReaderState | null = null;
const listeners = new Set<Listener>();

export function initState(state: ReaderState): void {
  current = state;
}

export function getState(): ReaderState {
  if (current === null) throw new Error('Reader state used before start');
  return current;
}

export function setState(patch: Partial<ReaderState>): void {
  current = { ...getState(), ...patch };
  for (const listener of listeners) listener();
}

export function setStatus(status: string): void {
  setState({ status });
}

export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
