// Routes native events to the page's listeners by name.
//
// Events of a name that has no listener are kept (at most `pendingLimit` per name, the oldest
// dropped first) and handed, in order, to the next listener registered for that name before
// listen() returns. So an event raised before the page got round to listening is not lost.
// Live events (`liveEvents`, such as data batches) are never kept: one that nobody listens to
// is stale by the time a listener comes, and replaying a burst of old batches to the next
// attachment would show another session's data.
// Single-threaded like the rest of the page: no locking.

export type EventHandler<T = unknown> = (payload: T) => void;

interface Registration {
  handler: EventHandler;
  active: boolean;
}

export class EventHub {
  private readonly listeners = new Map<string, Registration[]>();
  private readonly pending = new Map<string, unknown[]>();
  private readonly droppedNames = new Set<string>();

  constructor(
    private readonly pendingLimit: number,
    private readonly liveEvents: ReadonlySet<string> = new Set(),
  ) {}

  dispatch(event: string, payload: unknown): void {
    const registrations = this.listeners.get(event);
    if (!registrations || registrations.length === 0) {
      if (!this.liveEvents.has(event)) this.keep(event, payload);
      return;
    }
    // A handler may add or remove listeners; run the ones registered now that are still active.
    for (const registration of [...registrations]) {
      if (registration.active) this.call(event, registration.handler, payload);
    }
  }

  listen<T>(event: string, handler: EventHandler<T>): () => void {
    const registration: Registration = { handler: handler as EventHandler, active: true };
    const registrations = this.listeners.get(event) ?? [];
    registrations.push(registration);
    this.listeners.set(event, registrations);

    const kept = this.pending.get(event);
    if (kept) {
      this.pending.delete(event);
      for (const payload of kept) {
        if (registration.active) this.call(event, registration.handler, payload);
      }
    }

    return () => this.remove(event, registration);
  }

  private remove(event: string, registration: Registration): void {
    if (!registration.active) return;
    registration.active = false;
    const remaining = (this.listeners.get(event) ?? []).filter((r) => r !== registration);
    if (remaining.length === 0) this.listeners.delete(event);
    else this.listeners.set(event, remaining);
  }

  private keep(event: string, payload: unknown): void {
    const kept = this.pending.get(event) ?? [];
    kept.push(payload);
    if (kept.length > this.pendingLimit) {
      kept.splice(0, kept.length - this.pendingLimit);
      if (!this.droppedNames.has(event)) {
        this.droppedNames.add(event);
        console.warn(`[bridge] No listener for "${event}": keeping the last ${this.pendingLimit} events, dropping older ones`);
      }
    }
    this.pending.set(event, kept);
  }

  private call(event: string, handler: EventHandler, payload: unknown): void {
    try {
      handler(payload);
    } catch (error) {
      console.error(`[bridge] Listener of "${event}" failed:`, error);
    }
  }
}
