// The station display's page: the state from the monitor, kept live by its event stream. Every
// text of members and of the radio goes in as text (textContent), never as markup.
"use strict";

const kCookie = "pagora_anzeige";
const kRetryMs = 2000;
// The monitor sends at least every 10 s; silence far beyond that is a lost connection.
const kSilentMs = 25000;

let state = null;
let offsetMs = 0;           // monitor's clock minus ours
let lostSince = null;       // Date.now() when the connection went
let socket = null;
let lastMessage = 0;
let seenComing = new Set();
let gongOn = localStorage.getItem("gong") !== "aus";
let audio = null;

const $ = (id) => document.getElementById(id);

function monitorNow() { return Date.now() + offsetMs; }

function two(n) { return String(n).padStart(2, "0"); }

function clockText(ms, seconds) {
  const d = new Date(ms);
  return two(d.getHours()) + ":" + two(d.getMinutes()) + (seconds ? ":" + two(d.getSeconds()) : "");
}

function dateText(ms) {
  const d = new Date(ms);
  const days = ["So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"];
  return days[d.getDay()] + " " + two(d.getDate()) + "." + two(d.getMonth() + 1) + "." + d.getFullYear();
}

function spanText(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return (h > 0 ? h + ":" + two(m) : String(m)) + ":" + two(s);
}

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

function item(parts, className) {
  const li = element("li", null, className);
  for (const [text, cls] of parts) li.appendChild(element("span", text, cls));
  return li;
}

function readToken() {
  for (const part of document.cookie.split(";")) {
    const [name, value] = part.trim().split("=");
    if (name === kCookie) return value;
  }
  return null;
}

function show(view) {
  for (const id of ["anmeldung", "ruhe", "alarm"]) $(id).hidden = id !== view;
}

function showLost() {
  if (lostSince === null) lostSince = Date.now();
  const banner = $("verbindung");
  banner.textContent = "Verbindung zum Monitor unterbrochen seit " + clockText(lostSince, true);
  banner.hidden = false;
}

function showConnected() {
  lostSince = null;
  $("verbindung").hidden = true;
}

// --- idle view -----------------------------------------------------------------------------

function renderIdle() {
  const faults = $("stoerungen");
  faults.replaceChildren();
  for (const fault of state.faults) {
    faults.appendChild(element("div", fault.sentence, "stoerung"));
  }
  const list = $("bereitschaft");
  list.replaceChildren();
  if (state.listening === false) {
    list.appendChild(item([["Empfang gestört", "schlecht"]]));
  } else if (state.listening === true) {
    list.appendChild(item([["Empfang läuft", "gut"]]));
  }
  for (const modem of state.modems) {
    const good = modem.answered && modem.registered;
    const parts = [["Modem " + modem.device + ": ", null]];
    parts.push([!modem.answered ? "antwortet nicht" : modem.registered ? "eingebucht" : "nicht eingebucht",
                good ? "gut" : "schlecht"]);
    if (modem.operator) parts.push([" " + modem.operator, null]);
    if (modem.dbm !== null) parts.push([", " + modem.dbm + " dBm", null]);
    parts.push([" (geprüft " + clockText(modem.checkedAt, false) + ")", "leise"]);
    list.appendChild(item(parts, "modem"));
  }
  if (state.input) {
    const ok = state.input.state === "ok";
    const level = state.input.levelDbfs === null ? "Stille" : Math.round(state.input.levelDbfs) + " dBFS";
    list.appendChild(item([["Eingang: ", null], [level, ok ? "gut" : "schlecht"]]));
  }
  if (state.lastTest) {
    const t = state.lastTest;
    const when = t.at !== null ? t.at : t.expected;
    list.appendChild(item([["Letzter Probealarm: ", null], [t.loop + " ", null],
                           [dateText(when) + " " + clockText(when, false) + " ", "leise"],
                           [t.heard ? "gehört" : "nicht gehört", t.heard ? "gut" : "schlecht"]]));
  }
  if (state.nextTests.length > 0) {
    const next = state.nextTests[0];
    list.appendChild(item([["Nächster Probealarm: ", null], [next.loop + " ", null], [next.text, "leise"]]));
  }
  const alarms = $("letzte-alarme");
  alarms.replaceChildren();
  for (const alarm of state.alarms) {
    alarms.appendChild(item([[dateText(alarm.at) + " " + clockText(alarm.at, false), "zeit"],
                             [alarm.loop, null], [alarm.test ? " (Probealarm)" : "", null]],
                            alarm.test ? "probe" : "alarm"));
  }
}

// --- alarm view ----------------------------------------------------------------------------

const kAnswers = { coming: "komme", later: "später", declined: "nein", unclear: "unklar" };

function arrivalText(responder) {
  if (responder.arrival === null) return kAnswers[responder.answer] || "";
  const minutes = Math.ceil((responder.arrival - monitorNow()) / 60000);
  if (responder.minutes === null && responder.answer === "coming") return "kommt";
  return minutes > 0 ? "in " + minutes + " Min" : "da";
}

