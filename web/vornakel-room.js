// Playing together on the page: "Samen spelen" (a room's name typed, or a link
// with ?kamer=KAMER) and watching a room's game as it is played
// (?kijk=KAMER/NAAM). The game in the room is the program's own room console
// (src/app/web_room.cpp); this file keeps its connection, the browser's
// WebSocket to the room on vornakel-server (doc/room-protocol.md), so the
// game's loop never waits on the network. The program reads and writes it as
// the terminal's game does its connection's child (src/app/room_link.h), in
// lines: from the game a JSON text for the server, or "B0 " / "B1 " and the
// game so far / whole as base64url; to the game every text the server sends,
// and {"soort":"verbinding","open":true|false} when the connection opens or
// breaks. Cut off, it tries again every second and then says again who plays,
// the last standing and the game so far (or whole), so the game keeps its place.
// It loads before vornakel-page.js, whose end starts the program: the program
// finds it as window.vornakelRoom from its first moment.
'use strict';

(() => {
  const retryMs = 1000;
  // Once the game has ended its run, what it said still goes out for this long.
  const endingMs = 3000;
  // A room's name, as the server takes it.
  const roomName = /^[A-Za-z0-9._-]{1,40}$/;

  const query = new URLSearchParams(location.search);

  // The rooms' server: the vornakel-server that served the page, and no other
  // (a link cannot send the player's name and game elsewhere); none for a page
  // that is no web server's.
  function roomServer() {
    if (location.protocol !== 'http:' && location.protocol !== 'https:') return null;
    return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}`;
  }

  // The room and the player the address names: ?kamer=KAMER to play in it,
  // ?kijk=KAMER/NAAM to watch NAAM's game.
  const server = roomServer();
  const playRoom = query.get('kamer') || '';
  const watchWhat = query.get('kijk') || '';
  const watchCut = watchWhat.indexOf('/');
  const watchRoom = watchCut > 0 ? watchWhat.slice(0, watchCut) : '';
  const watchName = watchCut > 0 ? watchWhat.slice(watchCut + 1) : '';
  const room = {
    server: server || '',
    playPath: server && roomName.test(playRoom) ? `/kamer/${playRoom}` : '',
    watchPath: server && roomName.test(watchRoom) && watchName !== '' ?
        `/kamer/${watchRoom}/${encodeURIComponent(watchName)}` : '',
    connect,
    // What to call once the program has ended its watching, and once its
    // player has joined the room with a name (set below).
    watched: null,
    joined: null,
  };
  window.vornakelRoom = room;

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  function kindOf(text) {
    try {
      const message = JSON.parse(text);
      return message && typeof message.soort === 'string' ? message.soort : '';
    } catch {
      return '';
    }
  }

  function fromBase64url(text) {
    try {
      return Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
    } catch {
      return null;
    }
  }

  // A connection to `path` on the rooms' server, for the program's device file
  // (deviceOps): a read takes what the server said, a write what the game
  // says, and the file's close ends the connection.
  function connect(path) {
    if (!room.server) return null;
    const toGame = [];     // lines for the game, as bytes, the first partly taken
    let taken = 0;         // of the first
    let fromGame = new Uint8Array(0);  // what the game said after its last whole line
    let socket = null, open = false, ending = false, retry = null;
    // What to say again on a new connection.
    let join = '', ready = '', stand = '', game = null;
    const link = {deviceOps};

    // A watcher needs only the newest screen: one the game has not begun to
    // take yet gives way to the next (a page out of sight takes none).
    // A screen's message (`screen`) may go unread once a whole one (`whole`) follows it.
    function tellGame(text, screen = false, whole = screen) {
      const line = encoder.encode(text + '\n');
      line.screen = screen;
      if (whole) {
        for (let i = toGame.length - 1; i >= (taken > 0 ? 1 : 0); i--) if (toGame[i].screen) toGame.splice(i, 1);
      }
      toGame.push(line);
    }

    function send(message) {
      if (open) socket.send(message);
    }

    function onGameLine(line) {
      if (line.startsWith('B0 ') || line.startsWith('B1 ')) {
        const bytes = fromBase64url(line.slice(3));
        if (!bytes) return;
        game = new Uint8Array(bytes.length + 1);
        game[0] = line[1] === '1' ? 1 : 0;
        game.set(bytes, 1);
        send(game);
        return;
      }
      const kind = kindOf(line);
      if (kind === 'doe-mee') {
        join = line;
        if (room.joined) room.joined(JSON.parse(line).naam);
        ready = stand = '';
        game = null;
      } else if (kind === 'klaar') {
        ready = line;
        stand = '';
        game = null;
      } else if (kind === 'stand') {
        stand = line;
      }
      send(line);
    }

    function dial() {
      retry = null;
      try {
        socket = new WebSocket(room.server + path);
      } catch {
        // An address the browser will not open.
        socket = null;
        retry = setTimeout(dial, retryMs);
        return;
      }
      socket.binaryType = 'arraybuffer';
      socket.onopen = () => {
        open = true;
        tellGame('{"soort":"verbinding","open":true}');
        for (const line of [join, ready, stand]) if (line) send(line);
        if (game) send(game);
      };
      socket.onmessage = (event) => {
        if (typeof event.data !== 'string') return;
        // A watcher's message may hold several, a line each (its standings and screen).
        for (const line of event.data.split('\n')) {
          if (line === '') continue;
          const kind = kindOf(line);
          // A start: what was said before it belongs to the game before.
          if (kind === 'start') ready = '';
          tellGame(line, kind === 'scherm' || kind === 'rijen', kind === 'scherm');
        }
      };
      socket.onclose = () => {
        if (open) tellGame('{"soort":"verbinding","open":false}');
        open = false;
        socket = null;
        if (!ending) retry = setTimeout(dial, retryMs);
      };
    }

    function take(buffer, offset, length) {
      let n = 0;
      while (n < length && toGame.length > 0) {
        const line = toGame[0];
        const count = Math.min(length - n, line.length - taken);
        buffer.set(line.subarray(taken, taken + count), offset + n);
        n += count;
        taken += count;
        if (taken === line.length) {
          toGame.shift();
          taken = 0;
        }
      }
      return n;
    }

    function give(bytes) {
      const all = new Uint8Array(fromGame.length + bytes.length);
      all.set(fromGame);
      all.set(bytes, fromGame.length);
      let start = 0;
      for (let end = all.indexOf(10); end >= 0; end = all.indexOf(10, start)) {
        onGameLine(decoder.decode(all.subarray(start, end)));
        start = end + 1;
      }
      fromGame = all.slice(start);
    }

    // The program's run has ended: what it said goes out first, for a while at most.
    function end() {
      ending = true;
      if (path.replace(/\?.*$/, '') === room.watchPath && room.watched) room.watched();
      clearTimeout(retry);
      if (!socket) return;
      const since = performance.now();
      const close = () => {
        if (socket && socket.bufferedAmount > 0 && performance.now() - since < endingMs) {
          setTimeout(close, 50);
          return;
        }
        if (socket) socket.close();
      };
      close();
    }

    // The stream operations of the program's device file; a read with nothing
    // to take fails with wouldBlock() (EAGAIN).
    function deviceOps(wouldBlock) {
      return {
        open: (stream) => {
          stream.seekable = false;
        },
        close: end,
        read: (stream, buffer, offset, length) => {
          const n = take(buffer, offset, length);
          if (n < 1) throw wouldBlock();
          return n;
        },
        write: (stream, buffer, offset, length) => {
          give(buffer.subarray(offset, offset + length));
          return length;
        },
      };
    }

    dial();
    return link;
  }

  // --- Under the terminal: the room's form and line ---------------------------------
  const form = document.getElementById('room-form');
  const field = document.getElementById('room-name');
  const line = document.getElementById('room-line');
  if (!form || !field || !line) return;
  // The keys typed in the room's field are its own: the page's listener of the
  // game's keys (on the window too, registered after this one) never sees them.
  window.addEventListener('keydown', (event) => {
    if (event.target === field) event.stopImmediatePropagation();
  }, true);

  // The page's address with `settings` in place of the room's.
  function addressWith(settings) {
    const next = new URLSearchParams(location.search);
    for (const name of ['kamer', 'kijk', 'replay']) next.delete(name);
    for (const [name, value] of Object.entries(settings)) next.set(name, value);
    const search = next.toString();
    return location.pathname + (search ? `?${search}` : '');
  }

  const say = (text, ...links) => {
    line.textContent = text;
    for (const link of links) {
      const a = document.createElement('a');
      a.href = link.href;
      a.textContent = link.text;
      if (link.copy) {
        // A link for others: a click copies it (the page stays in its game).
        a.id = link.copy;
        a.addEventListener('click', (event) => {
          event.preventDefault();
          navigator.clipboard.writeText(a.href).then(() => {
            a.textContent = `${link.text}: link gekopieerd`;
          }, () => window.prompt('Kopieer de link:', a.href));
        });
      }
      line.append(' \u00b7 ', a);
    }
    line.hidden = false;
    form.hidden = true;
  };
  const alone = {href: addressWith({}), text: 'Alleen spelen'};
  // The line for playing in the page's room, or the form where it names none.
  const playing = () => {
    if (room.playPath) {
      say(`Samen spelen in kamer ${playRoom}`, alone);
    } else {
      line.hidden = true;
      form.hidden = false;
    }
  };
  if (room.watchPath) {
    say(`Je kijkt naar ${watchName} in kamer ${watchRoom}`, {href: addressWith({}), text: 'Zelf spelen'});
    // The watching over (Escape), the page's own game comes.
    room.watched = playing;
  } else if (room.playPath) {
    playing();
    // Once the player has a name in the room: the link that watches its game,
    // sized as this page's terminal is, to give to others.
    room.joined = (name) => {
      const {rows, cols} = (window.vornakel && window.vornakel.settings) || {};
      const two = (n) => String(n).padStart(2, '0').slice(-2);
      const size = rows && cols ? {scherm: `C ${two(rows)} ${two(cols)}`} : {};
      const watch = new URL(addressWith({kijk: `${playRoom}/${name}`, ...size}), location.href).href;
      say(`Samen spelen in kamer ${playRoom}`, {href: watch, text: 'Laat anderen kijken', copy: 'room-watch-link'},
          alone);
    };
  } else if ((playRoom || watchWhat) && !server) {
    say('Samen spelen kan alleen op een pagina van vornakel-server');
  } else if (playRoom || watchWhat) {
    say(`Geen kamer: ${playRoom || watchWhat} (een naam van letters, cijfers, - _ of .)`);
    form.hidden = false;
  }
  field.value = roomName.test(playRoom) ? playRoom : '';
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const name = field.value.trim();
    if (!roomName.test(name)) {
      field.setCustomValidity('De naam van een kamer is 1 tot 40 letters, cijfers, - _ of .');
      field.reportValidity();
      return;
    }
    location.assign(addressWith({kamer: name}));
  });
  field.addEventListener('input', () => field.setCustomValidity(''));
})();
