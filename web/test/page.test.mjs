// The page in Debian's chromium: what it restores and makes, byte for byte
// against the native programs, and that it asks the network for nothing.
//   DEZARPLE_PAGE   the page (default build/wasm/dezarple.html)
//   DEZARPLE_BIN    where dezarple and zarple are (default build/debug)
//   DEZARPLE_SHOT   where to put a screenshot, if anywhere
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {createHash, randomBytes} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pagePath = path.resolve(root, process.env.DEZARPLE_PAGE || 'build/wasm/dezarple.html');
const bin = path.resolve(root, process.env.DEZARPLE_BIN || 'build/debug');
const pageUrl = pathToFileURL(pagePath).href;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dezarple-page-'));
const date = '03/04/2005 06:07:08';

// The browser to drive: DEZARPLE_CHROMIUM, else chromium on PATH, else Debian's.
function chromiumPath() {
  if (process.env.DEZARPLE_CHROMIUM) return process.env.DEZARPLE_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  return '/usr/bin/chromium';
}
// Nothing of the browser's own on the network while the page is tested.
const quietBrowser = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                      '--disable-quic', '--no-first-run'];

let browser;
let context;
let page;
const strayRequests = [];

const zarple = (args, cwd = work) => spawnSync(path.join(bin, 'zarple'), args, {cwd, encoding: 'buffer', maxBuffer: 1 << 30});
const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Restores `file` natively in a directory of its own: {name, bytes}.
function nativeRestore(file, extra = []) {
  const into = fs.mkdtempSync(path.join(work, 'native-'));
  const run = spawnSync(path.join(bin, 'dezarple'), [...extra, path.resolve(file)], {cwd: into});
  const names = fs.readdirSync(into);
  assert.equal(names.length, 1, `dezarple left ${names.length} files (status ${run.status})`);
  return {name: names[0], bytes: fs.readFileSync(path.join(into, names[0])), status: run.status};
}

async function open() {
  await page.goto(pageUrl);
}

async function choose(file) {
  await page.setInputFiles('#choose', file);
  const card = page.locator('section.file').first();
  await card.locator('.status[data-kind]').waitFor({timeout: 120000});
  return card;
}

async function downloadFrom(button) {
  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120000}), button.click()]);
  const saved = path.join(work, `download-${Date.now()}-${Math.random()}`);
  await download.saveAs(saved);
  return {name: download.suggestedFilename(), bytes: fs.readFileSync(saved)};
}

async function restoreInPage(file) {
  await open();
  const card = await choose(file);
  await card.locator('button.restore').click();
  return downloadFrom(card.locator('button.save'));
}

// Makes a mapped text of `file` natively, as the page's make does.
function nativeMake(file, name, eightBit) {
  const run = zarple(['-c', `--name=${name}`, `--date=${date}`, ...(eightBit ? ['--8bit'] : []), file]);
  assert.equal(run.status, 0, run.stderr.toString());
  return run.stdout;
}

// A mapped text of `bytes` random bytes, made by the native zarple.
function madeNatively(name, bytes) {
  const source = path.join(work, name);
  fs.writeFileSync(source, randomBytes(bytes));
  const mapped = path.join(work, name.replace(/\.[^.]*$/, '') + '.ASC');
  fs.writeFileSync(mapped, nativeMake(source, name, false));
  return {source, mapped};
}

// A mapped text of text, made by the native zarple: a map near the
// identity, with controls and bytes above 0x7E in every line, so that each
// entry the map moves is met.
function textMadeNatively(name) {
  const source = path.join(work, name);
  const lines = [];
  for (let i = 0; i < 6000; i++) {
    lines.push(`line ${i}\tof text,\x1b[1m caf\xe9 \xfc\xdf\xa0\x01\x7f\xff ${'xyz'.repeat(i % 9)}\r\n`);
  }
  fs.writeFileSync(source, Buffer.from(lines.join(''), 'latin1'));
  const mapped = path.join(work, name.replace(/\.[^.]*$/, '') + '.ASC');
  fs.writeFileSync(mapped, nativeMake(source, name, false));
  return {source, mapped};
}

let big, text;

