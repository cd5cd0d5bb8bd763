// The service hosts of test builds; the fake service answers for them.
export const TEST_HOSTS = Object.freeze({
  webApp: 'app.mivo.test',
  stagingWebApp: 'staging.mivo.test',
  api: 'api.mivo.test',
  stagingApi: 'api.staging.mivo.test',
});
