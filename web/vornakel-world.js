// The world table in the page, when vornakel-server serves it (its table
// answers at api/tabel beside the page): every game that reached its table is
// sent there as the terminal game sends it (POST api/uitslagen), in the
// background, and the program writes the verdict on the table's notice row
// (window.vornakel.world: send, verdictOf). A replay that could not be sent is
// kept in the browser's storage and sent at the next start. The world view
// lists the table (best per name, games, average; paged, or around a name),
// names as text only, and each row plays its result's replay. Without the
// server none of it shows and nothing is sent.
'use strict';

(() => {
  const v = window.vornakel;
  if (!v) return;
  const rowsPerPage = 20;
  const sendMs = 20000;  // a sending's whole time, as the terminal game's
  const keptKey = 'vornakel-onverstuurd';
  const keptMost = 50;  // replays kept for later at most; the oldest go first
  const address = (path) => new URL(path, location.href).href;

  // --- Sending ------------------------------------------------------------------
  const verdicts = new Map();  // sending's number -> its verdict line
  let nextSending = 1;

  // One line, printable ASCII only, as the program takes a reason.
  const printable = (text) => String(text).replace(/[^\x20-\x7e]/g, '?').slice(0, 200);

  // The world's answer to `bytes`: {kind: 'taken'|'refused'|'unsent', place, players, reason}.
  // A refusal of the replay itself is final; the server busy or away is not.
  async function sendReplay(bytes) {
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), sendMs);
    try {
      const response = await fetch(address('api/uitslagen'), {
        method: 'POST', body: bytes, signal: stop.signal, cache: 'no-store',
        headers: {'Content-Type': 'application/octet-stream'},
      });
      let body = null;
      try {
        body = await response.json();
      } catch {
        body = null;
      }
      const reason = body && typeof body.reden === 'string' ? printable(body.reden) : '';
      if (response.status === 201 && body && body.genomen === true)
        return {kind: 'taken', place: Number(body.plaats) || 0, players: Number(body.spelers) || 0, reason: ''};
      const final = response.status >= 400 && response.status < 500 && response.status !== 429;
      return {kind: final ? 'refused' : 'unsent', place: 0, players: 0,
              reason: reason || `de server antwoordt ${response.status}`};
    } catch {
      return {kind: 'unsent', place: 0, players: 0, reason: 'niet bereikt'};
    } finally {
      clearTimeout(timer);
    }
  }

  const base64url = (bytes) => btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const fromBase64url = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));

  function keptReplays() {
    try {
      const kept = JSON.parse(localStorage.getItem(keptKey) || '[]');
      return Array.isArray(kept) ? kept.filter((k) => typeof k === 'string') : [];
    } catch {
      return [];
    }
  }
  function setKept(kept) {
    try {
      if (kept.length === 0) localStorage.removeItem(keptKey);
      else localStorage.setItem(keptKey, JSON.stringify(kept.slice(-keptMost)));
      return true;
    } catch {
      return false;
    }
  }
  // Keeps `bytes` to be sent at the next start; false when the storage will not.
  const keep = (bytes) => setKept([...keptReplays(), base64url(bytes)]);

  // Sends the replays kept from earlier visits, oldest first, forgetting each
  // the world has answered; the rest wait for another start once one is not reached.
  async function sendKept() {
    for (const text of keptReplays()) {
      let bytes;
      try {
        bytes = fromBase64url(text);
      } catch {
        setKept(keptReplays().filter((k) => k !== text));
        continue;
      }
      const verdict = await sendReplay(bytes);
      if (verdict.kind === 'unsent') return;
      setKept(keptReplays().filter((k) => k !== text));
    }
  }

  const world = {
    present: false,  // the page is served by vornakel-server
    known: false,    // whether that has been found out
    // Sends a finished game's replay in the background; answers its number,
    // whose verdict verdictOf gives once it has come.
    send(bytes) {
      const id = nextSending++;
      sendReplay(bytes).then((verdict) => {
        if (verdict.kind === 'unsent' && !keep(bytes)) verdict.reason += ', niet bewaard';
        const kind = {taken: 't', refused: 'r', unsent: 'u'}[verdict.kind];
        verdicts.set(id, `${kind} ${verdict.place} ${verdict.players} ${verdict.reason}\n`);
        if (view.open) view.show();
      });
      return id;
    },
    // The verdict line of sending `id` (taken once), or null while it has not come.
    verdictOf(id) {
      const line = verdicts.get(id);
      if (line === undefined) return null;
      verdicts.delete(id);
      return line;
    },
  };
  v.world = world;

  // --- The view -------------------------------------------------------------------
  const make = (tag, props = {}, ...children) => {
    const element = document.createElement(tag);
    Object.assign(element, props);
    for (const child of children) element.append(child);
    return element;
  };
  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.');

  // The control (in index.html, so that the bar has its room from the start and
  // the terminal never moves for it; shown once the server has answered).
  const opener = document.getElementById('world-open');
  if (!opener) return;
  const title = make('h2', {textContent: 'Wereldtabel'});
  const count = make('span', {className: 'world-count'});
  const close = make('button', {type: 'button', className: 'world-close', textContent: 'Sluiten'});
  const field = make('input', {type: 'text', id: 'world-name', autocomplete: 'off', spellcheck: false,
                               placeholder: 'naam', maxLength: 21});
  field.setAttribute('aria-label', 'Naam om te zoeken');
  const find = make('form', {className: 'world-find'}, field,
                    make('button', {type: 'submit', textContent: 'Zoek'}));
  const head = make('tr', {}, ...['Nr', 'Naam', 'Top', 'Gem.', 'Spellen'].map((t) => make('th', {textContent: t})));
  const body = make('tbody');
  const table = make('table', {className: 'world-table'}, make('thead', {}, head), body);
  const earlier = make('button', {type: 'button', className: 'world-earlier', textContent: 'Vorige'});
  const later = make('button', {type: 'button', className: 'world-later', textContent: 'Volgende'});
  const note = make('p', {className: 'world-note'});
  note.setAttribute('aria-live', 'polite');
  const panel = make('section', {id: 'world', hidden: true},
                     make('header', {}, title, count, close), find, table,
                     make('nav', {}, earlier, later), note);
  panel.setAttribute('aria-label', 'Wereldtabel');
  // On a touch screen it goes to a row of the pad's own, below the right-hand keys.
  if (v.touch) document.getElementById('pad-right').appendChild(opener);

  const view = {
    open: false,
    first: 1,      // the place of the first row asked for
    around: '',    // or the name asked around
    rows: [], players: 0,
    // Asks the table for the rows as the view stands now and shows them.
    async show() {
      const query = view.around ? `rond=${encodeURIComponent(view.around)}` : `van=${view.first}`;
      let answer;
      try {
        const response = await fetch(address(`api/tabel?${query}&aantal=${rowsPerPage}`), {cache: 'no-store'});
        answer = await response.json();
        if (!response.ok || !Array.isArray(answer.rijen)) throw new Error(answer.reden || response.status);
      } catch (error) {
        note.textContent = `De wereldtabel antwoordt niet (${printable(error.message)})`;
        return;
      }
      view.rows = answer.rijen;
      view.players = Number(answer.spelers) || 0;
      if (view.rows.length > 0) view.first = view.rows[0].plaats;
      note.textContent = answer.reden ? printable(answer.reden) :
          view.players === 0 ? 'Nog niemand in de wereldtabel: speel een spel uit' : '';
      count.textContent = view.players === 1 ? '1 speler' : `${grouped(view.players)} spelers`;
      body.replaceChildren(...view.rows.map(rowOf));
      earlier.disabled = view.first <= 1;
      later.disabled = view.rows.length === 0 || view.rows[view.rows.length - 1].plaats >= view.players;
    },
  };

  // One row of the table: the name as text only; a click plays the result's replay.
  function rowOf(row) {
    const name = make('a', {href: '#', className: 'world-play', textContent: String(row.naam)});
    name.title = 'Bekijk dit spel';
    const line = make('tr', {}, make('td', {textContent: grouped(row.plaats)}), make('td', {}, name),
                      make('td', {textContent: grouped(row.top)}), make('td', {textContent: grouped(row.gemiddelde)}),
                      make('td', {textContent: grouped(row.gespeeld)}));
    if (view.around && String(row.naam).toUpperCase() === view.around.toUpperCase()) line.className = 'me';
    const play = (event) => {
      event.preventDefault();
      playReplay(String(row.opname));
    };
    line.addEventListener('click', play);
    return line;
  }

  // Opens the page anew on the replay at `path` (api/opnames/ID), sized as its game's console was.
  async function playReplay(path) {
    if (!/^\/api\/opnames\/[0-9]+$/.test(path)) return;
    note.textContent = 'De opname komt...';
    try {
      const response = await fetch(address(path.slice(1)), {cache: 'no-store'});
      if (!response.ok) throw new Error(`de server antwoordt ${response.status}`);
      const text = base64url(new Uint8Array(await response.arrayBuffer()));
      const about = v.replayAbout ? v.replayAbout(text) : null;
      const two = (n) => String(n).padStart(2, '0');
      const size = about ? `scherm=C%20${two(about.rows)}%20${two(about.cols)}&` : '';
      location.assign(`${location.pathname}?${size}replay=${text}`);
    } catch (error) {
      note.textContent = `De opname is er niet (${printable(error.message)})`;
    }
  }

  function openView() {
    view.open = true;
    panel.hidden = false;
    // After a game, around its player; else from the top.
    const last = v.replayLink && v.replayAbout ? v.replayAbout(new URL(v.replayLink).searchParams.get('replay') || '') : null;
    view.around = last ? last.name.trim() : '';
    view.first = 1;
    field.value = view.around;
    body.replaceChildren();
    note.textContent = '';
    view.show();
    // On a touch screen a field in focus would bring up the keyboard.
    if (!v.touch) field.focus();
  }
  function closeView() {
    view.open = false;
    panel.hidden = true;
    opener.blur();
  }
  opener.addEventListener('click', (event) => {
    event.preventDefault();
    if (view.open) closeView();
    else openView();
  });
  close.addEventListener('click', closeView);
  find.addEventListener('submit', (event) => {
    event.preventDefault();
    view.around = field.value.trim();
    view.first = 1;
    view.show();
  });
  earlier.addEventListener('click', () => {
    view.around = '';
    view.first = Math.max(1, view.first - rowsPerPage);
    view.show();
  });
  later.addEventListener('click', () => {
    view.around = '';
    view.first += rowsPerPage;
    view.show();
  });
  // Keys inside the view are the view's (typing a name, Enter), not the
  // game's; while it is open Escape closes it.
  const fieldTakes = v.fieldTakes;
  v.fieldTakes = (event) => {
    if (view.open && event.key === 'Escape') {
      closeView();
      return true;
    }
    if (view.open && panel.contains(event.target)) return true;
    return !!fieldTakes && fieldTakes(event);
  };

  // --- Is the page served by vornakel-server? ---------------------------------------
  // Its table answers beside the page. A page that once had it and now cannot
  // reach the server at all (played offline, from the service worker) keeps
  // its games for the next start; a page served by anything else has none.
  const hadKey = 'vornakel-wereld';
  (async () => {
    let answer = null, reached = true;
    try {
      const response = await fetch(address('api/tabel?van=1&aantal=1'), {cache: 'no-store'});
      if (response.ok && /^application\/json/.test(response.headers.get('Content-Type') || ''))
        answer = await response.json();
    } catch {
      reached = false;
    }
    const answers = !!answer && typeof answer.spelers === 'number' && Array.isArray(answer.rijen);
    let had = false;
    try {
      had = localStorage.getItem(hadKey) === '1';
      if (answers) localStorage.setItem(hadKey, '1');
      else if (reached) localStorage.removeItem(hadKey);
    } catch {
      had = false;
    }
    world.present = answers || (!reached && had);
    world.known = true;
    if (!world.present) return;
    document.body.appendChild(panel);
    document.body.classList.add('has-world');
    if (answers) sendKept();
  })();
})();