before(async () => {
  assert.ok(fs.existsSync(pagePath), `no page at ${pagePath}: run scripts/build-page.sh`);
  browser = await chromium.launch({executablePath: chromiumPath(), args: quietBrowser});
  context = await browser.newContext({acceptDownloads: true});
  // Only the page itself, and the worker it makes from its own text.
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === pageUrl || url.startsWith('blob:')) return route.continue();
    strayRequests.push(url);
    return route.abort();
  });
  context.on('request', (request) => {
    const url = request.url();
    if (url !== pageUrl && !url.startsWith('blob:') && !url.startsWith('data:')) strayRequests.push(url);
  });
  page = await context.newPage();
  page.on('pageerror', (error) => strayRequests.push(`page error: ${error}`));
  big = madeNatively('RANDOM.BIN', 10 << 20);
  text = textMadeNatively('TEXT.TXT');
});

after(async () => {
  await browser?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

test('restores as dezarple does: the example, text and 10 MiB made by zarple', async (t) => {
  for (const file of [path.join(root, 'examples/HELLO.ASC'), text.mapped, big.mapped]) {
    await t.test(path.basename(file), async () => {
      const native = nativeRestore(file);
      const got = await restoreInPage(file);
      assert.equal(got.name, native.name);
      assert.equal(digest(got.bytes), digest(native.bytes));
      assert.equal(got.bytes.length, native.bytes.length);
    });
  }
});

test('lists the stored name, date and size of a whole file', async () => {
  await open();
  const card = await choose(path.join(root, 'examples/HELLO.ASC'));
  assert.equal(await card.locator('.stored-name').textContent(), 'hello.txt');
  assert.equal(await card.locator('.stored-date').textContent(), '01/02/2024 03:04:06');
  const size = fs.statSync(path.join(root, 'examples/hello.txt')).size;
  assert.match(await card.locator('.restored-size').textContent(), new RegExp(`^${size.toLocaleString('en')} bytes`));
  assert.equal(await card.locator('.lines').textContent(), 'every line passes');
});

// A copy of the 10 MiB file with one character of line `line` changed.
function damaged(line) {
  const text = fs.readFileSync(big.mapped);
  let at = 0;
  for (let n = 1; n < line; n++) at = text.indexOf(0x0A, at) + 1;
  const where = at + 20;
  text[where] = text[where] === 0x30 ? 0x31 : 0x30;
  const file = path.join(work, 'DAMAGED.ASC');
  fs.writeFileSync(file, text);
  return file;
}

test('a damaged line is named as zarple names it, and salvage keeps what dezarple keeps', async () => {
  const file = damaged(1000);
  const checked = zarple(['-t', file]);
  assert.equal(checked.status, 1);
  const words = checked.stderr.toString().split('\n')[0].replace(/^zarple: /, '').replace(work + '/', '');
  assert.match(words, /^DAMAGED\.ASC: line 1000: /);
  await open();
  const card = await choose(file);
  assert.equal(await card.locator('.status').getAttribute('data-kind'), 'mapped');
  assert.equal(await card.locator('.lines').textContent(), 'damaged');
  assert.equal(await card.locator('.fault.bad').first().textContent(), words);
  // The line's text below, each byte as code page 437 shows it: ASCII as
  // itself, the rest as glyphs (a few checked by name).
  const line = fs.readFileSync(file).toString('latin1').split('\n')[999].replace(/\r$/, '');
  const below = await card.locator('.fault:not(.bad)').first().textContent();
  const shown = [...below.replace(/^ {4}/, '').replace(/\n$/, '')];
  assert.equal(shown.length, line.length);
  const glyphs = {0x80: '\u00C7', 0xC4: '\u2500', 0xD9: '\u2518', 0xE1: '\u00DF', 0xE6: '\u00B5'};
  [...line].forEach((c, i) => {
    const byte = c.charCodeAt(0);
    if (byte >= 0x20 && byte < 0x7F) assert.equal(shown[i], c);
    else if (glyphs[byte]) assert.equal(shown[i], glyphs[byte]);
    else assert.ok(shown[i].charCodeAt(0) > 0x7F, `byte ${byte} shown as a glyph`);
  });

  await card.locator('button.salvage').click();
  const got = await downloadFrom(card.locator('button.save'));
  const into = fs.mkdtempSync(path.join(work, 'salvage-'));
  const native = spawnSync(path.join(bin, 'zarple'), ['-d', '--salvage', '-C', into, file]).stderr.toString();
  const kept = fs.readFileSync(path.join(into, 'RANDOM.BIN'));
  assert.equal(got.name, 'RANDOM.BIN');
  assert.equal(digest(got.bytes), digest(kept));
  // The damaged line, the record that its bytes then fail (their CRC-32,
  // or their size where the damaged line decodes to more or fewer), and the
  // lines passed over counted as zarple counts them.
  const results = await card.locator('.results').textContent();
  assert.match(results, /line 1000: parity error/);
  const record = native.match(/line \d+: (whole-file check failed: lines swapped or damaged|\d+ bytes (more than recorded|missing)[^\n]*)/);
  assert.ok(record, native);
  assert.ok(results.includes(record[0]), `the page says ${results}`);
  assert.match(native, / 1 damaged line passed over/);
  assert.match(results, /; 1 damaged line passed over/);
});

test('makes what zarple -c makes, 7-bit and 8-bit, and dezarple restores it', async (t) => {
  const notes = Buffer.concat([Buffer.from('Some text\r\nand bytes: '), randomBytes(70000)]);
  // Read twice, in three slices each time.
  const large = randomBytes(40 << 20);
  for (const [label, bytes, eightBit] of [['7-bit', notes, false], ['8-bit', notes, true],
                                          ['40 MiB, 8-bit', large, true]]) {
    const source = path.join(work, 'notes.txt');
    fs.writeFileSync(source, bytes);
    await t.test(label, async () => {
      await open();
      const card = await choose(source);
      assert.equal(await card.locator('.status').getAttribute('data-kind'), 'other');
      await card.locator('input.name').fill('NOTES.TXT');
      await card.locator('input.date').fill(date);
      if (eightBit) await card.locator('input.eight-bit').check();
      await card.locator('button.make-button').click();
      const made = await downloadFrom(card.locator('button.save'));
      assert.equal(made.name, 'notes.ASC');
      assert.equal(digest(made.bytes), digest(nativeMake(source, 'NOTES.TXT', eightBit)));
      const mapped = path.join(work, 'made.ASC');
      fs.writeFileSync(mapped, made.bytes);
      const restored = nativeRestore(mapped);
      assert.equal(restored.name, 'NOTES.TXT');
      assert.equal(digest(restored.bytes), digest(fs.readFileSync(source)));
    });
  }
});

test('a name beyond ASCII is stored as zarple -c stores it, and restored natively under it', async (t) => {
  const source = path.join(work, 'named.bin');
  fs.writeFileSync(source, randomBytes(3000));
  // Code page 437 has the first's characters, not the others'; the last
  // needs a surrogate pair in the page.
  for (const name of ['R\u00e9sum\u00e9.txt', '\u0416\u0443\u043a-\u65e5\u672c.txt', 'note-\u{1F4C4}.txt']) {
    await t.test(name, async () => {
      await open();
      const card = await choose(source);
      await card.locator('input.name').fill(name);
      await card.locator('input.date').fill(date);
      await card.locator('button.make-button').click();
      const made = await downloadFrom(card.locator('button.save'));
      const native = nativeMake(source, name, false);
      assert.match(native.toString('latin1').split('\n')[0], / name=UTF-8\}$/);
      assert.equal(digest(made.bytes), digest(native));
      const mapped = path.join(work, 'named-in-page.ASC');
      fs.writeFileSync(mapped, made.bytes);
      const restored = nativeRestoreAll(mapped);
      assert.equal(restored.status, 0, restored.stderr);
      assert.deepEqual(Object.keys(restored.files), [name]);
      assert.deepEqual(restored.files[name], fs.readFileSync(source));
    });
  }
});

test('the zip holds the restored file under its stored name, dated with the packed stamp', async () => {
  await open();
  const card = await choose(path.join(root, 'examples/HELLO.ASC'));
  await card.locator('button.restore').click();
  const zip = await downloadFrom(card.locator('button.zip'));
  assert.equal(zip.name, 'hello.txt.zip');
  const z = zip.bytes;
  assert.equal(z.readUInt32LE(0), 0x04034B50);
  // 01/02/2024 03:04:06: years since 1980 in 15-9, month, day; hour, minute, seconds/2.
  assert.equal(z.readUInt16LE(12), (44 << 9) | (1 << 5) | 2);
  assert.equal(z.readUInt16LE(10), (3 << 11) | (4 << 5) | 3);
  const nameLength = z.readUInt16LE(26);
  assert.equal(z.subarray(30, 30 + nameLength).toString('latin1'), 'hello.txt');
  const size = z.readUInt32LE(18);
  const data = z.subarray(30 + nameLength, 30 + nameLength + size);
  assert.deepEqual(data, fs.readFileSync(path.join(root, 'examples/hello.txt')));
  // The core's CRC-32 of what it restored, in both headers.
  let crc = ~0;
  for (const byte of data) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
  }
  crc = ~crc >>> 0;
  assert.equal(z.readUInt32LE(14), crc);
  assert.equal(z.readUInt32LE(30 + nameLength + size + 16), crc);
  const saved = path.join(work, 'hello.zip');
  fs.writeFileSync(saved, z);
  const unzip = spawnSync('unzip', ['-tq', saved]);
  if (unzip.error?.code !== 'ENOENT') assert.equal(unzip.status, 0, 'unzip finds the zip sound');
});

