// File paths as text, with either separator.

export function basename(path) {
  const p = String(path);
  const i = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return i < 0 ? p : p.slice(i + 1);
}

export function dirname(path) {
  const p = String(path);
  const i = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return i > 0 ? p.slice(0, i) : '';
}

export function withoutExtension(name) {
  return name.replace(/\.[^.]+$/, '');
}
