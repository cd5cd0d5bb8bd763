// MaintenanceWatch: follows the service's maintenance flag. Reads go without
// credentials and give up after 5 s; anything but a valid answer keeps the last
// value. A refresh during a read joins it.
import { ROUTES } from './routes.js';

export const MAINTENANCE_TIMEOUT_MS = 5000;
export const MAINTENANCE_INTERVAL_MS = 30000;

export class MaintenanceWatch {
  constructor({ apiBase, fetch, send, setTimeout: setTimer = setTimeout, clearTimeout: clearTimer = clearTimeout }) {
    this.apiBase = apiBase;
    this.fetch = fetch;
    this.send = send;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.enabled = false;
    this.known = false;
    this.running = null;
  }

  refresh() {
    if (!this.running) this.running = this.read().finally(() => (this.running = null));
    return this.running;
  }

  async read() {
    const controller = new AbortController();
    const timer = this.setTimer(() => controller.abort(), MAINTENANCE_TIMEOUT_MS);
    try {
      const response = await this.fetch(new URL(ROUTES.maintenance, this.apiBase).toString(), {
        credentials: 'omit',
        cache: 'no-store',
        headers: { Accept: 'application/json' },
        signal: controller.signal,
      });
      if (!response.ok) return;
      const body = await response.json();
      if (!body || typeof body !== 'object' || typeof body.enabled !== 'boolean') return;
      if (!this.known || body.enabled !== this.enabled) {
        this.known = true;
        this.enabled = body.enabled;
        this.send({ type: 'maintenance', enabled: body.enabled });
      }
    } catch {
      // errors keep the last value
    } finally {
      this.clearTimer(timer);
    }
  }
}
