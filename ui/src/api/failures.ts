// The two ways a command wrapper meets a failed call: log it and pass it on, or log it and
// answer with a neutral result the caller cannot tell from a native one.

export async function loggedAndRethrown<T>(text: string, call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    console.error(text, error);
    throw error;
  }
}

export async function loggedOr<T>(text: string, fallback: T, call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    console.error(text, error);
    return fallback;
  }
}
