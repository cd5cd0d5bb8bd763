// EngineConfig: where the engine reaches the service, chosen by the host name of
// the page it runs in. Only the two web app hosts have one.
import { HOSTS } from './hosts.js';

export function engineConfigFor(hostname, hosts = HOSTS) {
  if (hostname === hosts.webApp) {
    const apiBase = `https://${hosts.api}`;
    return Object.freeze({ apiBase, socketUrl: apiBase, socketPath: '/socket/a/', routing: true, staging: false });
  }
  if (hostname === hosts.stagingWebApp) {
    const apiBase = `https://${hosts.stagingApi}`;
    return Object.freeze({ apiBase, socketUrl: apiBase, socketPath: '/socket', routing: true, staging: true });
  }
  return null;
}
