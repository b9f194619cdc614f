// The build identity the header and footer show, from config/identity.json (fixed when the
// reader is bundled; the native side reads the same file).
export const BUILD_IDENTITY = Object.freeze({ version: __LUMENPAGE_IDENTITY__.version, build: __LUMENPAGE_IDENTITY__.buildNumber });

export const BUILD_LINE = `TEST BUILD · ${BUILD_IDENTITY.version} · Build ${BUILD_IDENTITY.build}`;
export const FOOTER_LINE = `${__LUMENPAGE_IDENTITY__.productName} · ${__LUMENPAGE_IDENTITY__.authors} · test build ${BUILD_IDENTITY.version} · Build ${BUILD_IDENTITY.build}`;