test('a name the record marks as UTF-8 is shown, saved and zipped under its own characters', async () => {
  await open();
  const name = 'R\u00e9sum\u00e9-\u0416\u0443\u043a.txt';
  const source = path.join(work, 'utf8-source.bin');
  fs.writeFileSync(source, 'bytes under a name beyond ASCII\n');
  const mapped = path.join(work, 'utf8-name.ASC');
  fs.writeFileSync(mapped, zarple(['-c', `--name=${name}`, '--date=01/02/2024 03:04:06', source]).stdout);
  assert.match(fs.readFileSync(mapped, 'latin1').split('\n')[0], / name=UTF-8\}$/);
  const card = await choose(mapped);
  await card.locator('button.restore').click();
  const restored = await downloadFrom(card.locator('button.save'));
  assert.equal(restored.name, name);
  assert.deepEqual(restored.bytes, fs.readFileSync(source));
  const zip = (await downloadFrom(card.locator('button.zip'))).bytes;
  assert.equal(zip.readUInt16LE(6) & 0x0800, 0x0800, 'the local header says UTF-8');
  const nameLength = zip.readUInt16LE(26);
  assert.equal(zip.subarray(30, 30 + nameLength).toString('utf8'), name);
});

test('a file that is not mapped text is said to be so, and offered for making', async () => {
  await open();
  const card = await choose(path.join(root, 'examples/hello.txt'));
  assert.equal(await card.locator('.status').getAttribute('data-kind'), 'other');
  assert.match(await card.locator('.status').textContent(), /not mapped text/);
  assert.equal(await card.locator('button.make-button').count(), 1);
});

