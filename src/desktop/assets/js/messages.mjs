// Failures in words people read.

import { basename } from './paths.mjs';

// The system's reason at the end of a message ("open /a/notes.md: permission denied").
export function reasonOf(message) {
  const text = String(message || '');
  const i = text.lastIndexOf(': ');
  return i >= 0 ? text.slice(i + 2) : text;
}

export function cannot(verb, path, message) {
  if (!message) return '';
  return `Can't ${verb} ${basename(path) || 'the file'}: ${reasonOf(message)}`;
}
