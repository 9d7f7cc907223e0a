// How long the page takes to restore a file of 100 MiB made by the native
// zarple, against the native restore on one thread; a measurement, not a
// test. Run from the top of the tree once the page and the release build
// are built:  taskset -c 8-14 node web/test/bench.mjs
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
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dezarple-page-bench-'));
const source = path.join(work, 'BENCH.BIN');
fs.writeFileSync(source, randomBytes(100 << 20));
const mapped = path.join(work, 'BENCH.ASC');
spawnSync(path.join(bin, 'zarple'), ['-o', mapped, source], {stdio: 'inherit'});

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const native = [];
for (let i = 0; i < runs; i++) {
  const into = fs.mkdtempSync(path.join(work, 'native-'));
  const started = process.hrtime.bigint();
  spawnSync(path.join(bin, 'zarple'), ['-d', '-T', '1', '-C', into, mapped]);
  native.push(Number(process.hrtime.bigint() - started) / 1e6);
  fs.rmSync(into, {recursive: true});
}

const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
const tab = await browser.newPage();
const inPage = [];
const core = [];
for (let i = 0; i < runs; i++) {
  await tab.goto(pathToFileURL(page).href);
  await tab.setInputFiles('#choose', mapped);
  const card = tab.locator('section.file').first();
  await card.locator('button.restore').waitFor({timeout: 300000});
  const started = Date.now();
  await card.locator('button.restore').click();
  await card.locator('button.save').waitFor({timeout: 300000});
  inPage.push(Date.now() - started);
  const said = await card.locator('.results .ok').textContent();
  core.push(Number(/in (\d+) ms/.exec(said)[1]));
}
const memory = await tab.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : null);
await browser.close();
fs.rmSync(work, {recursive: true});
console.log(`100 MiB restored, median of ${runs}:`);
console.log(`  native zarple -d -T 1 (best vector level, to disk): ${median(native).toFixed(0)} ms`);
console.log(`  page, click to download ready:                     ${median(inPage)} ms`);
console.log(`  page, the core's run in the worker:                ${median(core)} ms`);
console.log(`  page's main-thread JS heap afterwards:             ${memory} bytes`);
