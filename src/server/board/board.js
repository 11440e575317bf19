// The leaderboard page: reads the API and shows a board. Names and level
// names are set as text, never as markup.
"use strict";

const state = { board: "", period: "all", entry: null, site: false };

function el(tag, text, attrs) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  return e;
}

async function getJson(url) {
  const res = await fetch(url, { headers: { Accept: "application/json" } });
  const body = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(body.error || res.statusText);
  return body;
}

function setStatus(text) {
  document.getElementById("status").textContent = text;
}

function row(e) {
  const tr = el("tr", null, { "data-id": e.id });
  if (state.entry !== null && e.id === state.entry) tr.className = "me";
  tr.append(el("td", e.rank), el("td", e.sign), el("td", e.name), el("td", e.level),
            el("td", e.score), el("td", e.date.slice(0, 10), { class: "date" }));
  const links = el("td");
  // The game's page, served beside this one, plays the entry's replay with
  // its board's levels; the file itself is there to download too.
  if (state.site)
    links.append(el("a", "watch", { href: "/?watch=" + e.id, class: "watch",
                                    title: "watch this game on the game's page" }), " ");
  links.append(el("a", ".tsr", { href: e.replay, download: "GAME-" + e.id + ".TSR",
                                 title: "the replay: Load files on the game's page plays it" }));
  tr.append(links);
  return tr;
}

async function showBoard() {
  const rows = document.getElementById("rows");
  setStatus("Loading...");
  try {
    const q = "?period=" + state.period;
    const data = state.entry !== null
      ? await getJson("/api/boards/" + state.board + "/around/" + state.entry + q + "&n=10")
      : await getJson("/api/boards/" + state.board + q + "&limit=100");
    rows.replaceChildren(...data.entries.map(row));
    setStatus(data.entries.length ? "" : "No games on this board yet.");
  } catch (err) {
    rows.replaceChildren();
    setStatus("The board cannot be read: " + err.message);
  }
  const levels = document.getElementById("levels");
  levels.replaceChildren();
  try {
    const set = await getJson("/api/levelsets/" + state.board);
    levels.append("Level files of \"" + set.name + "\": ");
    for (const l of set.levels) levels.append(el("a", l.file, { href: l.url, download: l.file }), " ");
  } catch (err) {
    levels.textContent = "";
  }
}

function setPeriod(p) {
  state.period = p;
  for (const id of ["all", "week"])
    document.getElementById(id).setAttribute("aria-pressed", String(id === p));
  showBoard();
}

async function start() {
  const params = new URLSearchParams(location.search);
  const entry = params.get("entry");
  if (entry && /^[0-9]+$/.test(entry)) state.entry = Number(entry);
  const select = document.getElementById("board");
  try {
    const data = await getJson("/api/boards");
    state.site = data.site === true;
    for (const b of data.boards) select.append(el("option", b.name + " (" + b.entries + ")", { value: b.board }));
    state.board = params.get("board") || data.bundled;
    select.value = state.board;
  } catch (err) {
    setStatus("The boards cannot be read: " + err.message);
    return;
  }
  select.addEventListener("change", () => { state.board = select.value; state.entry = null; showBoard(); });
  document.getElementById("all").addEventListener("click", () => setPeriod("all"));
  document.getElementById("week").addEventListener("click", () => setPeriod("week"));
  showBoard();
}

start();
