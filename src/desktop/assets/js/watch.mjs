// Reports of the folder watch.

import { basename } from './paths.mjs';
import { toast } from './toasts.mjs';

// A watch line is the written file, or the source file, ": " and why converting it failed.
const WATCH_FAILURE = /^(.*?\.(?:md|markdown|txt)): ([\s\S]+)$/i;
const WATCH_SUCCESS = /\.(?:docx|pdf|html)(?: \(print HTML, no Chromium\))?$/i;

export function onWatch(data) {
  const line = data == null ? '' : String(data);
  const failure = WATCH_SUCCESS.test(line) ? null : WATCH_FAILURE.exec(line);
  if (failure) toast(basename(failure[1]) + ': ' + failure[2], 'err');
  else toast('Converted ' + basename(line));
}
