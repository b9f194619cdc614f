// Values fixed when the reader is bundled (reader/build.mjs reads them from config/links.json,
// the same file the native link check is built from).
declare const __LUMENPAGE_LINKS__: {
  readonly productUrl: string;
  readonly approvedHosts: readonly string[];
};

// From config/identity.json, which the native build and the Windows version resource read too.
declare const __LUMENPAGE_IDENTITY__: {
  readonly productName: string;
  readonly version: string;
  readonly buildNumber: number;
  readonly authors: string;
};

interface LumenpageNativeEntryPoint {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

interface Window {
  lumenpageNative?: LumenpageNativeEntryPoint;
}
