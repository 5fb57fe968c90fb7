/**
 * The table's own entry for `key`, or undefined. Unlike table[key], a key such as
 * "constructor" or "toString" never finds what the object inherits.
 */
export function lookup<T>(table: Readonly<Record<string, T>>, key: string | null | undefined): T | undefined {
  return typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined;
}
