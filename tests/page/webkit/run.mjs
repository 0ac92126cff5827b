// Runs one test file of the real window, and runs it once more only when it failed because
// WebKit's own allocator aborted ("pas panic"). That abort comes from inside WebKitGTK, is rare,
// and hits tiny documents as often as large ones; any other failure, or a second panic, fails.
//   node run.mjs <file.test.mjs>
import { spawnSync } from 'node:child_process';

const file = process.argv[2];
const panic = /pas panic/;

function runOnce() {
  const run = spawnSync(process.execPath, ['--test', file], { encoding: 'utf8', maxBuffer: 256 << 20 });
  process.stdout.write(run.stdout ?? '');
  process.stderr.write(run.stderr ?? '');
  return { ok: run.status === 0, panicked: panic.test(`${run.stdout}${run.stderr}`) };
}

let result = runOnce();
if (!result.ok && result.panicked) {
  console.log(`# ${file}: WebKit's allocator aborted ("pas panic"); running the file once more`);
  result = runOnce();
}
process.exit(result.ok ? 0 : 1);