// Restores every text of `file` with the native zarple -d in a directory of
// its own: {status, stderr, files: {name: bytes}}.
function nativeRestoreAll(file, extra = []) {
  const into = fs.mkdtempSync(path.join(work, 'native-'));
  const run = zarple(['-d', ...extra, '-C', into, path.resolve(file)]);
  const files = {};
  for (const name of fs.readdirSync(into)) files[name] = fs.readFileSync(path.join(into, name));
  return {status: run.status, stderr: run.stderr.toString(), files};
}

// zarple's reports of `file`, as the page shows them: without "zarple: " and the directory.
const reportsOf = (stderr, file) => stderr.split('\n').filter((l) => l.startsWith('zarple: '))
  .map((l) => l.replace(/^zarple: /, '').replace(path.dirname(file) + '/', ''));

test('every text of a file: mail headers before, a signature after each, each restored under its own name and date', async () => {
  const first = path.join(work, 'first.txt');
  const second = path.join(work, 'second.bin');
  fs.writeFileSync(first, 'The first text\n'.repeat(300));
  fs.writeFileSync(second, randomBytes(50000));
  const one = zarple(['-c', '--name=FIRST.TXT', `--date=${date}`, first]).stdout;
  const two = zarple(['-c', '--name=second.bin', '--date=12/31/2099 23:59:58', second]).stdout;
  const mail = path.join(work, 'MAIL.TXT');
  fs.writeFileSync(mail, Buffer.concat([
    Buffer.from('From: someone@example.org\nSubject: two files\n\nHere they are.\n\n'), one,
    Buffer.from('-- \nA signature\n\nAnd the second:\n'), two, Buffer.from('-- \nA signature\n')]));
  const native = nativeRestoreAll(mail);
  assert.equal(native.status, 0, native.stderr);
  assert.deepEqual(Object.keys(native.files).sort(), ['FIRST.TXT', 'second.bin']);

  await open();
  const card = await choose(mail);
  assert.equal(await card.locator('.status').getAttribute('data-kind'), 'mapped');
  assert.deepEqual(await card.locator('.stored-name').allTextContents(), ['FIRST.TXT', 'second.bin']);
  assert.deepEqual(await card.locator('.stored-date').allTextContents(), [date, '12/31/2099 23:59:58']);
  assert.deepEqual(await card.locator('.record').allTextContents(), ['matches', 'matches']);
  // The headers and signatures passed over, as zarple -v names them.
  const passed = reportsOf(nativeRestoreAll(mail, ['-v']).stderr, mail).filter((l) => l.includes('passed over'));
  assert.deepEqual(await card.locator('.passed').allTextContents(), passed);
  await card.locator('button.restore').click();
  const saves = card.locator('button.save');
  await card.locator('.results .timing').waitFor();
  assert.equal(await saves.count(), 2);
  for (let i = 0; i < 2; i++) {
    const got = await downloadFrom(saves.nth(i));
    assert.ok(native.files[got.name], `${got.name} is one of zarple's`);
    assert.equal(digest(got.bytes), digest(native.files[got.name]));
  }
  // The second text's zip: its own name, and its own date.
  const zip = await downloadFrom(card.locator('button.zip').nth(1));
  assert.equal(zip.name, 'second.bin.zip');
  assert.equal(zip.bytes.readUInt16LE(12), (119 << 9) | (12 << 5) | 31);
  assert.equal(zip.bytes.readUInt16LE(10), (23 << 11) | (59 << 5) | 29);
  assert.equal(zip.bytes.subarray(30, 30 + zip.bytes.readUInt16LE(26)).toString('latin1'), 'second.bin');
});

