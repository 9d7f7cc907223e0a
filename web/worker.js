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

self.dzHooks = {
  read(view) {
    const started = performance.now();
    let given = 0;
    while (given < view.length) {
      if (job.at === job.buffer.length) {
        if (job.offset >= job.file.size) break;
        const end = Math.min(job.file.size, job.offset + sliceSize);
        try {
          job.buffer = new Uint8Array(job.reader.readAsArrayBuffer(job.file.slice(job.offset, end)));
        } catch (e) {
          return -1;
        }
        job.offset = end;
        job.at = 0;
      }
      const n = Math.min(view.length - given, job.buffer.length - job.at);
      view.set(job.buffer.subarray(job.at, job.at + n), given);
      job.at += n;
      given += n;
    }
    job.readTotal += given;
    progress(false);
    job.readMs += performance.now() - started;
    return given;
  },
  rewind() {
    job.offset = 0;
    job.at = 0;
    job.buffer = new Uint8Array(0);
  },
  // A Blob of what the core flushed, made where the bytes lie in its heap.
  write(blob) { job.parts.push(blob); },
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
  },
  textEnds(result, repairs, record, kept) {
    const blob = kept ? new Blob(job.parts, {type: 'application/octet-stream'}) : null;
    job.parts = [];
    post({type: 'textEnds', result, repairs, record, blob, piece: job.piece});
    job.piece = null;
  },
};

// A zip of one stored entry that carries the packed date and time, so that
// unzipping dates the file: the bytes are read once more for their CRC-32.
function zip(request) {
  const {blob, nameBytes, nameIsUtf8, dosDate, dosTime} = request;
  // A zip's names are code page 437 unless this flag says UTF-8.
  const flags = nameIsUtf8 ? 0x0800 : 0;
  const reader = new FileReaderSync();
  let crc = 0xFFFFFFFF;
  for (let offset = 0; offset < blob.size; offset += sliceSize) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(offset, offset + sliceSize)));
    for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    self.postMessage({id: request.id, type: 'progress', done: offset + bytes.length, total: blob.size});
  }
  crc = (crc ^ 0xFFFFFFFF) >>> 0;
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
    id: request.id, file: request.file, reader: new FileReaderSync(), offset: 0, at: 0,
    buffer: new Uint8Array(0), readTotal: 0, told: 0, parts: [],
    pieces: 0, piece: null, readMs: 0, expected: request.file.size * (request.op === 'make' ? 2 : 1),
  };
  const started = performance.now();
  let result;
  try {
    if (request.op === 'make') {
      const name = request.name;
      const pointer = module._malloc(2 * name.length + 2);
      const units = new Uint16Array(module.HEAPU8.buffer, pointer, name.length);
      for (let i = 0; i < name.length; i++) units[i] = name.charCodeAt(i);
      const d = request.date;
      result = module._dz_make(pointer, name.length, request.eightBit ? 1 : 0, d.month, d.day, d.year,
                               d.hour, d.minute, d.second, request.file.size);
      module._free(pointer);
    } else {
      result = module._dz_restore(request.op === 'restore' ? 1 : 0, request.salvage ? 1 : 0);
    }
  } catch (e) {
    post({type: 'text', what: 5, text: 'the page failed: ' + e, number: 0});
    result = -1;
  }
  progress(true);
  let blob = null;
  if (request.op === 'make') blob = new Blob(job.parts, {type: 'application/octet-stream'});
  post({type: 'done', result, blob, milliseconds: performance.now() - started, readMilliseconds: job.readMs});
  job = null;
}

let queue = Promise.resolve();
self.onmessage = (event) => { queue = queue.then(() => run(event.data)); };
