// A player for the browser tests: it reads the well from the screen, knows the
// falling piece by its colour (each of the seven shapes has its own), and lays
// it where a well-known measure of the pile likes it best (low, few holes, even,
// rows filled), trying every turn and column on a copy of the well first, as the
// game's own rules would move it. So a game lasts as long as the test wants,
// whatever pieces come; then the player drops every piece where it comes until
// the game is over. The moves go through `controls`, so the same player plays
// by keyboard and by touch.
import {cells, score, sleep, text} from './page.mjs';

const block = '\u2588';

// The well's place in each layout: its first screen row and column, the
// columns per cell, and its size in cells.
export const layouts = {
  wide: {top: 2, left: 28, cellCols: 2, rows: 20, cols: 10},
  narrow: {top: 1, left: 15, cellCols: 1, rows: 14, cols: 10},
};

// The seven shapes as the game deals them (3 x 3 boxes), by the terminal
// colour (ANSI) of their cells.
const shapes = new Map([
  [3, [[0, 0, 1], [0, 1, 1], [0, 1, 0]]],   // zigzag of four (VGA 6, brown)
  [12, [[1, 0, 0], [1, 1, 0], [0, 1, 0]]],  // the mirrored zigzag (VGA 9)
  [9, [[0, 0, 0], [1, 1, 1], [0, 0, 0]]],   // bar of three (VGA 12)
  [13, [[0, 0, 0], [1, 1, 1], [0, 0, 1]]],  // bar, a cell below its right end (VGA 13)
  [11, [[0, 0, 0], [1, 1, 1], [1, 0, 0]]],  // bar, a cell below its left end (VGA 14)
  [7, [[0, 0, 0], [1, 1, 0], [1, 1, 0]]],   // square (VGA 7)
  [10, [[0, 0, 0], [0, 1, 0], [1, 1, 1]]],  // bar with a cell above its middle (VGA 10)
]);

const turned = (s) => s.map((row, i) => row.map((_, j) => s[2 - j][i]));
const cellsOf = (s) => s.flatMap((row, i) => row.flatMap((on, j) => (on ? [[i, j]] : [])));

// The well as the screen shows it: rows of colours, 0 for an empty cell.
export async function readWell(page, at) {
  const screen = await cells(page);
  const well = [];
  for (let r = 0; r < at.rows; r++) {
    const row = [];
    for (let c = 0; c < at.cols; c++) {
      const cell = screen[at.top + r][at.left + at.cellCols * c];
      row.push(cell.ch === block && cell.fg > 0 ? cell.fg : 0);
    }
    well.push(row);
  }
  return well;
}

const fits = (well, shape, row, col) => cellsOf(shape).every(([i, j]) => {
  const r = row + i, c = col + j;
  return r >= 0 && r < well.length && c >= 0 && c < well[0].length && well[r][c] === 0;
});

// The falling piece in the top rows of `well`: its shape as it stands, its
// box's place, and the well without it; null when none shows there.
function findPiece(well) {
  for (let r = 0; r < 5; r++) {
    const colour = well[r].find((c) => c !== 0);
    if (colour === undefined) continue;
    let shape = shapes.get(colour);
    if (!shape) return null;
    for (let turn = 0; turn < 4; turn++, shape = turned(shape)) {
      for (let row = r - 2; row <= r; row++) {
        for (let col = -2; col < well[0].length; col++) {
          const mine = cellsOf(shape).map(([i, j]) => [row + i, col + j]);
          if (!mine.every(([y, x]) => y >= 0 && x >= 0 && x < well[0].length && well[y][x] === colour)) continue;
          const rest = well.map((line) => [...line]);
          for (const [y, x] of mine) rest[y][x] = 0;
          // The piece is what stands in the top rows; the pile lies below it.
          if (rest.slice(0, r + 1).some((line) => line.some((c) => c !== 0))) continue;
          return {shape, row, col, rest};
        }
      }
    }
    return null;
  }
  return null;
}

