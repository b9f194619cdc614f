// The build identity the header and footer show; the native side carries the same values.
export const BUILD_IDENTITY = Object.freeze({ version: '0.2.3', build: 3 });

export const BUILD_LINE = `TEST BUILD · ${BUILD_IDENTITY.version} · Build ${BUILD_IDENTITY.build}`;
export const FOOTER_LINE = `Lumenpage · Tessamund · test build ${BUILD_IDENTITY.version} · Build ${BUILD_IDENTITY.build}`;
