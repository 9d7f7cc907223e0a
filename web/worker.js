// The page's worker: runs the core on one dropped file at a time, reading
// it in slices and gathering what the core writes for each text it finds
// into a Blob of its own.
'use strict';
const core = DezarpleCore();
const sliceSize = 16 << 20;
let job = null;

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function post(message) {
  message.id = job.id;
  self.postMessage(message);
}

function progress(force) {
  const now = performance.now();
  if (!force && now - job.told < 100) return;
  job.told = now;
  post({type: 'progress', done: job.readTotal, total: job.expected});
}

// The reader: a worker of its own that reads the file's slices, a few
// ahead of the core, on a thread of its own, and hands each over whole. A
// worker gets its messages only between tasks, so those that come while
// the core decodes wait until it asks for the next slice.
const readAhead = 2;
const slices = new Worker(URL.createObjectURL(new Blob([`'use strict';
const reader = new FileReaderSync();
let file = null, offset = 0, id = 0;
function next() {
  if (offset >= file.size) return;
  const end = Math.min(file.size, offset + ${sliceSize});
  let bytes = null;
  try { bytes = reader.readAsArrayBuffer(file.slice(offset, end)); } catch (e) {}
  offset = end;
  self.postMessage({id, bytes}, bytes ? [bytes] : []);
}
self.onmessage = (event) => {
  const m = event.data;
  if (m.file) {
    ({file, id} = m);
    offset = 0;
    for (let i = 0; i < ${readAhead}; i++) next();
  } else if (m.id === id) {
    next();
  }
};`], {type: 'text/javascript'})));
let readings = 0;
slices.onmessage = (event) => {
  if (!job || event.data.id !== job.readId) return;
  job.arrived.push(event.data.bytes ? new Uint8Array(event.data.bytes) : null);
  if (job.wake) job.wake();
};

// The file from its start: the slices asked for and not yet taken.
function startReading() {
  job.readId = ++readings;
  job.arrived = [];
  job.slicesLeft = Math.ceil(job.file.size / sliceSize);
  job.at = 0;
  job.buffer = new Uint8Array(0);
  slices.postMessage({file: job.file, id: job.readId});
}

// Copies of what the core flushed are made into one Blob per 32 MiB: a
// Blob costs the browser much for each one made, and what waits for its
// Blob stays bounded by this.
const blobGroup = 32 << 20;
function gather() {
  if (job.pending.length > 0) job.parts.push(new Blob(job.pending));
  job.pending = [];
  job.pendingSize = 0;
}

self.dzHooks = {
  read(view) {
    const started = performance.now();
    const n = Math.min(view.length, job.buffer.length - job.at);
    if (n === 0) return job.slicesLeft > 0 ? -2 : 0;
    view.set(job.buffer.subarray(job.at, job.at + n));
    job.at += n;
    job.readTotal += n;
    progress(false);
    job.readMs += performance.now() - started;
    return n;
  },
  async nextSlice() {
    const started = performance.now();
    while (job.arrived.length === 0) await new Promise((wake) => { job.wake = wake; });
    job.wake = null;
    job.readMs += performance.now() - started;
    const bytes = job.arrived.shift();
    if (bytes === null) return -1;
    job.buffer = bytes;
    job.at = 0;
    job.slicesLeft--;
    slices.postMessage({id: job.readId});
    return 0;
  },
  rewind() { startReading(); },
  // A copy of what the core flushed, gathered into a Blob with the copies
  // before it once they come to blobGroup bytes.
  write(bytes) {
    job.pending.push(bytes);
    job.pendingSize += bytes.length;
    if (job.pendingSize >= blobGroup) gather();
  },
  // Messages of a text carry its number; those between texts (lines
  // passed over after the last) carry none.
  text(what, text, number) { post({type: 'text', what, text, number, piece: job.piece}); },
  nameBytes(bytes, utf8) { post({type: 'nameBytes', bytes, utf8, piece: job.piece}); },
  stamp(month, day, year, hour, minute, second, dosDate, dosTime) {
    post({type: 'stamp', month, day, year, hour, minute, second, dosDate, dosTime, piece: job.piece});
  },
  textBegins() {
    job.piece = job.pieces++;
    job.parts = [];
    job.pending = [];
    job.pendingSize = 0;
  },
  textEnds(result, repairs, record, kept, crc, crcSize) {
    gather();
    const blob = kept ? new Blob(job.parts, {type: 'application/octet-stream'}) : null;
    job.parts = [];
    post({type: 'textEnds', result, repairs, record, blob, crc, crcSize, piece: job.piece});
    job.piece = null;
  },
};

