// The brightness panel's page side: one run at a time, the display read once and remembered,
// and the changed flag judged against the original level after every receipt.
import { failureText, nativeInvoke } from './bridge';
import { selectedProfile } from './profiles';
import { getState, setState, setStatus, type BrightnessMemory } from './store';

export const BRIGHTNESS_MESSAGES = {
  noBridge: 'System brightness is available only in the Windows desktop build. Reader settings still work here.',
  badValue: 'Brightness must be a whole number from 0 to 100',
  noIdentity: 'Read the display identity before changing brightness',
  warning: 'Restore brightness before closing. Closing the app does not undo it automatically.',
} as const;

export type BrightnessRunKind = 'apply' | 'restore';

interface BrightnessReadingReply {
  supported?: unknown;
  value?: unknown;
  monitorId?: unknown;
  message?: unknown;
}

interface BrightnessReceiptReply {
  applied?: unknown;
  actual?: unknown;
  message?: unknown;
}

const MAX_MONITOR_ID_CHARS = 1024;

// Set and cleared synchronously around a run, so a second press that arrives before the
// disabled buttons are drawn is still ignored.
let running = false;

function setMemory(patch: Partial<BrightnessMemory>): void {
  setState({ brightness: { ...getState().brightness, ...patch } });
  syncLeavePageGuard();
}

function asText(value: unknown): string {
  return typeof value === 'string' ? value : String(value);
}

/** The page's own checks before `set_brightness`; the native side checks again. */
function checkChangeArguments(value: unknown, monitorId: unknown): { value: number; monitorId: string } {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > 100) {
    throw new Error(BRIGHTNESS_MESSAGES.badValue);
  }
  if (typeof monitorId !== 'string' || monitorId.length === 0 || monitorId.length > MAX_MONITOR_ID_CHARS) {
    throw new Error(BRIGHTNESS_MESSAGES.noIdentity);
  }
  return { value, monitorId };
}

export async function runBrightness(kind: BrightnessRunKind): Promise<void> {
  if (running) return;
  running = true;
  setMemory({ busy: true });
  try {
    if (!nativeInvoke) {
      setStatus(BRIGHTNESS_MESSAGES.noBridge);
      return;
    }
    // The level the user saw when pressing Apply, even if the slider moves during the reading.
    const { profiles, selectedId } = getState();
    const requested = kind === 'apply' ? selectedProfile(profiles, selectedId).brightness : null;

    let { originalLevel, monitorId } = getState().brightness;
    if (originalLevel === null || monitorId === null) {
      const reading = ((await nativeInvoke('read_brightness', {})) ?? {}) as BrightnessReadingReply;
      if (reading.supported !== true || reading.value === null || reading.value === undefined
          || typeof reading.monitorId !== 'string' || reading.monitorId === '') {
        setStatus(asText(reading.message));
        return;
      }
      originalLevel = reading.value as number;
      monitorId = reading.monitorId;
      setMemory({ originalLevel, monitorId });
    }

    // Marked before the change is attempted: a failed change may still have moved the display.
    setMemory({ changed: true });
    const args = checkChangeArguments(kind === 'apply' ? requested : originalLevel, monitorId);
    const receipt = ((await nativeInvoke('set_brightness', args)) ?? {}) as BrightnessReceiptReply;
    setStatus(asText(receipt.message));

    const changed = receipt.applied !== true || receipt.actual !== originalLevel;
    // Back at the original level: forget it, so the next Apply reads the display afresh.
    setMemory(changed ? { changed } : { changed, originalLevel: null, monitorId: null });
  } catch (failure) {
    setStatus(failureText(failure));
  } finally {
    running = false;
    setMemory({ busy: false });
  }
}

function confirmLeavingPage(event: BeforeUnloadEvent): void {
  event.preventDefault();
  // An empty return value asks the web view for its own confirmation.
  event.returnValue = '';
}

let guardInstalled = false;

/** The leave-page guard is present exactly while the display may differ from its original level. */
function syncLeavePageGuard(): void {
  const wanted = getState().brightness.changed;
  if (wanted === guardInstalled) return;
  if (wanted) window.addEventListener('beforeunload', confirmLeavingPage);
  else window.removeEventListener('beforeunload', confirmLeavingPage);
  guardInstalled = wanted;
}
