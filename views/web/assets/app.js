// The page of a running bridge: it listens to the bridge's events and shows
// each interface, its levels live. Everything a bridge says reaches the page
// as text (textContent), never as markup: a node may call itself anything.
"use strict";

const RECENT_MS = 1000;
let format = "dec";
let foundSlot = 0; // the slot asked for in the field, from 1; 0: none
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

// The class of a state's words: each state its own colour.
function stateClass(i) {
  if (!i.connected) return "disconnected";
  if (i.backup && !i.backup.sending) return "standing";
  if (i.refusing) return "refused";
  return "connected";
}

function stateText(i) {
  return i.state === "Connected" && i.firmware ? "Connected, firmware " + i.firmware : i.state;
}

function viewFor(i, index) {
  const key = i.name + "#" + index;
  let v = views.get(key);
  if (v) return v;
  const section = make("section", "interface");
  section.id = "interface-" + (index + 1);
  const title = make("h2", "", i.name ? i.name : "Interface");
  const state = make("p", "state");
  const facts = make("dl", "facts");
  v = {
    section, state, cells: [], levels: new Array(512).fill(-1), changedAt: new Array(512).fill(0),
    universe: fact(facts, "Universe"), to: fact(facts, "Sending to"),
    toTerm: facts.children[2],
    sacn: fact(facts, "sACN"), addressPriority: fact(facts, "Address priority"),
    rate: fact(facts, "Packets/s"), match: fact(facts, "Found by"),
    role: fact(facts, "Role"),
    sources: fact(facts, "Other sources"),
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
  // Its line in the summary at the top, which leads to it.
  const row = make("li");
  const link = make("a", "", i.name ? i.name : "Interface");
  link.href = "#" + section.id;
  v.rowState = make("span", "state-words");
  v.rowFacts = make("span", "row-facts");
  v.rowSlot = make("span", "row-slot");
  // A conflict with another source, on the first screen of a phone.
  v.rowSources = make("span", "row-sources");
  row.append(link, " ", v.rowState, " ", v.rowFacts, " ", v.rowSlot, " ", v.rowSources);
  document.getElementById("rows").appendChild(row);
  views.set(key, v);
  return v;
}

function showInterface(i, index, now) {
  const v = viewFor(i, index);
  v.state.textContent = stateText(i);
  v.state.className = "state " + stateClass(i);
  v.grid.classList.toggle("dim", !i.connected);
  const sub = (i.port_address >> 4) & 15, uni = i.port_address & 15;
  // Each protocol's universe, where that protocol is sent.
  const universes = [];
  if (i.artnet !== "none") universes.push("Art-Net " + i.net + ":" + sub + ":" + uni);
  if (i.sacn) universes.push("sACN " + i.sacn.universe);
  v.universe.textContent = universes.length ? universes.join(", ") : "none sent";
  // A backup that stands by sends nowhere: where it would.
  v.toTerm.textContent = i.backup && !i.backup.sending ? "Would send to" : "Sending to";
  v.rowState.textContent = i.state;
  v.rowState.className = "state-words " + stateClass(i);
  v.rowFacts.textContent = "universe " + (i.artnet === "none" && i.sacn
    ? "sACN " + i.sacn.universe : i.net + ":" + sub + ":" + uni) + ", " +
    packetsText(i.packets_per_second) +
    (i.backup ? ", backup" + (i.backup.sending ? " sending" : " standing by") : "");
  v.toText.textContent = i.summary;
  v.nodesList.replaceChildren(...i.nodes.map((n) => make("li", "", n.name + " at " + n.address)));
  v.sacn.textContent = i.sacn ? "universe " + i.sacn.universe + " to " + i.sacn.destination +
    ", priority " + i.sacn.priority : "not sent";
  // Its own row, shown only when set: the short form, as the config writes it,
  // with the slots it gives away (priority 0) said and marked in the grid.
  const priorities = i.sacn && i.sacn.address_priority ? i.sacn.address_priority : "";
  const ours = slotsClaimed(priorities);
  const givenAway = ours ? 512 - ours.filter((x) => x).length : 0;
  v.addressPriority.textContent = priorities +
    (givenAway ? "; the other " + givenAway + " slots at 0, not ours" : "");
  v.addressPriority.hidden = v.addressPriority.previousSibling.hidden = !priorities;
  v.rate.textContent = String(Math.round(i.packets_per_second));
  v.match.textContent = i.match ? i.match : "the first interface present";
  v.role.textContent = !i.backup ? "primary" : "backup, " + i.backup.text + ", " +
    i.backup.takeovers + (i.backup.takeovers === 1 ? " takeover" : " takeovers");
  v.role.className = i.backup ? (i.backup.sending ? "backup sending" : "backup standing") : "";
  showSources(v, i.sources || []);
  for (let s = 0; s < 512; s++) {
    const value = i.levels[s];
    const cell = v.cells[s];
    if (value !== v.levels[s]) {
      if (v.levels[s] >= 0) v.changedAt[s] = now;
      v.levels[s] = value;
      cell.lastChild.textContent = level(value);
    }
    cell.classList.toggle("changed", i.connected && now - v.changedAt[s] < RECENT_MS);
    cell.classList.toggle("given-away", ours !== null && !ours[s]);
  }
  v.rowSlot.textContent = foundSlot ? "slot " + foundSlot + ": " + level(i.levels[foundSlot - 1]) : "";
}

function packetsText(perSecond) {
  const n = Math.round(perSecond);
  return n + (n === 1 ? " packet/s" : " packets/s");
}

// The slots an address priority in short ("1-96:150,200:20") claims above
// 0, one flag a slot; null without one.
function slotsClaimed(text) {
  if (!text) return null;
  const ours = new Array(512).fill(false);
  for (const part of text.split(",")) {
    const [range, priority] = part.split(":");
    const [first, last] = range.split("-").map(Number);
    for (let s = first; s <= (last || first) && s <= 512; s++) ours[s - 1] = Number(priority) > 0;
  }
  return ours;
}

// Each other source of the universe with what receivers will make of it;
// the ones told as warnings also in the interface's line at the top.
function sourceText(s) {
  return (s.protocol === "sacn" ? "sACN " : "Art-Net ") + s.address +
    (s.name ? " '" + s.name + "'" : "") + " (" + s.role + "): " + s.outcome;
}

function showSources(v, sources) {
  v.sources.textContent = sources.length ? "" : "none heard";
  v.sources.replaceChildren(...(sources.length
    ? sources.map((s) => make("div", s.warning ? "warning" : "", sourceText(s)))
    : [document.createTextNode("none heard")]));
  const conflicts = sources.filter((s) => s.warning);
  v.rowSources.textContent = conflicts.length ? "\u26a0 " + conflicts.map(sourceText).join("; ") : "";
}

function show(status) {
  const now = Date.now();
  // Which box this is: a primary's page and its backup's look alike.
  const name = status.host ? "Veldrin Interface on " + status.host : "Veldrin Interface";
  document.title = name;
  document.getElementById("title").textContent = name;
  status.interfaces.forEach((i, index) => showInterface(i, index, now));
  document.getElementById("sync").textContent = "Synchronization: " + status.sync_text;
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
    v.rowSlot.textContent = foundSlot && v.levels[foundSlot - 1] >= 0
      ? "slot " + foundSlot + ": " + level(v.levels[foundSlot - 1]) : "";
  }
}

// A slot asked for: marked in every grid, the first one's brought into view.
function findSlot(text) {
  const n = Number(text);
  foundSlot = Number.isInteger(n) && n >= 1 && n <= 512 ? n : 0;
  let first = true;
  for (const v of views.values()) {
    v.cells.forEach((c, s) => c.classList.toggle("found", s + 1 === foundSlot));
    if (foundSlot && first) v.cells[foundSlot - 1].scrollIntoView({ block: "center" });
    first = false;
  }
  redrawLevels();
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
document.getElementById("slot").addEventListener("input", (e) => findSlot(e.target.value));
connect();