// The CRC-32 of a Blob, read once more: for a restored file the core's
// count is taken instead, where it counted the Blob's bytes.
function crcOf(blob, id) {
  const reader = new FileReaderSync();
  let crc = 0xFFFFFFFF;
  for (let offset = 0; offset < blob.size; offset += sliceSize) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(offset, offset + sliceSize)));
    for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    self.postMessage({id, type: 'progress', done: offset + bytes.length, total: blob.size});
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

// A zip of one stored entry that carries the packed date and time, so that
// unzipping dates the file.
function zip(request) {
  const {blob, nameBytes, nameIsUtf8, dosDate, dosTime} = request;
  // A zip's names are code page 437 unless this flag says UTF-8.
  const flags = nameIsUtf8 ? 0x0800 : 0;
  const crc = request.crcSize === blob.size ? request.crc >>> 0 : crcOf(blob, request.id);
  const local = new DataView(new ArrayBuffer(30));
  local.setUint32(0, 0x04034B50, true);
  local.setUint16(4, 10, true);
  local.setUint16(6, flags, true);
  local.setUint16(10, dosTime, true);
  local.setUint16(12, dosDate, true);
  local.setUint32(14, crc, true);
  local.setUint32(18, blob.size, true);
  local.setUint32(22, blob.size, true);
  local.setUint16(26, nameBytes.length, true);
  const central = new DataView(new ArrayBuffer(46));
  central.setUint32(0, 0x02014B50, true);
  central.setUint16(4, 10, true);
  central.setUint16(6, 10, true);
  central.setUint16(8, flags, true);
  central.setUint16(12, dosTime, true);
  central.setUint16(14, dosDate, true);
  central.setUint32(16, crc, true);
  central.setUint32(20, blob.size, true);
  central.setUint32(24, blob.size, true);
  central.setUint16(28, nameBytes.length, true);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054B50, true);
  end.setUint16(8, 1, true);
  end.setUint16(10, 1, true);
  end.setUint32(12, 46 + nameBytes.length, true);
  end.setUint32(16, 30 + nameBytes.length + blob.size, true);
  const made = new Blob([local, nameBytes, blob, central, nameBytes, end], {type: 'application/zip'});
  self.postMessage({id: request.id, type: 'done', result: made.size, blob: made});
}

async function run(request) {
  if (request.op === 'zip') return zip(request);
  const module = await core;
  job = {
    id: request.id, file: request.file, at: 0, buffer: new Uint8Array(0), readId: 0, arrived: [], slicesLeft: 0,
    wake: null, readTotal: 0, told: 0, parts: [], pending: [], pendingSize: 0,
    pieces: 0, piece: null, readMs: 0, expected: request.file.size * (request.op === 'make' ? 2 : 1),
  };
  startReading();
  const started = performance.now();
  let result;
  try {
    if (request.op === 'make') {
      const name = request.name;
      const pointer = module._malloc(2 * name.length + 2);
      const units = new Uint16Array(module.HEAPU8.buffer, pointer, name.length);
      for (let i = 0; i < name.length; i++) units[i] = name.charCodeAt(i);
      const d = request.date;
      result = await module.ccall('dz_make', 'number', Array(10).fill('number'),
                                  [pointer, name.length, request.eightBit ? 1 : 0, d.month, d.day, d.year,
                                   d.hour, d.minute, d.second, request.file.size], {async: true});
      module._free(pointer);
    } else {
      result = await module.ccall('dz_restore', 'number', ['number', 'number'],
                                  [request.op === 'restore' ? 1 : 0, request.salvage ? 1 : 0], {async: true});
    }
  } catch (e) {
    post({type: 'text', what: 5, text: 'the page failed: ' + e, number: 0});
    result = -1;
  }
  progress(true);
  let blob = null;
  if (request.op === 'make') {
    gather();
    blob = new Blob(job.parts, {type: 'application/octet-stream'});
  }
  post({type: 'done', result, blob, milliseconds: performance.now() - started, readMilliseconds: job.readMs});
  job = null;
}

let queue = Promise.resolve();
self.onmessage = (event) => { queue = queue.then(() => run(event.data)); };
