// Host names of the service. The bundle step fixes them (engine/build.mjs defines
// globalThis.__MIVO_BUILD_HOSTS__); unbundled, as in the node tests, the product's
// own names apply.
export const PRODUCT_HOSTS = Object.freeze({
  webApp: 'app.mivo.ai',
  stagingWebApp: 'staging.mivo.ai',
  api: 'api.mivo.ai',
  stagingApi: 'api.staging.mivo.ai',
});

export const HOSTS = Object.freeze({ ...PRODUCT_HOSTS, ...(globalThis.__MIVO_BUILD_HOSTS__ || {}) });