function renderAlarm() {
  const alarm = state.alarm;
  $("nachalarm").hidden = !alarm.escalated;
  $("schleifen").textContent = alarm.loops.join(", ");
  const tally = $("zaehlung");
  tally.replaceChildren();
  if (alarm.tally) {
    for (const [key, label, cls] of [["coming", "komme", "gut"], ["later", "später", null],
                                     ["declined", "nein", "schlecht"], ["open", "offen", "leise"]]) {
      const box = element("div", null, "anzahl " + key);
      box.appendChild(element("span", alarm.tally[key], "zahl " + (cls || "")));
      box.appendChild(element("span", label));
      tally.appendChild(box);
    }
  }
  const functions = $("funktionen");
  functions.replaceChildren();
  if (alarm.minResponders > 0 && alarm.tally) {
    const met = alarm.tally.coming >= alarm.minResponders;
    functions.appendChild(element("div", "Einsatzkräfte " + alarm.tally.coming + " / " + alarm.minResponders,
                                  "funktion " + (met ? "gut" : "schlecht")));
  }
  for (const f of alarm.functions) {
    const met = f.coming >= f.min;
    const text = f.min > 0 ? f.name + " " + f.coming + " / " + f.min : f.name + " " + f.coming;
    functions.appendChild(element("div", text, "funktion " + (f.min === 0 ? "" : met ? "gut" : "schlecht")));
  }
  const list = $("kommende");
  list.replaceChildren();
  const order = { coming: 0, later: 1, declined: 2, unclear: 3 };
  const answered = alarm.responders.filter((r) => r.answer !== "");
  answered.sort((a, b) => (order[a.answer] - order[b.answer]) ||
                          ((a.arrival || 0) - (b.arrival || 0)));
  let newComing = false;
  for (const r of answered) {
    const li = element("li", null, "antwort " + r.answer);
    li.appendChild(element("span", r.name, "name"));
    li.appendChild(element("span", r.functions.join(", "), "aufgaben"));
    li.appendChild(element("span", arrivalText(r), "ankunft " +
                           (r.answer === "coming" ? "gut" : r.answer === "declined" ? "schlecht" : "")));
    li.appendChild(element("span", r.text, "text"));
    list.appendChild(li);
    const key = alarm.firstAlarm + "/" + r.id;
    if (r.answer === "coming" && !seenComing.has(key)) {
      seenComing.add(key);
      newComing = true;
    }
  }
  const recording = $("mitschnitt");
  const wanted = alarm.recording > 0 ? "/mitschnitt/" + alarm.recording : "";
  if ((recording.dataset.quelle || "") !== wanted) {
    recording.dataset.quelle = wanted;
    recording.replaceChildren();
    if (wanted) {
      recording.appendChild(element("span", "Durchsage: ", null));
      const player = element("audio");
      player.controls = true;
      player.preload = "none";
      player.src = wanted;
      recording.appendChild(player);
    }
  }
  if (newComing) gong();
}

// --- the gong ------------------------------------------------------------------------------

function renderGongButton() {
  $("gong").textContent = gongOn ? "Gong: an" : "Gong: aus";
}

function gong() {
  if (!gongOn) return;
  try {
    if (!audio) audio = new AudioContext();
    // A browser that allows no sound before a touch keeps the context suspended: then silence.
    if (audio.state === "suspended") audio.resume();
    const t = audio.currentTime;
    for (const [freq, start] of [[660, 0], [523, 0.45]]) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0.0001, t + start);
      gain.gain.exponentialRampToValueAtTime(0.5, t + start + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, t + start + 1.2);
      osc.connect(gain).connect(audio.destination);
      osc.start(t + start);
      osc.stop(t + start + 1.3);
    }
  } catch (e) {
    // No sound on this device; the page goes on.
  }
}

// --- one tick a second, the state, the connection --------------------------------------------

function tick() {
  const now = monitorNow();
  $("uhr").textContent = clockText(now, true);
  $("datum").textContent = dateText(now);
  if (state && state.alarm) {
    $("seit").textContent = spanText(now - state.alarm.firstAlarm);
    if (now >= state.alarm.until) {
      state.alarm = null;
      render();
    }
  }
  if (lostSince !== null) showLost();
  if (socket && lastMessage && Date.now() - lastMessage > kSilentMs) socket.onerror();
}

function render() {
  if (!state) return;
  if (state.alarm) {
    renderAlarm();
    $("seit").textContent = spanText(monitorNow() - state.alarm.firstAlarm);
    show("alarm");
  } else {
    renderIdle();
    show("ruhe");
  }
}

function take(text) {
  state = JSON.parse(text);
  offsetMs = state.now - Date.now();
  lastMessage = Date.now();
  showConnected();
  render();
}

function askToken(wrong) {
  show("anmeldung");
  $("anmeldung-hinweis").textContent = wrong ? "Der Zugangsschlüssel passt nicht." : "";
}

async function connect() {
  let answer;
  try {
    answer = await fetch("/zustand", { cache: "no-store" });
  } catch (e) {
    showLost();
    setTimeout(connect, kRetryMs);
    return;
  }
  if (answer.status === 401) {
    askToken(readToken() !== null);
    return;
  }
  if (!answer.ok) {
    showLost();
    setTimeout(connect, kRetryMs);
    return;
  }
  take(await answer.text());
  // The monitor pushes each change as one event carrying the whole state.
  socket = new EventSource("/live");
  socket.onmessage = (event) => take(event.data);
  socket.onerror = () => {
    // Our own retry instead of the browser's: it asks for the token again when needed.
    if (socket) socket.close();
    socket = null;
    lastMessage = 0;
    showLost();
    setTimeout(connect, kRetryMs);
  };
}

$("anmeldung").addEventListener("submit", (event) => {
  event.preventDefault();
  const value = $("schluessel").value.trim();
  if (!value) return;
  // Kept for ten years: the screen by the door is asked once.
  document.cookie = kCookie + "=" + encodeURIComponent(value) +
                    "; max-age=315360000; path=/; samesite=strict";
  connect();
});

$("gong").addEventListener("click", () => {
  gongOn = !gongOn;
  localStorage.setItem("gong", gongOn ? "an" : "aus");
  renderGongButton();
  if (gongOn) gong();  // this touch lets the browser play sound from now on
});

renderGongButton();
tick();
setInterval(tick, 1000);
// The arrivals ("in 7 Min") count down between the monitor's messages.
setInterval(() => { if (state && state.alarm) renderAlarm(); }, 15000);
connect();
