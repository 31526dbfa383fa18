// The page around the game: the xterm.js terminal, the settings the program
// reads (window.vornakel.settings), its keys, its sound, and what the program
// calls back (write, wakeOnKey, wakeOnHide). The program itself is vornakel.js.
'use strict';

(() => {
  const phoneWidth = 640;  // narrower windows (CSS pixels) get the narrow layout

  // SCHERM from the query string (?scherm=C%2025%2040): its third and fourth
  // characters the rows, its sixth and seventh the columns, as the program reads it.
  const query = new URLSearchParams(location.search);
  const scherm = query.get('scherm') || '';
  const number = (text) => {
    const n = parseInt(text, 10);
    return Number.isFinite(n) ? n : 0;
  };
  let rows = 25;
  let cols = window.innerWidth < phoneWidth ? 40 : 80;
  if (scherm.length >= 4) {
    const r = number(scherm.substring(2, 4));
    if (r >= 18 && r <= 60) rows = r;
  }
  if (scherm.length >= 7) {
    const c = number(scherm.substring(5, 7));
    if (c >= 40 && c <= 99) cols = c;
  }
  if (cols < 80) document.body.classList.add('narrow-page');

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
    fontSize: 16,
    lineHeight: 1,
    letterSpacing: 0,
    scrollback: 0,
    cursorBlink: false,
    cursorInactiveStyle: 'underline',
    cursorStyle: 'underline',
    drawBoldTextInBrightColors: false,
    disableStdin: true,
    theme,
  });

  const stats = {keyToWrite: [], keyToRender: [], frames: 0, bytes: 0, firstPrompt: null};
  const v = {
    term, stats,
    settings: {scherm, rows: String(rows), cols: String(cols)},
    audio: null, analyser: null, output: null,
    wakeOnKey: null, wakeOnHide: null, sendKey: null,
    keyAt: null, renderFrom: null,
    write(bytes) {
      const now = performance.now();
      if (v.keyAt !== null) {
        stats.keyToWrite.push(now - v.keyAt);
        v.renderFrom = v.keyAt;
        v.keyAt = null;
      }
      stats.frames++;
      stats.bytes += bytes.length;
      followCursorShape(bytes);
      term.write(bytes, stats.firstPrompt === null ? seekPrompt : undefined);
    },
  };
  window.vornakel = v;

  // The keys reach the page, not xterm's own input field: a focused input field
  // makes the browser draw the page over and over (a few per cent of a core
  // for nothing). Its cursor is then the one xterm shows when not focused,
  // which takes the game's shapes (insert: a block) from here.
  const cursorShapes = ['underline', 'block', 'block', 'underline', 'underline', 'bar', 'bar'];
  function followCursorShape(bytes) {
    for (let i = bytes.indexOf(0x1b); i >= 0 && i + 4 < bytes.length; i = bytes.indexOf(0x1b, i + 1)) {
      const n = bytes[i + 2] - 0x30;
      if (bytes[i + 1] === 0x5b && n >= 0 && n <= 6 && bytes[i + 3] === 0x20 && bytes[i + 4] === 0x71)
        term.options.cursorInactiveStyle = cursorShapes[n];
    }
  }

  // The time from the page's start to the first prompt on screen.
  function seekPrompt() {
    if (stats.firstPrompt !== null) return;
    const buffer = term.buffer.active;
    for (let y = 0; y < term.rows; y++) {
      const line = buffer.getLine(y);
      if (line && line.translateToString(true).includes('Wat is uw naam')) {
        stats.firstPrompt = performance.now();
        return;
      }
    }
  }

  term.onRender(() => {
    if (v.renderFrom === null) return;
    stats.keyToRender.push(performance.now() - v.renderFrom);
    v.renderFrom = null;
  });
  // Keys go to the game, not to the terminal's own input.
  term.attachCustomKeyEventHandler(() => false);

  // The terminal as large as the window allows, in font sizes of a tenth. The
  // cells grow in whole pixels, so a few rounds find the largest size that fits.
  function fit(rounds = 6, fitting = 0) {
    const screen = term.element && term.element.querySelector('.xterm-screen');
    if (!screen) return;
    // The room the line with the keys takes below the terminal.
    const keys = [...document.querySelectorAll('#keys, #keys-narrow')]
        .map((line) => line.getBoundingClientRect().height).reduce((a, b) => a + b, 0);
    const width = window.innerWidth - 8;
    const height = window.innerHeight - keys - 24;
    const box = screen.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return;
    const size = term.options.fontSize;
    const fits = box.width <= width && box.height <= height;
    if (fits) fitting = Math.max(fitting, size);
    let next = Math.max(6, Math.floor(size * Math.min(width / box.width, height / box.height) * 10) / 10);
    if (!fits && next >= size) next = size - 0.1;
    if (fits && next <= size) return;
    if (rounds <= 0 || (!fits && next <= fitting)) {
      if (!fits && fitting > 0) term.options.fontSize = fitting;
      return;
    }
    term.options.fontSize = next;
    requestAnimationFrame(() => fit(rounds - 1, fitting));
  }
  window.addEventListener('resize', () => fit());

  // Sound needs a gesture of the player: the first key starts it.
  function startAudio() {
    if (v.audio) {
      if (v.audio.state === 'suspended') v.audio.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    v.audio = new Context();
    v.analyser = v.audio.createAnalyser();
    v.analyser.fftSize = 2048;
    v.analyser.connect(v.audio.destination);
    v.output = v.analyser;
    if (v.audio.state === 'suspended') v.audio.resume();
  }

  window.addEventListener('keydown', (event) => {
    startAudio();
    if (!v.sendKey || event.isComposing) return;
    // From the moment the browser made the event, as the player's key went down.
    const at = event.timeStamp > 0 ? event.timeStamp : performance.now();
    const mods = (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.ctrlKey ? 4 : 0) |
        (event.metaKey ? 8 : 0);
    if (!v.sendKey(event.code || '', event.key || '', mods)) return;
    event.preventDefault();
    event.stopPropagation();
    if (v.keyAt === null) v.keyAt = at;
    if (v.wakeOnKey) v.wakeOnKey();
  }, true);

  document.addEventListener('visibilitychange', () => {
    if (document.hidden && v.wakeOnHide) v.wakeOnHide();
  });

  // The program, and the font the terminal measures its cells by.
  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => {
      term.write('\x1b[0m\x1b[2J\x1b[H\x1b[91mVORNAKEL is vastgelopen: ' + what +
                 '\x1b[0m\r\nLaad de pagina opnieuw om verder te spelen.');
    },
  };
  const fonts = document.fonts ?
      Promise.all([document.fonts.load('16px "VORNAKEL Mono"'),
                   document.fonts.load('bold 16px "VORNAKEL Mono"')]).catch(() => {}) :
      Promise.resolve();
  // The program loads meanwhile: what it writes before the terminal opens waits in its buffer.
  fonts.then(() => {
    term.open(document.getElementById('terminal'));
    term.textarea.tabIndex = -1;
    term.textarea.addEventListener('focus', () => term.textarea.blur());
    // xterm draws no cursor before its first focus: one, at once given up.
    term.focus();
    fit();
  });
  const script = document.createElement('script');
  script.src = 'vornakel.js';
  document.body.appendChild(script);
})();
