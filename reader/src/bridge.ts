// The desktop shell places its command entry point into the main window before the page runs;
// an ordinary browser has none. Decided once at start, like the rest of the page's setting.

export type NativeInvoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

function findEntryPoint(): NativeInvoke | null {
  const entryPoint = typeof window === 'undefined' ? undefined : window.lumenpageNative;
  if (entryPoint && typeof entryPoint.invoke === 'function') {
    return (command, args) => entryPoint.invoke(command, args);
  }
  return null;
}

export const nativeInvoke: NativeInvoke | null = findEntryPoint();

export const inDesktopWindow = nativeInvoke !== null;

/** A refused call rejects with the plain refusal text; an Error shows its own message. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' ? failure : String(failure);
}
