// Runs asynchronous tasks one after another, in the order they were queued. A task starts only
// when the one before it has settled, whether it succeeded or failed.
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task, task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}
