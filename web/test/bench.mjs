// How long the page takes to restore a file of 100 MiB (MIB=N: N MiB) made by the native
// zarple, against the native restore on one thread at its best vector
// level and at the portable one; a measurement, not a test. Run from the
// top of the tree once the page and the release build are built:
// taskset -c 8-14 node web/test/bench.mjs
import {spawnSync} from 'node:child_process';
import {randomBytes} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';

const page = path.resolve(process.env.DEZARPLE_PAGE || 'build/wasm/dezarple.html');
const bin = path.resolve(process.env.DEZARPLE_BIN || 'build/release');
const runs = Number(process.env.RUNS || 5);
const mib = Number(process.env.MIB || 100);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dezarple-page-bench-'));
const source = path.join(work, 'BENCH.BIN');
fs.writeFileSync(source, Buffer.concat(Array.from({length: Math.ceil(mib / 64)}, (_, i) => randomBytes(Math.min(64, mib - 64 * i) << 20))));
const mapped = path.join(work, 'BENCH.ASC');
spawnSync(path.join(bin, 'zarple'), ['-o', mapped, source], {stdio: 'inherit'});

// The resident memory of this process's descendants together (the
// browser's processes), in bytes.
function browserMemory(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {}
  }
  let total = 0;
  const todo = [...(children.get(root) || [])];
  while (todo.length) {
    const pid = todo.pop();
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] || 0) * 1024;
    } catch {}
    todo.push(...(children.get(pid) || []));
  }
  return total;
}

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The native restore on one thread, to a fresh directory each time, at
// the best vector level and at the portable one.
function timeNative(options) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const into = fs.mkdtempSync(path.join(work, 'native-'));
    const started = process.hrtime.bigint();
    const run = spawnSync(path.join(bin, 'zarple'), ['-d', '-T', '1', ...options, '-C', into, mapped]);
    if (run.status !== 0) throw new Error(`zarple ${options.join(' ')}: ${run.stderr}`);
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
    fs.rmSync(into, {recursive: true});
  }
  return times;
}
const native = timeNative([]);
const nativePortable = timeNative(['--vector=portable']);

const browser = await chromium.launch({executablePath: process.env.DEZARPLE_CHROMIUM || '/usr/bin/chromium',
                                       args: ['--disable-background-networking', '--disable-component-update']});
const tab = await browser.newPage();
let peak = 0;
let base = null;
const sampler = setInterval(() => { peak = Math.max(peak, browserMemory(process.pid)); }, 20);
const inPage = [];
const core = [];
const reading = [];
for (let i = 0; i < runs; i++) {
  await tab.goto(pathToFileURL(page).href);
  if (base === null) base = browserMemory(process.pid);
  await tab.setInputFiles('#choose', mapped);
  const card = tab.locator('section.file').first();
  await card.locator('button.restore').waitFor({timeout: 300000});
  const started = Date.now();
  await card.locator('button.restore').click();
  await card.locator('button.save').waitFor({timeout: 300000});
  inPage.push(Date.now() - started);
  const said = await card.locator(".results").textContent();
  core.push(Number(/in (\d+) ms/.exec(said)[1]));
  reading.push(Number(/waiting for the file (\d+) ms/.exec(said)?.[1] ?? NaN));
}
clearInterval(sampler);
await browser.close();
fs.rmSync(work, {recursive: true});
console.log(`${mib} MiB restored, median of ${runs}:`);
console.log(`  native zarple -d -T 1 (best vector level, to disk): ${median(native).toFixed(0)} ms`);
console.log(`  native zarple -d -T 1 --vector=portable (to disk):  ${median(nativePortable).toFixed(0)} ms`);
console.log(`  page, click to download ready:                     ${median(inPage)} ms`);
console.log(`  page, the core's run in the worker:                ${median(core)} ms`);
console.log(`  of which the core waiting for the file:            ${median(reading)} ms`);
console.log(`  the browser's resident memory at its peak:         ${(peak / 1048576).toFixed(0)} MiB (${(base / 1048576).toFixed(0)} MiB with the page open)`);
