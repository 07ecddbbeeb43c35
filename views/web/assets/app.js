// The page of a running bridge: it listens to the bridge's events and shows
// each interface, its levels live. Everything a bridge says reaches the page
// as text (textContent), never as markup: a node may call itself anything.
"use strict";

const RECENT_MS = 1000;
let format = "dec";
const views = new Map(); // interface name -> its elements and last levels

function make(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function level(v) {
  if (format === "pct") return String(Math.round((v * 100) / 255));
  if (format === "hex") return v.toString(16).toUpperCase().padStart(2, "0");
  return String(v);
}

function fact(list, term) {
  list.appendChild(make("dt", "", term));
  const value = make("dd");
  list.appendChild(value);
  return value;
}

function viewFor(i, index) {
  const key = i.name + "#" + index;
  let v = views.get(key);
  if (v) return v;
  const section = make("section", "interface");
  const title = make("h2", "", i.name ? i.name : "Interface");
  const state = make("p", "state");
  const facts = make("dl", "facts");
  v = {
    section, state, cells: [], levels: new Array(512).fill(-1), changedAt: new Array(512).fill(0),
    universe: fact(facts, "Universe"), to: fact(facts, "Sending to"),
    sacn: fact(facts, "sACN"), rate: fact(facts, "Packets/s"), match: fact(facts, "Found by"),
    role: fact(facts, "Role"),
  };
  v.toText = make("span");
  v.nodesList = make("ul", "nodes");
  v.to.append(v.toText, v.nodesList);
  const grid = make("div", "grid");
  grid.setAttribute("aria-label", "The 512 levels, slots from 1");
  for (let s = 0; s < 512; s++) {
    const cell = make("div", "cell");
    cell.title = "slot " + (s + 1);
    cell.appendChild(make("small", "", String(s + 1)));
    cell.appendChild(make("span", "", ""));
    grid.appendChild(cell);
    v.cells.push(cell);
  }
  v.grid = grid;
  section.append(title, state, facts, grid);
  document.getElementById("interfaces").appendChild(section);
  views.set(key, v);
  return v;
}

function showInterface(i, index, now) {
  const v = viewFor(i, index);
  v.state.textContent = i.connected ? "Connected" + (i.firmware ? ", firmware " + i.firmware : "")
                                    : "NOT Connected: last levels received";
  v.state.className = "state " + (i.connected ? "connected" : "disconnected");
  v.grid.classList.toggle("dim", !i.connected);
  const sub = (i.port_address >> 4) & 15, uni = i.port_address & 15;
  v.universe.textContent = "Art-Net " + i.net + ":" + sub + ":" + uni +
    (i.sacn ? ", sACN " + i.sacn.universe : "");
  v.toText.textContent = i.summary;
  v.nodesList.replaceChildren(...i.nodes.map((n) => make("li", "", n.name + " at " + n.address)));
  v.sacn.textContent = i.sacn ? "universe " + i.sacn.universe + " to " + i.sacn.destination +
    ", priority " + i.sacn.priority : "not sent";
  v.rate.textContent = String(Math.round(i.packets_per_second));
  v.match.textContent = i.match ? i.match : "the first interface present";
  v.role.textContent = !i.backup ? "primary" : "backup, " + i.backup.text + ", " +
    i.backup.takeovers + (i.backup.takeovers === 1 ? " takeover" : " takeovers");
  v.role.className = i.backup ? (i.backup.sending ? "backup sending" : "backup standing") : "";
  for (let s = 0; s < 512; s++) {
    const value = i.levels[s];
    const cell = v.cells[s];
    if (value !== v.levels[s]) {
      if (v.levels[s] >= 0) v.changedAt[s] = now;
      v.levels[s] = value;
      cell.lastChild.textContent = level(value);
    }
    cell.classList.toggle("changed", i.connected && now - v.changedAt[s] < RECENT_MS);
  }
}

function show(status) {
  const now = Date.now();
  status.interfaces.forEach((i, index) => showInterface(i, index, now));
  document.getElementById("lines").replaceChildren(...status.log.map((l) => make("li", "", l)));
  document.getElementById("bridge").textContent =
    "veldrin-bridge, pid " + status.pid + ", up " + status.uptime_seconds + " s";
  const link = document.getElementById("link");
  link.textContent = "Live";
  link.className = "link live";
}

function redrawLevels() {
  for (const v of views.values()) {
    v.levels.forEach((value, s) => { if (value >= 0) v.cells[s].lastChild.textContent = level(value); });
  }
}

function connect() {
  const events = new EventSource("/events");
  events.onmessage = (e) => show(JSON.parse(e.data));
  events.onerror = () => {
    const link = document.getElementById("link");
    link.textContent = "Lost the bridge: the levels below are old. Reconnecting…";
    link.className = "link lost";
    for (const v of views.values()) v.grid.classList.add("dim");
  };
}

document.querySelectorAll("[data-format]").forEach((b) => b.addEventListener("click", () => {
  format = b.dataset.format;
  document.querySelectorAll("[data-format]").forEach((o) => o.classList.toggle("chosen", o === b));
  redrawLevels();
}));
connect();