// The first row of the well that holds a cell of the pile (not of the falling
// piece); the well's depth when the pile is empty.
export async function pileTop(page, at) {
  const well = await readWell(page, at);
  const piece = findPiece(well);
  const rest = piece ? piece.rest : well;
  const top = rest.findIndex((line) => line.some((c) => c !== 0));
  return top < 0 ? rest.length : top;
}

// How much the measure likes a well (higher is better).
function judge(well, cleared) {
  const heights = well[0].map((_, c) => {
    const top = well.findIndex((line) => line[c] !== 0);
    return top < 0 ? 0 : well.length - top;
  });
  let holes = 0;
  for (let c = 0; c < well[0].length; c++)
    for (let r = well.length - heights[c]; r < well.length; r++) if (well[r][c] === 0) holes++;
  let bumps = 0;
  for (let c = 1; c < heights.length; c++) bumps += Math.abs(heights[c] - heights[c - 1]);
  const total = heights.reduce((a, b) => a + b, 0);
  return -0.51 * total + 0.76 * cleared - 0.36 * holes - 0.18 * bumps;
}

// The moves that lay `piece` best: turns, then a shift, then the drop, each
// tried on the well as the game tries it (a move that does not fit is not made).
function bestMoves(piece) {
  const {rest} = piece;
  let best = {turns: 0, shift: 0, value: -Infinity};
  let shape = piece.shape;
  for (let turns = 0; turns < 4; turns++) {
    if (turns > 0) {
      if (!fits(rest, turned(shape), piece.row, piece.col)) break;
      shape = turned(shape);
    }
    for (let shift = -piece.col - 2; shift <= rest[0].length; shift++) {
      let col = piece.col;
      const step = Math.sign(shift);
      while (col !== piece.col + shift && fits(rest, shape, piece.row, col + step)) col += step;
      if (col !== piece.col + shift) continue;
      let row = piece.row;
      while (fits(rest, shape, row + 1, col)) row++;
      const after = rest.map((line) => [...line]);
      for (const [i, j] of cellsOf(shape)) after[row + i][col + j] = 1;
      const kept = after.filter((line) => line.some((c) => c === 0));
      const cleared = after.length - kept.length;
      while (kept.length < after.length) kept.unshift(Array(after[0].length).fill(0));
      const value = judge(kept, cleared) - Math.abs(shift) * 0.001;
      if (value > best.value) best = {turns, shift, value};
    }
  }
  return best;
}

// Waits until the next piece is dealt (the score grows) or the game is over;
// answers the screen's text then.
async function nextDeal(page, before) {
  const end = Date.now() + 8000;
  for (;;) {
    const now = await text(page);
    if (now.includes('gem.') || score(now) !== before) return now;
    if (Date.now() > end) throw new Error(`no next piece:\n${now}`);
    await sleep(10);
  }
}

// Plays the game on `page` to the score table: `good` pieces laid well, then
// every piece dropped where it comes. Answers the pieces dealt.
export async function playToTheTable(page, controls, {layout = 'wide', good = 27} = {}) {
  const at = layouts[layout];
  let pieces = 1;
  let screen = await text(page);
  for (let turn = 0; turn < 400; turn++) {
    if (pieces <= good) {
      const piece = findPiece(await readWell(page, at));
      if (piece === null) throw new Error(`no falling piece to be seen:\n${await text(page)}`);
      const {turns, shift} = bestMoves(piece);
      await controls.turn(turns, pieces);
      await controls.shift(shift, pieces);
    }
    await controls.drop(pieces);
    screen = await nextDeal(page, score(screen));
    if (screen.includes('gem.')) return pieces;
    pieces++;
  }
  throw new Error('the game did not end');
}

// The keyboard's moves.
export function keyboardControls(page) {
  return {
    async turn(n) {
      for (let i = 0; i < n; i++) await page.keyboard.press('Enter');
    },
    async shift(n) {
      for (let i = 0; i < Math.abs(n); i++) await page.keyboard.press(n < 0 ? 'ArrowLeft' : 'ArrowRight');
    },
    async drop() {
      await page.keyboard.press('ArrowDown');
    },
  };
}