test('a text whose map is damaged is named as zarple names it, and the whole text after it restored', async () => {
  const first = path.join(work, 'lost.txt');
  const second = path.join(work, 'kept.bin');
  fs.writeFileSync(first, 'Lost\n'.repeat(100));
  fs.writeFileSync(second, randomBytes(30000));
  const lines = zarple(['-c', '--name=LOST.TXT', `--date=${date}`, first]).stdout.toString('latin1').split('\n');
  lines[4] = lines[4].slice(0, 10) + (lines[4][10] === 'A' ? 'B' : 'A') + lines[4].slice(11);
  const file = path.join(work, 'TWO.TXT');
  fs.writeFileSync(file, Buffer.concat([Buffer.from(lines.join('\n'), 'latin1'),
    zarple(['-c', '--name=KEPT.BIN', `--date=${date}`, second]).stdout]));
  const native = nativeRestoreAll(file);
  assert.equal(native.status, 1, native.stderr);
  assert.deepEqual(Object.keys(native.files), ['KEPT.BIN']);
  const said = reportsOf(native.stderr, file);
  assert.match(said[0], /^TWO\.TXT: line 5: /);

  await open();
  const card = await choose(file);
  assert.match(await card.locator('.status').textContent(), /damaged/);
  assert.deepEqual(await card.locator('.stored-name').allTextContents(), ['KEPT.BIN']);
  assert.deepEqual(await card.locator('.text .fault.bad').allTextContents(), said);
  await card.locator('button.salvage').click();
  const got = await downloadFrom(card.locator('button.save'));
  assert.equal(got.name, 'KEPT.BIN');
  assert.equal(digest(got.bytes), digest(native.files['KEPT.BIN']));
  assert.deepEqual(await card.locator('.results .fault.bad').allTextContents(), said);
});

test('blanks and tabs added at line ends are mended, each repair reported as zarple -v reports it', async (t) => {
  const source = path.join(work, 'padded.txt');
  fs.writeFileSync(source, Buffer.concat([Buffer.from('Padded by a mailer\n'), randomBytes(20000)]));
  const mapped = zarple(['-c', '--name=PADDED.TXT', `--date=${date}`, source]).stdout.toString('latin1');
  // Blanks after a map line and after data lines, a tab after one.
  const padded = (withRecord) => mapped.split('\n').map((line, i) => {
    if (i === 0 && !withRecord) return 'A title without a record';
    return i === 3 || i === 20 ? line + '  ' : i === 40 ? line + '\t' : line;
  }).join('\n');
  for (const [withRecord, status] of [[true, 0], [false, 2]]) {
    await t.test(withRecord ? 'confirmed by the record' : 'no record to confirm them', async () => {
      const file = path.join(work, `PADDED-${withRecord}.ASC`);
      fs.writeFileSync(file, Buffer.from(padded(withRecord), 'latin1'));
      const native = nativeRestoreAll(file, ['-v']);
      assert.equal(native.status, status, native.stderr);
      const said = reportsOf(native.stderr, file);
      assert.equal(said.filter((l) => l.includes('removed')).length, 3);
      await open();
      const card = await choose(file);
      assert.equal(await card.locator('.lines').textContent(), '3 lines repaired');
      assert.equal(await card.locator('.record').textContent(), withRecord ? 'matches' : 'none');
      assert.deepEqual(await card.locator('.text .fault').allTextContents(), said);
      await card.locator('button.restore').click();
      const got = await downloadFrom(card.locator('button.save'));
      assert.equal(got.name, 'PADDED.TXT');
      assert.equal(digest(got.bytes), digest(native.files['PADDED.TXT']));
      assert.equal(digest(got.bytes), digest(fs.readFileSync(source)));
    });
  }
});

