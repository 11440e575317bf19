// The page around the game: the canvas, keys, gamepads, the touch pad, the
// sound, the game directory in the browser's storage, and the controls.
// The program (serpent.js, built by Emscripten) calls in through
// Module.serpentPage; see src/host/web/web_page.h.
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  const music = query.get('music') !== 'off';
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  // The picture is two canvases: the characters, whose dots of colour 0 are
  // clear, over colour 0 of each scan line, one dot a line stretched to the
  // picture's width (the menu's band changes nothing else). Both are
  // desynchronized: what the program draws in its turn goes to the screen
  // without a rendering step of the whole page, which would cost the page's
  // thread more than the drawing at the menu's 70 new frames a second.
  const ctx2d = canvas.getContext('2d', { desynchronized: true });
  const band = document.getElementById('band');
  const bandCtx = band.getContext('2d', { alpha: false, desynchronized: true });
  const statusLine = document.getElementById('status');
  const GAME_DIR = '/game';
  let placeBuffer = 0;  // four ints for serpent_place, once the program runs

  // What the page's tests look at.
  const state = {
    started: performance.now(),
    presents: 0,
    lastPresentAt: 0,
    running: false,
    over: null,
    audio: { blocks: 0, samples: 0, rate: 0, posted: 0, context: 'none', fillMs: 0, contextMs: 0,
      underruns: 0, played: 0, latencyMs: 0 },
    syncs: 0,
    syncErrors: [],
    hidden: document.hidden,
    holds: 0,
    errors: [],
  };

  function say(text) {
    statusLine.textContent = text;
  }

  // ---- The program's turn and the browser's ------------------------------
  // While the page is hidden (another tab in front, the window minimised)
  // the game is held, as the native game is while it is stopped: its turn
  // does not come back, so it does not move on and takes no keys, and it
  // goes on where it was once the page is shown again. The sound stops with
  // it and starts again.
  let wake = null;
  let held = null;  // the program's wake-up, kept while the page is hidden
  function sleep(ms, wakeUp) {
    let timer = 0;
    wake = function () {
      wake = null;
      clearTimeout(timer);
      if (document.hidden) held = wakeUp;
      else wakeUp();
    };
    timer = setTimeout(wake, ms);
  }
  function wakeGame() {
    if (wake) wake();
  }
  document.addEventListener('visibilitychange', function () {
    state.hidden = document.hidden;
    if (document.hidden) {
      state.holds += 1;
      if (actx && actx.state === 'running') actx.suspend().catch(function () {});
      return;
    }
    if (actx && actx.state === 'suspended' && audioStarting) actx.resume().catch(function () {});
    const w = held;
    held = null;
    if (w) w();
  });

  // ---- Picture ------------------------------------------------------------
  // What puts the program's lines `first` .. `first` + `count` - 1 on a
  // canvas `width` dots wide: the picture and its colour 0, each seen where
  // it lies in the program's memory (a new view once that memory has grown).
  function linesOnto(ctx, width) {
    let image = null;
    return function (rgba, first, count) {
      if (!image || image.data.buffer !== rgba.buffer || image.data.byteOffset !== rgba.byteOffset)
        image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width);
      ctx.putImageData(image, 0, 0, 0, first, width, count);
      state.presents += 1;
      state.lastPresentAt = performance.now();
    };
  }
  const present = linesOnto(ctx2d, 720);
  const presentColor0 = linesOnto(bandCtx, 1);

  // The largest whole zoom that fits, the window's own placement.
  function layout() {
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    let p = [0, 0, 720, 400];
    if (placeBuffer) {
      Module._serpent_place(w, h, aspect.checked ? 1 : 0, placeBuffer);
      p = Array.from(Module.HEAP32.subarray(placeBuffer >> 2, (placeBuffer >> 2) + 4));
    }
    const place = { left: p[0] + 'px', top: p[1] + 'px', width: p[2] + 'px', height: p[3] + 'px' };
    Object.assign(canvas.style, place);
    Object.assign(band.style, place);
  }
  const aspect = document.getElementById('aspect');
  aspect.checked = localStorage.getItem('serpent-aspect') === '1';
  aspect.addEventListener('change', function () {
    localStorage.setItem('serpent-aspect', aspect.checked ? '1' : '0');
    layout();
    canvas.focus();
  });
  // The language of the game's screens: ?lang=de|en, else the one chosen
  // here before, else the browser's first language (German for German,
  // English for every other). A change starts the game afresh in it.
  function pageLanguage() {
    const asked = query.get('lang') || localStorage.getItem('serpent-lang');
    if (asked === 'de' || asked === 'en') return asked;
    const first = (navigator.languages && navigator.languages[0]) || navigator.language || '';
    return /^de\b/i.test(first) ? 'de' : 'en';
  }
  const langChoice = document.getElementById('lang');
  langChoice.value = pageLanguage();
  langChoice.addEventListener('change', function () {
    localStorage.setItem('serpent-lang', langChoice.value);
    const q = new URLSearchParams(location.search);
    q.set('lang', langChoice.value);
    location.search = q.toString();
  });
  window.addEventListener('resize', layout);

  // What the screen waits for, on the line under the picture; a lost focus
  // pauses a game in play with the game's own pause key.
  const hintLine = document.getElementById('hint');
  setInterval(function () {
    if (!state.running || !Module._serpent_hint) return;
    const text = Module.UTF8ToString(Module._serpent_hint());
    if (hintLine.textContent !== text) hintLine.textContent = text;
  }, 100);
  // A tab that is hidden holds its game as it is (and goes on where it was
  // when shown), so only a page that stays in sight without the focus
  // (another window clicked) pauses; a blur that comes with hiding does not.
  window.addEventListener('blur', function () {
    setTimeout(function () {
      if (!state.running || document.hidden || document.hasFocus()) return;
      Module._serpent_focus_lost();
      wakeGame();
    }, 250);
  });
  document.addEventListener('fullscreenchange', layout);
  document.getElementById('fullscreen').addEventListener('click', function () {
    const game = document.getElementById('game');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (game.requestFullscreen) game.requestFullscreen().catch(function () {});
    canvas.focus();
  });

  // ---- Keys ---------------------------------------------------------------
  let keyBuffers = 0;
  function sendKey(code, key, mods) {
    if (!state.running || !keyBuffers || document.hidden) return false;
    Module.stringToUTF8(code, keyBuffers, 64);
    Module.stringToUTF8(key, keyBuffers + 64, 64);
    const taken = Module._serpent_key(keyBuffers, keyBuffers + 64, mods) !== 0;
    if (taken) wakeGame();
    return taken;
  }
  // Keys that stay the browser's: its developer tools, full screen, reload.
  const browserKeys = new Set(['F5', 'F11', 'F12']);
  // Keys around the game, never the game's: F8 mute, F9 quieter, F10 louder.
  const soundKeys = { F8: 8, F9: 9, F10: 10 };
  window.addEventListener('keydown', function (e) {
    startAudio();
    if (e.target instanceof HTMLInputElement || browserKeys.has(e.code)) return;
    if (soundKeys[e.code] && state.running) {
      e.preventDefault();
      if (!e.repeat && Module._serpent_sound_key(soundKeys[e.code])) {
        localStorage.setItem('serpent-volume', String(Module._serpent_volume()));
        say(Module._serpent_muted() ? 'Sound off (F8 turns it on).' :
          'Volume ' + Module._serpent_volume() + ' %.');
      }
      return;
    }
    if (e.metaKey || (e.ctrlKey && !e.altKey)) return;  // the browser's shortcuts
    let mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    if (e.getModifierState && e.getModifierState('AltGraph')) mods &= 1;  // types a character
    if (sendKey(e.code, e.key, mods) || e.altKey || e.code.startsWith('Arrow') ||
        e.code === 'Space' || e.code === 'F1' || e.code === 'Tab' || e.code === 'Backspace') {
      e.preventDefault();
    }
  });
  canvas.addEventListener('mousedown', function () {
    startAudio();
    canvas.focus();
  });
  document.addEventListener('click', startAudio);

  // ---- Touch pad ----------------------------------------------------------
  const touchpad = document.getElementById('touchpad');
  function showTouchpad() {
    touchpad.hidden = false;
    layout();
  }
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) showTouchpad();
  window.addEventListener('touchstart', showTouchpad, { once: true, passive: true });
  touchpad.addEventListener('pointerdown', function (e) {
    const b = e.target.closest('button');
    if (!b) return;
    e.preventDefault();
    startAudio();
    sendKey(b.dataset.code, b.dataset.key, 0);
  });

  // ---- Gamepads (the standard layout) ---------------------------------------
  // The buttons by their numbers there, and the left stick, go to the host
  // layer's pad mapping (host/pad.h), the window's too.
  const padHeld = new Map();
  let padPolling = false;
  function pollPads() {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    let any = false;
    for (const pad of pads) {
      if (!pad) continue;
      any = true;
      if (!state.running) continue;
      const before = padHeld.get(pad.index) || [];
      const now = pad.buttons.map(function (b) { return b.pressed; });
      let pushed = false;
      now.forEach(function (pressed, i) {
        if (pressed && !before[i] && Module._serpent_pad_button(i)) pushed = true;
      });
      if (Module._serpent_pad_stick(pad.index, pad.axes[0] || 0, pad.axes[1] || 0)) pushed = true;
      padHeld.set(pad.index, now);
      if (pushed) {
        startAudio();
        wakeGame();
      }
    }
    padPolling = any;
    if (any) requestAnimationFrame(pollPads);
  }
  window.addEventListener('gamepadconnected', function () {
    if (!padPolling) {
      padPolling = true;
      requestAnimationFrame(pollPads);
    }
  });

  // ---- Sound --------------------------------------------------------------
  // The card's blocks go to an audio worklet with a small ring buffer, which
  // resamples them to the context's rate. Browsers start a context only
  // after a gesture: the first key or click.
  let actx = null;
  let cardNode = null;
  let audioStarting = false;
  function startAudio() {
    if (!music || audioStarting) {
      if (actx && actx.state !== 'running') actx.resume().catch(function () {});
      return;
    }
    audioStarting = true;
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) {
      state.audio.context = 'unsupported';
      return;
    }
    actx = new Ctx({ latencyHint: 'interactive' });
    state.audio.context = actx.state;
    actx.onstatechange = function () {
      state.audio.context = actx.state;
    };
    if (!actx.audioWorklet) {
      // Audio worklets exist only on secure pages: https, or 127.0.0.1 as
      // ./play --web serves it.
      state.audio.context = 'no worklet';
      say('No sound: this browser plays it only on a secure address (https, or 127.0.0.1).');
      return;
    }
    actx.audioWorklet.addModule('audio-worklet.js').then(function () {
      cardNode = new AudioWorkletNode(actx, 'serpent-card', { outputChannelCount: [1] });
      cardNode.port.onmessage = function (e) {
        const s = e.data;
        state.audio.fillMs = s.fillMs;
        state.audio.underruns = s.underruns;
        state.audio.played = s.played;
        state.audio.dropped = s.dropped;
        state.audio.contextMs = 1000 * ((actx.baseLatency || 0) + (actx.outputLatency || 0));
        state.audio.latencyMs = s.fillMs + state.audio.contextMs;
      };
      cardNode.connect(actx.destination);
      return actx.resume();
    }).catch(function (err) {
      say('No sound: ' + err);
    });
  }
  function audioPush(samples, rate) {
    state.audio.blocks += 1;
    state.audio.samples += samples.length;
    state.audio.rate = rate;
    if (!cardNode || actx.state !== 'running') return;
    const f = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; i++) f[i] = (samples[i] - 128) / 128;
    cardNode.port.postMessage({ rate: rate, samples: f }, [f.buffer]);
    state.audio.posted += 1;
  }

  // ---- Files: the game directory in IndexedDB ------------------------------
  // The game runs on a copy of its directory in memory (/game). Each file of
  // it is a record of its own in the browser's storage (the database
  // serpent-game, its store "files", the name as key); a tab stores only the
  // files it changed, one by one, never the directory whole, so that tabs
  // never undo each other's files. The high-score table is saved as the
  // native game saves a shared table: under a lock that spans the tabs (Web
  // Locks), the save takes the stored table, places its entry into it and
  // writes it, and the table is stored before the game goes on. A tab hears
  // of the files another stores (BroadcastChannel) and takes them. Every
  // wait on the storage has a time limit: a storage that fails, or never
  // answers (a full quota may not), is reported under the picture, and the
  // game goes on.
  const DB_NAME = 'serpent-game';
  const STORE = 'files';
  const STORAGE_MS = 4000;
  const LOCK_MS = 5000;
  let db = null;
  let dbWhy = '';
  const channel = window.BroadcastChannel ? new BroadcastChannel('serpent-game') : null;
  // The names the game directory may hold; anything else in the store (a
  // temporary file of an older page) is no file of the game.
  const GAME_FILE = /^(LEVEL\d\d\d\.LVL|[A-Z0-9_-]{1,8}\.MOD|HIGHSCOR\.DAT|[A-Z0-9_-]{1,16}\.TSR)$/;

  function inTime(promise, ms, what) {
    let timer = 0;
    const late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        reject(new Error(what + ' did not answer within ' + ms / 1000 + ' s'));
      }, ms);
    });
    return Promise.race([promise, late]).finally(function () { clearTimeout(timer); });
  }
  function requested(r) {
    return new Promise(function (resolve, reject) {
      r.onsuccess = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error); };
    });
  }
  function finished(tx) {
    return new Promise(function (resolve, reject) {
      tx.oncomplete = function () { resolve(); };
      tx.onerror = function () { reject(tx.error); };
      tx.onabort = function () { reject(tx.error || new Error('the storage gave up')); };
    });
  }
  function whyOf(err) {
    return String((err && (err.name && err.name !== 'Error' ? err.name + ': ' : '') +
      (err.message || err)) || err);
  }
  function openDb() {
    return new Promise(function (resolve, reject) {
      const r = indexedDB.open(DB_NAME, 1);
      r.onupgradeneeded = function () { r.result.createObjectStore(STORE); };
      r.onsuccess = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error); };
      r.onblocked = function () { reject(new Error('another tab holds an older storage open')); };
    });
  }
  // All stored files: [[name, bytes], ...].
  function storedFiles(names) {
    const tx = db.transaction(STORE, 'readonly');
    const store = tx.objectStore(STORE);
    if (names) {
      return Promise.all(names.map(function (n) {
        return requested(store.get(n)).then(function (data) { return [n, data]; });
      }));
    }
    return Promise.all([requested(store.getAllKeys()), requested(store.getAll())])
      .then(function (kv) { return kv[0].map(function (k, i) { return [k, kv[1][i]]; }); });
  }
  function takeFiles(files) {
    for (const [name, data] of files) {
      if (!(data instanceof Uint8Array) || !GAME_FILE.test(name)) continue;
      FS.writeFile(GAME_DIR + '/' + name, data);
    }
  }

  function storeFailed(err) {
    const why = whyOf(err);
    state.syncErrors.push(why);
    say('The game\'s files could not be stored in this browser (' + why +
      '): what changed is kept only until the page is closed.');
  }
  // Stores the named files of the game directory, each as it is now; with
  // onlyNew, a record that is there already stays.
  function storeFiles(names, onlyNew) {
    if (!db) {
      storeFailed(new Error(dbWhy || 'no storage'));
      return Promise.reject(new Error(dbWhy));
    }
    const work = new Promise(function (resolve, reject) {
      const tx = db.transaction(STORE, 'readwrite');
      const store = tx.objectStore(STORE);
      for (const n of names) {
        const data = FS.readFile(GAME_DIR + '/' + n);
        if (onlyNew) {
          store.add(data, n).onerror = function (e) {
            // There already: another tab filled it first.
            if (e.target.error && e.target.error.name === 'ConstraintError') e.preventDefault();
          };
        } else {
          store.put(data, n);
        }
      }
      if (tx.commit) tx.commit();
      finished(tx).then(resolve, reject);
    });
    return inTime(work, STORAGE_MS, 'the browser\'s storage').then(function () {
      state.syncs += 1;
      if (channel) channel.postMessage({ stored: names });
    }, function (err) {
      storeFailed(err);
      throw err;
    });
  }
  function forgetFiles() {
    if (!db) return Promise.reject(new Error(dbWhy));
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).clear();
    if (tx.commit) tx.commit();
    return inTime(finished(tx), STORAGE_MS, 'the browser\'s storage').then(function () {
      if (channel) channel.postMessage({ cleared: true });
    });
  }
  // Another tab stored files: this tab's directory takes them.
  if (channel) {
    channel.onmessage = function (e) {
      if (!db || !e.data || !e.data.stored) return;
      inTime(storedFiles(e.data.stored), STORAGE_MS, 'the browser\'s storage')
        .then(takeFiles, function () {});
    };
  }

  // The high-score save (see web_page.h): before it, the lock and the stored
  // table; after it, the table stored and the lock given back.
  let unlockTable = null;
  function lockTable() {
    if (!navigator.locks) return Promise.resolve();
    const giveUp = new AbortController();
    const timer = setTimeout(function () { giveUp.abort(); }, LOCK_MS);
    return new Promise(function (resolve, reject) {
      navigator.locks.request('serpent-game-table', { signal: giveUp.signal }, function () {
        clearTimeout(timer);
        resolve();
        return new Promise(function (r) { unlockTable = r; });
      }).catch(reject);
    });
  }
  function releaseTable() {
    if (unlockTable) unlockTable();
    unlockTable = null;
  }
  function tableSave(phase) {
    if (phase === 0) {
      return lockTable().then(function () {
        if (!db) return;
        return inTime(storedFiles(['HIGHSCOR.DAT']), STORAGE_MS, 'the browser\'s storage')
          .then(takeFiles);
      }).catch(function (err) {
        state.syncErrors.push(whyOf(err));
      });
    }
    return storeFiles(['HIGHSCOR.DAT'], false).catch(function () {}).finally(releaseTable);
  }

  function gameFiles() {
    return FS.readdir(GAME_DIR).filter(function (n) { return n !== '.' && n !== '..'; });
  }

  // A page of an earlier version kept the directory whole in the database
  // "/game" (a record per path: { timestamp, mode, contents }). Its files
  // come over once, into an empty store, and the old database goes. A save
  // that a reload cut short there left the newest table only under a
  // temporary name (HIGHSCOR.DAT.tmp.XXXXXX): a whole one, newer than
  // HIGHSCOR.DAT, is the table; other temporary files are dropped.
  const OLD_DB = '/game';
  function oldGameDir() {
    if (!indexedDB.databases) return Promise.resolve([]);
    return indexedDB.databases().then(function (list) {
      if (!list.some(function (d) { return d.name === OLD_DB; })) return [];
      return new Promise(function (resolve, reject) {
        const r = indexedDB.open(OLD_DB);
        r.onsuccess = function () { resolve(r.result); };
        r.onerror = function () { reject(r.error); };
      }).then(function (old) {
        if (!old.objectStoreNames.contains('FILE_DATA')) {
          old.close();
          return [];
        }
        const store = old.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA');
        return Promise.all([requested(store.getAllKeys()), requested(store.getAll())])
          .then(function (kv) {
            old.close();
            const files = new Map();
            kv[0].forEach(function (path, i) {
              const e = kv[1][i];
              const name = String(path).slice(OLD_DB.length + 1);
              if (!e || !(e.contents instanceof Uint8Array) || !String(path).startsWith(OLD_DB + '/'))
                return;
              files.set(name, { data: e.contents, time: +e.timestamp || 0 });
            });
            let table = files.get('HIGHSCOR.DAT');
            for (const [name, f] of files) {
              if (/^HIGHSCOR\.DAT\.tmp\.[A-Za-z0-9]{6}$/.test(name) && f.data.length === 256 &&
                  (!table || f.time > table.time)) table = f;
            }
            if (table) files.set('HIGHSCOR.DAT', table);
            const out = [];
            for (const [name, f] of files) if (GAME_FILE.test(name)) out.push([name, f.data]);
            return out;
          });
      });
    }).catch(function () { return []; });
  }

  // Before the program starts: the stored files into the game directory.
  function loadGameDir() {
    if (!window.indexedDB) return Promise.reject(new Error('this browser has no IndexedDB'));
    return inTime(openDb(), STORAGE_MS, 'the browser\'s storage').then(function (opened) {
      db = opened;
      db.onversionchange = function () { db.close(); };
      return inTime(storedFiles(), STORAGE_MS, 'the browser\'s storage');
    }).then(function (files) {
      if (files.length) return files;
      return inTime(oldGameDir(), STORAGE_MS, 'the browser\'s storage').then(function (old) {
        if (!old.length) return old;
        takeFiles(old);
        return storeFiles(old.map(function (f) { return f[0]; }), false).then(function () {
          indexedDB.deleteDatabase(OLD_DB);
          return old;
        });
      });
    }).then(function (files) {
      takeFiles(files);
      // What is no file of the game (an older page's temporary file) goes.
      const stray = files.filter(function (f) { return !GAME_FILE.test(f[0]); });
      if (stray.length) {
        const tx = db.transaction(STORE, 'readwrite');
        for (const [n] of stray) tx.objectStore(STORE).delete(n);
      }
    });
  }

  function offer(name, missing) {
    let data;
    try {
      data = FS.readFile(GAME_DIR + '/' + name);
    } catch (e) {
      say(missing);
      return;
    }
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 1000);
    canvas.focus();
  }
  document.getElementById('download').addEventListener('click', function () {
    offer('HIGHSCOR.DAT', 'There is no HIGHSCOR.DAT in the game directory.');
  });
  // Every game is recorded; the last one is kept as LASTGAME.TSR.
  document.getElementById('download-replay').addEventListener('click', function () {
    offer('LASTGAME.TSR', 'No game has been played here yet, so there is no replay.');
  });

  // A loaded file goes into the game directory under its name in capitals,
  // as DOS would see it (a name of other letters than A to Z is refused, not
  // changed); the game is then started afresh, to read it.
  const MAX_FILE = 2 * 1024 * 1024;  // a module's most; a level or a table is far less
  const loadInput = document.getElementById('load');
  loadInput.addEventListener('change', function () {
    const files = Array.from(loadInput.files);
    loadInput.value = '';
    const upper = function (n) { return n.replace(/[a-z]+/g, function (c) { return c.toUpperCase(); }); };
    const refused = files.filter(function (f) { return !GAME_FILE.test(upper(f.name)); });
    const big = files.filter(function (f) {
      return GAME_FILE.test(upper(f.name)) && f.size > MAX_FILE;
    });
    const taken = files.filter(function (f) {
      return GAME_FILE.test(upper(f.name)) && f.size <= MAX_FILE;
    });
    let refusal = '';
    if (refused.length) {
      refusal += ' Not a file of the game (LEVELnnn.LVL, NAME.MOD, HIGHSCOR.DAT, NAME.TSR): ' +
        refused.map(function (f) { return f.name; }).join(', ') + '.';
    }
    if (big.length) {
      refusal += ' Larger than any file of the game (2 MB): ' +
        big.map(function (f) { return f.name; }).join(', ') + '.';
    }
    if (!taken.length) {
      say(refusal.trim());
      return;
    }
    Promise.all(taken.map(function (f) { return f.arrayBuffer(); })).then(function (buffers) {
      const names = taken.map(function (f) { return upper(f.name); });
      names.forEach(function (n, i) { FS.writeFile(GAME_DIR + '/' + n, new Uint8Array(buffers[i])); });
      return storeFiles(names, false).then(function () {
        const told = 'Loaded ' + names.join(', ') + '; the game started afresh with them.' +
          refusal;
        say('Loaded ' + names.join(', ') + '; the game starts afresh with them.' + refusal);
        // Still said under the picture once the page has started afresh.
        try {
          sessionStorage.setItem('serpent-said', told);
        } catch (e) { /* not kept: said until the restart only */ }
        // A replay among them is watched at once.
        const replay = names.filter(function (n) { return /\.TSR$/.test(n); })[0];
        setTimeout(function () { if (replay) watch(replay); else restart(); }, 600);
      }, function (err) {
        say('Loaded ' + names.join(', ') + ', but this browser could not store ' +
          (names.length > 1 ? 'them' : 'it') + ' (' + whyOf(err) +
          '): the game goes on as it was.' + refusal);
      });
    }).catch(function (err) {
      say('The files could not be read (' + whyOf(err) + ').' + refusal);
    });
  });

  document.getElementById('reset').addEventListener('click', function () {
    forgetFiles().then(function () {
      for (const n of gameFiles()) FS.unlink(GAME_DIR + '/' + n);
      say('The game directory is back to the bundled game; it starts afresh.');
      setTimeout(restart, 600);
    }, function (err) {
      say('The game directory could not be reset in this browser (' + whyOf(err) + ').');
    });
  });

  function restart() {
    if (query.has('replay') || query.has('watch')) {
      query.delete('replay');
      query.delete('watch');
      const rest = query.toString();
      location.href = location.pathname + (rest ? '?' + rest : '');
      return;
    }
    location.reload();
  }
  function watch(name) {
    query.set('replay', name);
    location.href = location.pathname + '?' + query.toString();
  }
  // Play again: the same address, but without a module that failed.
  function playAgain() {
    if (state.over && state.over.status === 1 && query.has('module')) {
      query.delete('module');
      const rest = query.toString();
      location.href = location.pathname + (rest ? '?' + rest : '');
      return;
    }
    restart();
  }

  // ---- The leaderboard ----------------------------------------------------
  // A page served by the leaderboard server (serpent-server, which answers
  // under api/ beside the page, and says so in a header of every answer)
  // offers each game that entered the table to it, with the name just
  // typed; the server plays the replay again and answers with the rank it
  // found, or why it refused the game. Served by anything else, the page
  // sends nothing anywhere (and asks for nothing that is not there).
  const board = { served: null, offered: null, result: null, sending: false };
  state.board = board;
  const boardReady = fetch(location.pathname, { method: 'HEAD', cache: 'no-store' })
    .then(function (res) {
      if (res.headers.get('X-Serpent-Leaderboard') !== '1') return false;
      return fetch('api/health', { headers: { Accept: 'application/json' } }).then(function (h) {
        return h.ok ? h.json().then(function (j) { return !!(j && j.ok); }) : false;
      });
    })
    .catch(function () { return false; })
    .then(function (served) { board.served = served; return served; });
  const submitBox = document.getElementById('submit');
  const submitText = document.getElementById('submit-text');
  const submitSend = document.getElementById('submit-send');
  const submitLink = document.getElementById('submit-board');
  function showSubmit(text, canSend, link) {
    submitText.textContent = text;
    submitSend.hidden = !canSend;
    submitSend.disabled = false;
    submitLink.hidden = !link;
    if (link) submitLink.href = link;
    submitBox.hidden = false;
  }
  function entrySaved(name, sign, file) {
    let bytes;
    try {
      bytes = FS.readFile(GAME_DIR + '/' + file);
    } catch (e) {
      return;  // no replay kept: nothing to offer
    }
    boardReady.then(function (served) {
      if (!served) return;
      board.offered = { name: name, sign: sign, file: file, bytes: bytes };
      board.result = null;
      showSubmit('Your game is in the table as \u201c' + name + '\u201d.', true, null);
    });
  }
  function sendEntry() {
    const e = board.offered;
    if (!e || board.sending) return;
    board.sending = true;
    submitSend.disabled = true;
    submitText.textContent = 'Sending \u201c' + e.name + '\u201d; the leaderboard plays the game again\u2026';
    const form = new FormData();
    form.append('replay', new Blob([e.bytes], { type: 'application/octet-stream' }), 'GAME.TSR');
    form.append('name', e.name);
    form.append('sign', e.sign);
    fetch('api/submissions', { method: 'POST', body: form, headers: { Accept: 'application/json' } })
      .then(function (res) {
        return res.json().catch(function () { return {}; }).then(function (body) {
          return { status: res.status, body: body, retry: res.headers.get('Retry-After') };
        });
      })
      .then(function (a) {
        const b = a.body || {};
        board.result = { status: a.status, answer: b.status || null, error: b.error || null };
        if (a.status === 200 && (b.status === 'accepted' || b.status === 'duplicate')) {
          board.offered = null;
          const ranks = b.ranks || {};
          let text = (b.status === 'accepted' ? 'Accepted' : 'Already on the leaderboard') +
            ': ' + b.score + ' points, level ' + b.level + '; rank ' + ranks.all + ' of all time';
          if (typeof ranks.week === 'number') text += ', ' + ranks.week + ' this week';
          showSubmit(text + '.', false, 'leaderboard?board=' + encodeURIComponent(b.board) +
            '&entry=' + encodeURIComponent(b.id));
        } else if (a.status === 429 || a.status === 503) {
          showSubmit('The leaderboard is busy (' + (b.error || a.status) + ')' +
            (a.retry ? '; try again in ' + a.retry + ' s.' : '.'), true, null);
        } else {
          board.offered = null;
          showSubmit('The leaderboard refused the game: ' + (b.error || 'status ' + a.status) + '.',
            false, null);
        }
      }, function (err) {
        board.result = { status: 0, answer: null, error: whyOf(err) };
        showSubmit('The leaderboard did not answer (' + whyOf(err) + ').', true, null);
      })
      .finally(function () {
        board.sending = false;
        canvas.focus();
      });
  }
  submitSend.addEventListener('click', sendEntry);

  // ?watch=N: the leaderboard's game N, fetched with its level files into
  // /watch (never into the game directory, never stored) and played there.
  const watchId = /^[0-9]{1,15}$/.test(query.get('watch') || '') ? query.get('watch') : null;
  function fetchBytes(url) {
    return fetch(url).then(function (res) {
      if (!res.ok) {
        return res.json().catch(function () { return {}; }).then(function (b) {
          throw new Error(b.error || 'status ' + res.status);
        });
      }
      return res.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    });
  }
  function fetchWatched() {
    FS.mkdir('/watch');
    return fetch('api/entries/' + watchId).then(function (res) {
      return res.json().then(function (e) {
        if (!res.ok) throw new Error(e.error || 'status ' + res.status);
        return e;
      });
    }).then(function (entry) {
      return Promise.all([fetchBytes('api/replays/' + watchId),
        fetch('api/levelsets/' + entry.board).then(function (r) { return r.json(); })]);
    }).then(function (got) {
      const set = got[1];
      if (!set || !Array.isArray(set.levels)) throw new Error('the board has no level files');
      return Promise.all(set.levels.map(function (l, i) {
        return fetchBytes('api/levelsets/' + set.board + '/' + i);
      })).then(function (levels) {
        FS.writeFile('/watch/GAME.TSR', got[0]);
        levels.forEach(function (data, i) {
          FS.writeFile('/watch/LEVEL' + String(i).padStart(3, '0') + '.LVL', data);
        });
      });
    });
  }

  // ---- The end ------------------------------------------------------------
  function gameOver(status, notes) {
    state.running = false;
    state.over = { status: status, notes: notes };
    document.getElementById('notes').textContent = notes;
    document.getElementById('over').hidden = false;
    document.getElementById('again').focus();
  }
  document.getElementById('again').addEventListener('click', playAgain);

  window.addEventListener('error', function (e) {
    state.errors.push(String(e.message));
    say('The game stopped: ' + e.message);
  });

  // ---- Start --------------------------------------------------------------
  try {
    const told = sessionStorage.getItem('serpent-said');
    if (told) {
      sessionStorage.removeItem('serpent-said');
      say(told);
    }
  } catch (e) { /* a page without session storage has nothing carried over */ }
  window.serpentState = state;
  window.Module = {
    serpentPage: { present: present, presentColor0: presentColor0, audioPush: audioPush, sleep: sleep, storeFiles: storeFiles,
      tableSave: tableSave, entrySaved: entrySaved, gameOver: gameOver },
    canvas: canvas,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    preRun: [function () {
      FS.mkdir(GAME_DIR);
      addRunDependency('game-dir');
      loadGameDir().catch(function (err) {
        db = null;
        dbWhy = whyOf(err);
        state.syncErrors.push(dbWhy);
        say('This browser does not keep the game\'s files (' + dbWhy +
          '): scores last only until the page is closed.');
      }).finally(function () { removeRunDependency('game-dir'); });
      if (watchId) {
        addRunDependency('watch');
        inTime(fetchWatched(), 30000, 'the leaderboard').catch(function (err) {
          say('The game ' + watchId + ' could not be fetched from the leaderboard (' +
            whyOf(err) + ').');
        }).finally(function () { removeRunDependency('watch'); });
      }
    }],
    onRuntimeInitialized: function () {
      keyBuffers = Module._malloc(128);
      placeBuffer = Module._malloc(16);
      layout();
      canvas.focus();
      state.running = true;
      const args = [];
      if (!music) args.push('music=off');
      if (query.get('module')) args.push('module=' + query.get('module'));
      if (watchId) args.push('watch=GAME.TSR');
      else if (query.get('replay')) args.push('replay=' + query.get('replay'));
      args.push('lang=' + langChoice.value);
      const volume = query.get('volume') || localStorage.getItem('serpent-volume');
      if (volume !== null && /^[0-9]+$/.test(volume)) args.push('volume=' + volume);
      if (query.get('hints') === 'off' || localStorage.getItem('serpent-hints') === 'off') args.push('hints=off');
      const steer = query.get('steer') || localStorage.getItem('serpent-steer');
      if (steer) args.push('steer=' + steer);
      Module.callMain(args);
    },
  };
  layout();
})();
