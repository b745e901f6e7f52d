// The page's downloads: the program (telvo.js, telvo.wasm) and the data
// files, fetched while the visitor reads the start screen, counted as they
// come, and kept for every run of the page. A new run fetches and compiles
// nothing again: copies made run after run would pile up in the browser's
// memory faster than it gives them back.
'use strict';

// What the downloads brought, complete once `ready`.
const loaded = {
  ready: false,
  program: null,     // telvo.wasm, compiled
  files: new Map(),  // data file name -> bytes, in the order of the data folder's list
};

// Each list names a folder's files, one a line, with its size in bytes (the
// build's list.cmake). The sizes are what the progress counts, since a
// server that sends a file compressed tells only the compressed size.
function parseList(text) {
  return text.split('\n').map((line) => line.trim().split(/\s+/)).filter(([name]) => name)
    .map(([name, size]) => ({ name, size: Number(size) || 0 }));
}

// The sentence a visitor reads when `what` did not come.
function notDownloaded(what, response) {
  const why = response ? `HTTP ${response.status}${response.statusText ? ' ' + response.statusText : ''}`
                       : 'the connection failed';
  return `${what} could not be downloaded (${why}).`;
}

// The bytes at `url`; `counted(n)` hears of each part as it arrives.
async function download(url, what, counted = () => {}) {
  let response;
  try {
    response = await fetch(url);
  } catch {
    throw new Error(notDownloaded(what));
  }
  if (!response.ok) throw new Error(notDownloaded(what, response));
  const parts = [];
  let length = 0;
  const reader = response.body.getReader();
  for (;;) {
    let part;
    try {
      part = await reader.read();
    } catch {
      counted(-length);
      throw new Error(notDownloaded(what));
    }
    if (part.done) break;
    parts.push(part.value);
    length += part.value.length;
    counted(part.value.length);
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// The emscripten glue defines the program's factory, TelvoInvite; it runs
// from the bytes fetched, as a script of the page.
function runScript(bytes, what) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
    const script = document.createElement('script');
    script.onload = () => {
      URL.revokeObjectURL(url);
      if (typeof TelvoInvite === 'function') resolve();
      else reject(new Error(`${what} could not be started.`));
    };
    script.onerror = script.onload;
    script.src = url;
    document.head.append(script);
  });
}

// The program's files, once in: the glue runs as a script, the WebAssembly
// is compiled.
async function startProgramFile(name, bytes, what) {
  if (name.endsWith('.js') && typeof TelvoInvite !== 'function') await runScript(bytes, what);
  if (name.endsWith('.wasm') && !loaded.program) {
    try {
      loaded.program = await WebAssembly.compile(bytes);
    } catch (error) {
      throw new Error(`${what} could not be started: ${error.message}.`);
    }
  }
}

const downloads = {
  lists: null,         // {program, data}: the two folders' lists
  arrived: new Map(),  // url -> bytes; what a failed attempt got is kept for the next
  counts: new Map(),   // url -> bytes received so far
};

function showProgress() {
  if (!downloads.lists) return;
  const all = [...downloads.lists.program, ...downloads.lists.data];
  const total = all.reduce((sum, file) => sum + file.size, 0);
  let received = 0;
  for (const count of downloads.counts.values()) received += count;
  const mb = (bytes) => (bytes / 1048576).toFixed(1);
  $('progress').textContent = `Loading: ${mb(received)} of ${mb(Math.max(total, received))} MB`;
}

// Fetches what has not come yet, makes the program ready and says how it
// went on the start screen; true when everything is in.
async function loadDownloads(dataFolder) {
  $('load-error').hidden = true;
  $('progress').hidden = false;
  try {
    if (!downloads.lists) {
      const text = async (url, what) => new TextDecoder().decode(await download(url, what));
      const [program, data] = await Promise.all([
        text('files.txt', "The list of the program's files (files.txt)"),
        text(`${dataFolder}/files.txt`, `The list of data files (${dataFolder}/files.txt)`),
      ]);
      downloads.lists = { program: parseList(program), data: parseList(data) };
    }
    const wanted = [
      ...downloads.lists.program.map(({ name }) => ({ url: name, what: `The program (${name})`, program: true })),
      ...downloads.lists.data.map(({ name }) => ({ url: `${dataFolder}/${name}`, what: `The data file ${name}` })),
    ];
    // Every download runs to its end, so that one failure does not stop
    // the others and the next attempt fetches only what is missing. The
    // program starts as soon as it is in, while the data still come.
    const results = await Promise.allSettled(wanted.map(async ({ url, what, program }) => {
      if (!downloads.arrived.has(url)) {
        downloads.counts.set(url, 0);
        downloads.arrived.set(url, await download(url, what, (n) => {
          downloads.counts.set(url, downloads.counts.get(url) + n);
          showProgress();
        }));
      }
      if (program) await startProgramFile(url, downloads.arrived.get(url), what);
    }));
    const failed = results.find(({ status }) => status === 'rejected');
    if (failed) throw failed.reason;
    loaded.files = new Map(downloads.lists.data.map(({ name }) => [name, downloads.arrived.get(`${dataFolder}/${name}`)]));
  } catch (error) {
    $('progress').hidden = true;
    $('load-error-text').textContent = error.message;
    $('load-error').hidden = false;
    return false;
  }
  loaded.ready = true;
  $('progress').hidden = true;
  $('play-sound').disabled = false;
  $('play-silent').disabled = false;
  $('play-sound').focus();
  return true;
}
