// The page on a touch screen (pointer: coarse): the pad with the game's keys,
// swipes and taps on the terminal, and a real text field over the game's prompt
// that opens the phone's keyboard and hands what is typed to the line editor,
// also from keyboards that send nothing but input events. Every press becomes
// the same key event the keyboard gives, through window.vornakel.press.
'use strict';

(() => {
  const v = window.vornakel;
  if (!v || !v.touch) return;

  // A held key repeats as a keyboard's does: after this long, this often.
  const repeatDelayMs = 400;
  const repeatEveryMs = 40;
  // A finger that moves less than this (CSS pixels) taps; a swipe down of this
  // many rows drops.
  const tapSlop = 10;
  const dropRows = 2;
  // A tap is a touch this short at most.
  const tapMs = 500;

  const press = (code, key, at) => v.press(code, key, 0, at);

  // --- The pad ------------------------------------------------------------------
  // Each button sends its key the moment a finger lands on it; the movement
  // keys (data-repeat) repeat while it stays; a switch such as F9 acts once a press.
  for (const button of document.querySelectorAll('.pad button')) {
    const {code, key} = button.dataset;
    const repeats = button.hasAttribute('data-repeat');
    let timer = null;
    const release = () => {
      clearTimeout(timer);
      clearInterval(timer);
      timer = null;
      button.classList.remove('down');
    };
    button.addEventListener('pointerdown', (event) => {
      // No focus, no click, no text selection: only the key.
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      button.classList.add('down');
      press(code, key, event.timeStamp);
      if (!repeats) return;
      release();
      button.classList.add('down');
      timer = setTimeout(() => {
        timer = setInterval(() => press(code, key, performance.now()), repeatEveryMs);
      }, repeatDelayMs);
    });
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // --- Swipes and taps on the terminal -----------------------------------------------
  // The size of one of the terminal's cells on screen, in CSS pixels.
  function cellSize() {
    const screen = v.term.element && v.term.element.querySelector('.xterm-screen');
    if (!screen) return null;
    const box = screen.getBoundingClientRect();
    return {box, width: box.width / v.term.cols, height: box.height / v.term.rows};
  }

  // A swipe to the side moves the piece a column for every cell of the well the
  // finger passes (two columns of the terminal in the wide layout, one in the
  // narrow one), a swipe down drops it, a tap turns it (and is the key that
  // every "Druk toets" and the score table wait for).
  let gesture = null;
  const terminal = document.getElementById('terminal');
  terminal.addEventListener('pointerdown', (event) => {
    const cell = cellSize();
    if (!cell || gesture) return;
    event.preventDefault();
    terminal.setPointerCapture(event.pointerId);
    gesture = {
      id: event.pointerId, x0: event.clientX, y0: event.clientY, anchor: event.clientX,
      t0: event.timeStamp, axis: null, acted: false,
      wellCell: cell.width * (v.term.cols >= 80 ? 2 : 1), dropAt: cell.height * dropRows,
    };
  });
  terminal.addEventListener('pointermove', (event) => {
    const g = gesture;
    if (!g || event.pointerId !== g.id) return;
    const dx = event.clientX - g.x0, dy = event.clientY - g.y0;
    if (g.axis === null && Math.hypot(dx, dy) >= tapSlop)
      g.axis = Math.abs(dx) >= Math.abs(dy) ? 'side' : 'down';
    if (g.axis === 'side') {
      for (; event.clientX - g.anchor >= g.wellCell; g.anchor += g.wellCell, g.acted = true)
        press('ArrowRight', 'ArrowRight', event.timeStamp);
      for (; event.clientX - g.anchor <= -g.wellCell; g.anchor -= g.wellCell, g.acted = true)
        press('ArrowLeft', 'ArrowLeft', event.timeStamp);
    } else if (g.axis === 'down' && !g.acted && dy >= g.dropAt) {
      g.acted = true;
      press('ArrowDown', 'ArrowDown', event.timeStamp);
    }
  });
  const endGesture = (event) => {
    const g = gesture;
    if (!g || event.pointerId !== g.id) return;
    gesture = null;
    if (event.type === 'pointerup' && g.axis === null && event.timeStamp - g.t0 <= tapMs)
      press('Enter', 'Enter', event.timeStamp);
  };
  terminal.addEventListener('pointerup', endGesture);
  terminal.addEventListener('pointercancel', endGesture);
  terminal.addEventListener('contextmenu', (event) => event.preventDefault());

  // --- The text field at the prompts -------------------------------------------------
  // While the line editor waits (the game's cursor shows), a text field lies over
  // the prompt; a tap on it opens the phone's keyboard. The field keeps a blank
  // of its own in front of what was typed, so that even Backspace on an empty
  // field changes its text: each change is compared with the text before and
  // sent as the keys that make it (Backspace for each character gone, then the
  // new ones), whether the keyboard sent key events with it or not. Enter, the
  // arrows and the other named keys come as key events and go the usual way.
  const box = document.getElementById('type-box');
  const field = document.getElementById('type-field');
  const lead = ' ';
  let sent = lead;  // the field's text as the game has it
  let hideTimer = null;

  function clearField() {
    field.value = sent = lead;
    field.setSelectionRange(lead.length, lead.length);
  }

  // Key events the field's own input event brings: characters, Backspace, and
  // what a phone's keyboard sends without naming the key.
  v.fieldTakes = (event) => {
    if (event.target !== field || event.ctrlKey || event.altKey || event.metaKey) return false;
    return event.key === 'Backspace' || event.key === 'Unidentified' || event.key === 'Process' ||
        event.keyCode === 229 || [...event.key].length === 1;
  };

  field.addEventListener('input', (event) => {
    const now = field.value;
    let same = 0;
    while (same < sent.length && same < now.length && sent[same] === now[same]) same++;
    for (let i = same; i < sent.length; i++) press('Backspace', 'Backspace', event.timeStamp);
    for (const ch of now.slice(same)) press('', ch, event.timeStamp);
    sent = now;
    // Without its blank in front the field could not see the next Backspace.
    if (!now.startsWith(lead) && !event.isComposing) clearField();
  });
  field.addEventListener('compositionend', () => {
    if (!field.value.startsWith(lead)) clearField();
  });
  // Enter from a keyboard that names no key submits the form.
  box.addEventListener('submit', (event) => {
    event.preventDefault();
    press('Enter', 'Enter', event.timeStamp);
  });
  // Enter or Escape end the prompt: the next one starts with an empty field.
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === 'Escape') setTimeout(clearField);
  });

  // Lays the field over the run of cells, on the cursor's row, that share the
  // colours of the cell under the cursor (the prompt and its field).
  function placeField() {
    const cell = cellSize();
    if (!cell) return;
    const line = v.term.buffer.active.getLine(v.cursor.row);
    if (!line) return;
    const look = (x) => {
      const c = line.getCell(x);
      return c ? `${c.getBgColorMode()}:${c.getBgColor()}` : '';
    };
    const col = Math.min(v.cursor.col, v.term.cols - 1);
    const want = look(col);
    let first = col, last = col;
    while (first > 0 && look(first - 1) === want) first--;
    while (last < v.term.cols - 1 && look(last + 1) === want) last++;
    box.style.left = `${cell.box.left + first * cell.width}px`;
    box.style.top = `${cell.box.top + v.cursor.row * cell.height}px`;
    box.style.width = `${(last - first + 1) * cell.width}px`;
    box.style.height = `${cell.height}px`;
  }

  // The field shows while the cursor does; a cursor gone for a moment (between
  // the name and the level) keeps it, and the keyboard, open.
  function followPrompt() {
    if (v.cursor.shown) {
      clearTimeout(hideTimer);
      hideTimer = null;
      if (box.hidden) {
        box.hidden = false;
        clearField();
      }
      placeField();
    } else if (!box.hidden && hideTimer === null) {
      hideTimer = setTimeout(() => {
        hideTimer = null;
        if (v.cursor.shown) return;
        field.blur();
        box.hidden = true;
      }, 250);
    }
  }
  v.onFrame(followPrompt);
  // The program may have drawn its first frame before this script ran.
  followPrompt();
  v.onLayout(() => {
    if (!box.hidden) placeField();
  });
})();