test('a 0x00 or a 0x1A in the data lines is warned of as zarple -d warns of it', async (t) => {
  const source = path.join(work, 'stray.bin');
  fs.writeFileSync(source, randomBytes(20000));
  const lines = zarple(['-c', '--name=STRAY.BIN', `--date=${date}`, source]).stdout.toString('latin1').split('\n');
  // After the text of a data line, where neither changes what it decodes to.
  const cases = [['a 0x00', (l) => { l[30] += '\x00'; }], ['a 0x1A', (l) => { l[l.length - 2] += '\x1a'; }],
                 ['a 0x1A, blank lines after it', (l) => { l[l.length - 2] += '\x1a' + '\r\n'.repeat(40); }],
                 ['both', (l) => { l[30] += '\x00'; l[l.length - 2] += '\x1a'; }]];
  for (const [label, plant] of cases) {
    await t.test(label, async () => {
      const planted = [...lines];
      plant(planted);
      const file = path.join(work, 'STRAY.ASC');
      fs.writeFileSync(file, Buffer.from(planted.join('\n'), 'latin1'));
      const native = nativeRestoreAll(file);
      const said = reportsOf(native.stderr, file);
      assert.equal(native.status, 2, native.stderr);
      assert.ok(said.length > 0 && said.every((l) => /zarple never writes one$/.test(l)), native.stderr);
      await open();
      const card = await choose(file);
      assert.deepEqual(await card.locator('.text .fault').allTextContents(), said);
      await card.locator('button.restore').click();
      const got = await downloadFrom(card.locator('button.save'));
      assert.deepEqual(await card.locator('.results .fault').allTextContents(), said);
      assert.equal(digest(got.bytes), digest(native.files['STRAY.BIN']));
    });
  }
});

test('a 200 MB file is checked with its progress shown and the page responsive', async () => {
  const ratio = fs.statSync(big.mapped).size / (10 << 20);
  const huge = madeNatively('HUGE.BIN', Math.ceil(205e6 / ratio));
  assert.ok(fs.statSync(huge.mapped).size > 200e6);
  await open();
  await page.setInputFiles('#choose', huge.mapped);
  const seen = new Set();
  const card = page.locator('section.file').first();
  for (let i = 0; i < 600 && !(await card.locator('.status[data-kind]').count()); i++) {
    // The page answers while the worker reads: a script runs, and the bar moves.
    const value = await page.evaluate(() => document.querySelector('section.file progress')?.value ?? null);
    if (value) seen.add(value);
    await page.waitForTimeout(25);
  }
  assert.ok(seen.size >= 2, `progress moved through ${seen.size} values`);
  assert.equal(await card.locator('.lines').textContent(), 'every line passes');
  fs.rmSync(huge.source);
  fs.rmSync(huge.mapped);
});

test("usable by keyboard alone, and on a phone's width", async () => {
  await page.setViewportSize({width: 360, height: 740});
  await open();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'choose');
  const card = await choose(path.join(root, 'examples/HELLO.ASC'));
  await card.locator('button.restore').focus();
  await page.keyboard.press('Enter');
  await card.locator('button.save').waitFor();
  // What was restored takes the focus, so that Enter saves it.
  assert.equal(await page.evaluate(() => document.activeElement.className), 'main save');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
            'nothing runs off the side');
  await page.setViewportSize({width: 1280, height: 720});
});

test('no request leaves the page', async () => {
  if (process.env.DEZARPLE_SHOT) {
    await open();
    const card = await choose(path.join(root, 'examples/HELLO.ASC'));
    await card.locator('button.restore').click();
    await card.locator('button.save').waitFor();
    await page.setViewportSize({width: 800, height: 760});
    await page.screenshot({path: process.env.DEZARPLE_SHOT});
  }
  assert.deepEqual(strayRequests, []);
});
