// The link to the host: window.tavrin, which the window injects before the page's modules run.

export async function call(name, ...args) {
  if (!window.tavrin || typeof window.tavrin.call !== 'function') {
    throw new Error('service bridge unavailable');
  }
  return window.tavrin.call(name, ...args);
}

export function on(eventName, handler) {
  if (window.tavrin && typeof window.tavrin.on === 'function') window.tavrin.on(eventName, handler);
}

export function errorText(e) {
  return e && e.message ? e.message : String(e);
}

// Thrown bridge errors in opening, dropping and menu commands are not shown to the user.
export function quietly(promise) {
  Promise.resolve(promise).catch((e) => console.error(e));
}
