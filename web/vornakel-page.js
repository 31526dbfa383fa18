// The page around the game: the xterm.js terminal (drawn by its canvas renderer,
// block characters as whole cells), the settings the program reads
// (window.vornakel.settings), its keys, its sound, the page's layout, and what
// the program calls back (write, wakeOnKey, wakeOnHide, tone). The program
// itself is vornakel.js; vornakel-touch.js adds the touch screen's pad.
'use strict';

(() => {
  // The smallest font (CSS pixels) the terminal gets by the page's own choice:
  // where 80 columns would be smaller, the page takes the narrow layout.
  const legibleFont = 12;
  // DejaVu Sans Mono's cell at a font size of 1: its advance and its line
  // (ascent and descent).
  const cellWidthPerPx = 1233 / 2048;
  const cellHeightPerPx = (1901 + 483) / 2048;
  // A touch screen's pad: at least this share of the screen below the terminal
  // (upright) or on each side of it (lying), and at least so many pixels.
  const padShareBelow = 0.3, padMinBelow = 200;
  const padShareSide = 0.14, padMinSide = 110;
  // The sound is put to sleep after this long without a tone (it costs a
  // processor thread while it runs).
  const audioIdleMs = 3000;
  // A tone is at least this long, or none sounds.
  const shortestToneMs = 30;

  // Code page 437's upper half, as the game's names are kept.
  const cp437High = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  // Who played a replay (base64url, as a link carries it), from which level,
  // and the size of its console: read from the file's header
  // (doc/replay-format.md); null when it does not read as one (the program
  // then says what is wrong with it).
  function replayAbout(text) {
    let bytes;
    try {
      bytes = Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
    } catch {
      return null;
    }
    let at = 0;
    const byte = () => {
      if (at >= bytes.length) throw new RangeError('cut');
      return bytes[at++];
    };
    const varint = () => {
      for (let n = 0, i = 0; i < 10; i++) {
        const b = byte();
        n += (b & 0x7f) * 2 ** (7 * i);
        if ((b & 0x80) === 0) return n;
      }
      throw new RangeError('varint');
    };
    const skip = (count) => {
      for (let i = 0; i < count; i++) varint();
    };
    const skipText = () => {
      const length = varint();
      at += length;
    };
    try {
      if (String.fromCharCode(...bytes.subarray(0, 4)) !== 'VKOP' || (bytes[4] !== 2 && bytes[4] !== 3)) return null;
      at = 5;
      varint();               // the file's size
      skipText();             // the game's version
      skipText();             // the build
      skip(2);                // the rules version, the start's date
      byte();                 // how it ended
      varint();               // the score
      byte();                 // the clock rule
      const rows = varint();  // the console's size
      const cols = varint();
      skip(4);                // the window's size, the cursor
      skip(4);                // the cursor's record
      skip(2);                // the keyboard mode, the start slot
      if (byte() & 0x08) skip(2);  // the pointer's place
      const length = varint();
      if (length < 1 || length > 21 || at + length > bytes.length) return null;
      const name = [...bytes.subarray(at, at + length)].map((b) =>
        b >= 0x80 ? cp437High[b - 0x80] : b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '?').join('');
      at += length;
      const level = byte();
      return level <= 9 ? {name, level, rows, cols} : null;
    } catch {
      return null;
    }
  }

  const touch = window.matchMedia('(pointer: coarse)').matches;
  document.body.classList.toggle('touch', touch);

  // The room the terminal has in a window of `width` x `height` pixels, beside
  // the keys line or the pad.
  function terminalRoom(width, height) {
    if (!touch) {
      const bar = document.getElementById('bar').getBoundingClientRect().height;
      return {width: width - 8, height: height - bar - 24};
    }
    if (height >= width)
      return {width: width - 8, height: height - Math.max(padMinBelow, height * padShareBelow)};
    return {width: width - 2 * Math.max(padMinSide, width * padShareSide), height: height - 8};
  }

  // SCHERM from the query string (?scherm=C%2025%2040): its third and fourth
  // characters the rows, its sixth and seventh the columns, as the program reads it.
  const query = new URLSearchParams(location.search);
  const scherm = query.get('scherm') || '';
  const number = (text) => {
    const n = parseInt(text, 10);
    return Number.isFinite(n) ? n : 0;
  };
  // A replay in the address (?replay=, as the page's share control gives it)
  // plays first: until the game's own first prompt, the page says what it shows
  // and offers the watcher's keys (body.replay).
  const watching = (query.get('replay') || '') !== '';
  document.body.classList.toggle('replay', watching);
  if (watching) {
    const about = replayAbout(query.get('replay'));
    const title = about ? `Herhaling: ${about.name}, nivo ${about.level}` : 'Herhaling';
    for (const element of document.querySelectorAll('.watch-title')) element.textContent = title;
  }

  // Without SCHERM: 80 x 25 where 80 columns can be drawn in a legible font,
  // else the narrow layout's 40 columns and the 18 rows it uses.
  const room = terminalRoom(window.innerWidth, window.innerHeight);
  const wideFont = Math.min(room.width / (80 * cellWidthPerPx), room.height / (25 * cellHeightPerPx));
  let cols = wideFont >= legibleFont ? 80 : 40;
  let rows = 0;
  if (scherm.length >= 4) {
    const r = number(scherm.substring(2, 4));
    if (r >= 18 && r <= 60) rows = r;
  }
  if (scherm.length >= 7) {
    const c = number(scherm.substring(5, 7));
    if (c >= 40 && c <= 99) cols = c;
  }
  if (rows === 0) rows = cols >= 80 ? 25 : 18;
  if (cols < 80) document.body.classList.add('narrow-page');

  // The largest font size, in tenths, at which the terminal fits in `box`: its
  // cells as xterm.js measures them, in whole device pixels (the width rounded
  // down, the height up). The terminal opens at that size, so that it draws
  // its glyphs once; fit() makes sure.
  function fontFor(box) {
    const dpr = window.devicePixelRatio || 1;
    const fits = (size) => cols * Math.floor(size * cellWidthPerPx * dpr) / dpr <= box.width &&
        rows * Math.ceil(size * cellHeightPerPx * dpr) / dpr <= box.height;
    let size = Math.floor(Math.min(box.width / (cols * cellWidthPerPx), box.height / (rows * cellHeightPerPx)) * 10) / 10;
    while (size > 6 && !fits(size)) size = Math.round(size * 10 - 1) / 10;
    while (fits(Math.round(size * 10 + 1) / 10)) size = Math.round(size * 10 + 1) / 10;
    return Math.max(6, size);
  }

  // The VGA colours, in the terminal's (ANSI) order.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  const term = new Terminal({
    cols, rows,
    fontFamily: '"VORNAKEL Mono", "DejaVu Sans Mono", monospace',
    fontSize: fontFor(terminalRoom(window.innerWidth, window.innerHeight)),
    lineHeight: 1,
    letterSpacing: 0,
    scrollback: 0,
    cursorBlink: false,
    cursorInactiveStyle: 'underline',
    cursorStyle: 'underline',
    // Block and box characters drawn as rectangles filling their cells: no seams.
    customGlyphs: true,
    drawBoldTextInBrightColors: false,
    // No disableStdin: nothing listens to the terminal's own input (the keys
    // reach the page), and press() uses that input to mark the player's keys.
    theme,
  });

  const stats = {keyToWrite: [], keyToRender: [], frames: 0, bytes: 0, firstPrompt: null,
                 laidOut: null, renderer: 'dom', toneWait: []};
  const frameListeners = [], layoutListeners = [];
  const v = {
    term, stats, touch,
    settings: {scherm, rows: String(rows), cols: String(cols)},
    audio: null, analyser: null, output: null,
    wakeOnKey: null, wakeOnHide: null, sendKey: null,
    keyAt: null, renderFrom: null,
    // The game's cursor after the last frame: shown (the line editor waits) or not, and where.
    cursor: {shown: false, row: 0, col: 0},
    onFrame: (listener) => frameListeners.push(listener),
    // What to call each time the terminal has taken its size and place anew.
    onLayout: (listener) => layoutListeners.push(listener),
    write(bytes) {
      const now = performance.now();
      if (v.keyAt !== null) {
        stats.keyToWrite.push(now - v.keyAt);
        v.renderFrom = v.keyAt;
        v.keyAt = null;
      }
      stats.frames++;
      stats.bytes += bytes.length;
      followCursor(bytes);
      term.write(bytes, afterFrame);
    },
    // A key of the keyboard or of the pad, pressed at `at` (the event's time):
    // true when the game took it.
    press(code, key, mods, at) {
      startAudio();
      if (!v.sendKey || !v.sendKey(code, key, mods)) return false;
      if (v.keyAt === null) v.keyAt = at;
      // Marks the key as the player's input for xterm, which then takes the
      // next frame at once instead of in a timer of its own (timers wait while
      // the browser expects a touch gesture: 50 ms after a finger lands).
      term.input('', true);
      if (v.wakeOnKey) v.wakeOnKey();
      return true;
    },
    tone,
  };
  window.vornakel = v;
  // The world view (vornakel-world.js) reads its rows' replays so.
  v.replayAbout = replayAbout;

  // The keys reach the page, not xterm's own input field: a focused input field
  // makes the browser draw the page over and over (a few per cent of a core
  // for nothing). Its cursor is then the one xterm shows when not focused,
  // which takes the game's shapes (insert: a block) from here, and whether the
  // cursor shows tells the touch page that the line editor waits.
  const cursorShapes = ['underline', 'block', 'block', 'underline', 'underline', 'bar', 'bar'];
  function followCursor(bytes) {
    for (let i = bytes.indexOf(0x1b); i >= 0 && i + 3 < bytes.length; i = bytes.indexOf(0x1b, i + 1)) {
      if (bytes[i + 1] !== 0x5b) continue;
      // ESC [ n SP q: the cursor's shape
      const n = bytes[i + 2] - 0x30;
      if (n >= 0 && n <= 6 && bytes[i + 3] === 0x20 && bytes[i + 4] === 0x71)
        term.options.cursorInactiveStyle = cursorShapes[n];
      // ESC [ ? 2 5 h / l: the cursor shown or hidden
      if (bytes[i + 2] === 0x3f && bytes[i + 3] === 0x32 && bytes[i + 4] === 0x35) {
        if (bytes[i + 5] === 0x68) v.cursor.shown = true;
        if (bytes[i + 5] === 0x6c) v.cursor.shown = false;
      }
    }
  }

  // Once a frame has reached the terminal's buffer.
  let promptSeen = false;
  function afterFrame() {
    const buffer = term.buffer.active;
    v.cursor.row = buffer.cursorY;
    v.cursor.col = buffer.cursorX;
    if (!promptSeen) seekPrompt(buffer);
    for (const listener of frameListeners) listener();
  }

  // The first prompt in the buffer; the moment it is drawn counts as the page's start.
  function seekPrompt(buffer) {
    for (let y = 0; y < term.rows && !promptSeen; y++) {
      const line = buffer.getLine(y);
      promptSeen = !!line && line.translateToString(true).includes('Wat is uw naam');
    }
    // The replay has ended (or was never played): the game's keys again.
    if (promptSeen) document.body.classList.remove('replay', 'turn-phone');
  }

  term.onRender(() => {
    const now = performance.now();
    if (promptSeen && stats.firstPrompt === null) {
      stats.firstPrompt = now;
      // xterm draws no cursor before its first focus: one, at once given up,
      // once the first screen is drawn (it costs that screen a drawing).
      term.focus();
      registerWorker();
    }
    if (v.renderFrom === null) return;
    stats.keyToRender.push(now - v.renderFrom);
    v.renderFrom = null;
  });
  // Keys go to the game, not to the terminal's own input.
  term.attachCustomKeyEventHandler(() => false);

  // The terminal as large as its room allows, in font sizes of a tenth. The
  // cells grow in whole pixels, so a few rounds find the largest size that fits.
  // When it is done, stats.laidOut tells the moment.
  function fit(box, rounds = 6, fitting = 0) {
    const screen = term.element && term.element.querySelector('.xterm-screen');
    if (!screen) return;
    const done = () => requestAnimationFrame(() => {
      stats.laidOut = performance.now();
      for (const listener of layoutListeners) listener();
    });
    const now = screen.getBoundingClientRect();
    if (now.width <= 0 || now.height <= 0 || box.width <= 0 || box.height <= 0) return done();
    const size = term.options.fontSize;
    const fits = now.width <= box.width && now.height <= box.height;
    if (fits) fitting = Math.max(fitting, size);
    let next = Math.max(6, Math.floor(size * Math.min(box.width / now.width, box.height / now.height) * 10) / 10);
    if (!fits && next >= size) next = size - 0.1;
    if (fits && next <= size) return done();
    if (rounds <= 0 || (!fits && next <= fitting)) {
      if (!fits && fitting > 0) term.options.fontSize = fitting;
      return done();
    }
    stats.laidOut = null;
    term.options.fontSize = next;
    requestAnimationFrame(() => fit(box, rounds - 1, fitting));
  }

  // The page laid out for the window as it is now: on a touch screen the pad
  // below an upright screen's terminal or beside a lying one's; the terminal fit in.
  function layout() {
    const width = window.innerWidth, height = window.innerHeight;
    document.body.classList.toggle('portrait', touch && height >= width);
    document.body.classList.toggle('landscape', touch && height < width);
    const box = terminalRoom(width, height);
    const size = fontFor(box);
    if (size !== term.options.fontSize) term.options.fontSize = size;
    // A replay wider than an upright phone shows whole, small: turned, larger.
    document.body.classList.toggle('turn-phone', touch && height >= width && size < legibleFont &&
                                   document.body.classList.contains('replay'));
    fit(box);
  }
  window.addEventListener('resize', layout);

  // Sound needs a gesture of the player: a key, or a finger lifted (a finger
  // that lands is not yet one for the browser), starts it. It sleeps while no
  // tone sounds and wakes for the next one, where waking is quick enough for a
  // tone: once a tone was lost waiting for it (Firefox may take seconds), it
  // stays awake from then on. That it runs is known by its state's change,
  // never by resume()'s promise, which may never settle (Firefox with no sound
  // server).
  let audioIdle = null;
  let audioStarted = false;
  let keepAwake = false;
  let wakeAsked = null;  // when the sound was asked to wake, while it does not run yet
  const whenRunning = [];
  function startAudio() {
    // A wake not come yet (one the browser refused, say) asked again, in this gesture.
    if (audioStarted && wakeAsked !== null) v.audio.resume().catch(() => {});
    if (audioStarted) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    v.audio = new Context();
    v.analyser = v.audio.createAnalyser();
    v.analyser.fftSize = 2048;
    v.analyser.connect(v.audio.destination);
    v.output = v.analyser;
    v.audio.addEventListener('statechange', () => {
      if (v.audio.state !== 'running') return;
      wakeAsked = null;
      for (const done of whenRunning.splice(0)) done();
    });
    audioStarted = true;
    wakeAudio();
    sleepAudioLater();
  }
  window.addEventListener('pointerup', startAudio, true);
  function wakeAudio() {
    if (v.audio.state === 'running' || v.audio.state === 'closed') return;
    if (wakeAsked === null) wakeAsked = performance.now();
    v.audio.resume().catch(() => {});
  }
  // Answers once the sound runs, or after `ms` milliseconds.
  function audioRunning(ms) {
    if (v.audio.state === 'running') return Promise.resolve();
    return new Promise((done) => {
      whenRunning.push(done);
      setTimeout(done, ms);
    });
  }
  function sleepAudioLater() {
    clearTimeout(audioIdle);
    audioIdle = null;
    if (keepAwake) return;
    audioIdle = setTimeout(() => {
      audioIdle = null;
      if (v.audio.state === 'running' && !keepAwake) v.audio.suspend();
    }, audioIdleMs);
  }

  // Sounds a square wave of `hz` for `ms` milliseconds, once a gesture has
  // started the sound; answers when it has ended. The tone starts as soon as
  // the sound runs and ends when it would have (so a tone that waited for the
  // sound to wake is shorter); none sounds where the sound does not run within
  // its length, and then the answer comes at once (false: the program waits
  // the rest of the tone's length itself). stats.toneWait: how long each
  // tone waited for the sound.
  async function tone(hz, ms) {
    const audio = v.audio;
    if (!audioStarted || audio.state === 'closed') return false;
    const asked = performance.now();
    clearTimeout(audioIdle);
    if (audio.state !== 'running') {
      wakeAudio();
      await audioRunning(ms - shortestToneMs);
      if (audio.state !== 'running') {
        // Too slow to wake for a tone: once up, it stays up.
        keepAwake = true;
        return false;
      }
    }
    const waited = performance.now() - asked;
    stats.toneWait.push(waited);
    const length = (ms - waited) / 1000;
    const start = audio.currentTime;
    const end = start + length;
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = 'square';
    osc.frequency.value = hz;
    // Short ramps at both ends, so the tone starts and stops without a click.
    gain.gain.setValueAtTime(0, start);
    gain.gain.linearRampToValueAtTime(0.12, start + 0.005);
    gain.gain.setValueAtTime(0.12, Math.max(start + 0.005, end - 0.005));
    gain.gain.linearRampToValueAtTime(0, end);
    osc.connect(gain);
    gain.connect(v.output);
    osc.start(start);
    osc.stop(end);
    v.tones = (v.tones || 0) + 1;
    // Its end and its length on the page's clock (a sound output that is not
    // paced, such as ALSA's null device, ends it at once); at most a little
    // longer should the sound stop first.
    await new Promise((done) => {
      let ended = false, long = false;
      osc.onended = () => {
        ended = true;
        if (long) done();
      };
      setTimeout(() => {
        long = true;
        if (ended) done();
      }, length * 1000);
      setTimeout(done, length * 1000 + 50);
    });
    sleepAudioLater();
    return true;
  }

  window.addEventListener('keydown', (event) => {
    if (event.isComposing || (v.fieldTakes && v.fieldTakes(event))) return;
    const mods = (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.ctrlKey ? 4 : 0) |
        (event.metaKey ? 8 : 0);
    // From the moment the browser made the event, as the player's key went down.
    const at = event.timeStamp > 0 ? event.timeStamp : performance.now();
    if (!v.press(event.code || '', event.key || '', mods, at)) return;
    event.preventDefault();
    event.stopPropagation();
  }, true);

  // --- The share control --------------------------------------------------------------
  // Once a game has been played, the program makes its replay link
  // (window.vornakel.replayLink); the control then shares it through the
  // system's share sheet where the browser has one, and copies it otherwise,
  // and says which it did. On a touch screen it lies in the pad.
  const link = document.getElementById('replay-link');
  if (touch) document.getElementById('pad-left').appendChild(link);
  let shared = '';
  Object.defineProperty(v, 'replayLink', {
    get: () => shared,
    set(address) {
      shared = address;
      link.href = address;
      link.removeAttribute('aria-disabled');
      document.body.classList.add('has-link');
    },
  });
  let doneTimer = null;
  function sayDone(text) {
    link.querySelector('.share-done').textContent = text;
    link.classList.add('done');
    clearTimeout(doneTimer);
    doneTimer = setTimeout(() => link.classList.remove('done'), 2500);
  }
  // Copies `text`: the clipboard's own API where the page may use it (https or
  // this machine), else the older copy command; false when neither would.
  async function copy(text) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      const field = document.createElement('textarea');
      field.value = text;
      field.setAttribute('readonly', '');
      field.style.position = 'fixed';
      field.style.opacity = '0';
      document.body.appendChild(field);
      field.select();
      let done = false;
      try {
        done = document.execCommand('copy');
      } catch {
        done = false;
      }
      field.remove();
      return done;
    }
  }
  async function share() {
    if (!shared) return;
    const about = replayAbout(new URL(shared).searchParams.get('replay') || '');
    const text = about ? `VORNAKEL: het spel van ${about.name} op nivo ${about.level}, opnieuw te bekijken` :
        'VORNAKEL: een spel, opnieuw te bekijken';
    if (navigator.share) {
      try {
        await navigator.share({title: 'VORNAKEL', text, url: shared});
        sayDone('Gedeeld');
        return;
      } catch (error) {
        // Closed by the player: nothing to say. Refused: copied instead.
        if (error && error.name === 'AbortError') return;
      }
    }
    if (await copy(shared)) sayDone('Link gekopieerd');
    else window.prompt('Kopieer de link naar dit spel:', shared);
  }
  link.addEventListener('click', (event) => {
    // A click shares; the link itself stays for the browser's own menu.
    event.preventDefault();
    link.blur();
    share();
  });

  document.addEventListener('visibilitychange', () => {
    if (document.hidden && v.wakeOnHide) v.wakeOnHide();
  });

  // After the first prompt is on screen: the service worker that keeps the
  // page for playing with no network (on http only on this machine's own address).
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch((error) => {
      console.warn('VORNAKEL: geen service worker, dus niet zonder netwerk te spelen', error);
    });
  }

  // The program (compiling since the page's head) may start now; what it
  // writes before the terminal opens waits in the terminal's buffer.
  const program = window.Module;
  program.onAbort = (what) => {
    term.write('\x1b[0m\x1b[2J\x1b[H\x1b[91mVORNAKEL is vastgelopen: ' + what +
               '\x1b[0m\r\nLaad de pagina opnieuw om verder te spelen.');
  };
  if (program.waitsForPage) {
    program.waitsForPage = false;
    program.removeRunDependency('vornakel-page');
  }

  // The font the terminal measures its cells by.
  const fonts = document.fonts ?
      document.fonts.load('16px "VORNAKEL Mono"').catch(() => {}) : Promise.resolve();
  fonts.then(() => {
    term.open(document.getElementById('terminal'));
    try {
      term.loadAddon(new CanvasAddon.CanvasAddon());
      stats.renderer = 'canvas';
    } catch (error) {
      console.warn('VORNAKEL: xterm.js tekent zonder canvas', error);
    }
    term.textarea.tabIndex = -1;
    term.textarea.addEventListener('focus', () => term.textarea.blur());
    layout();
  });
})();
