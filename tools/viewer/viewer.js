// The match viewer: plays a recording back over its level picture. Opened
// from disk; everything it shows comes from the files the user gives it (a
// bundle made by dmpicture --bundle, or a recording with its picture and
// layout), so it needs no server and fetches nothing.
"use strict";

const palette = ["#ff4a4a", "#4ac8ff", "#5cff6a", "#ffd23c", "#ff6cff", "#ff962a", "#a8a8ff", "#6affda",
  "#ffffff", "#c8ff4a", "#ff9aa8", "#4a8cff"];
const teamColours = { red: "#ff3030", blue: "#3a78ff" };
const projectileColours = { rocket: "#ff8c1a", grenade: "#9cff3a", laser: "#ffef5a" };
const markerFrames = 30;  // kill and pickup markers stay three seconds

const viewer = {
  layout: null, picture: null, header: null,
  frames: [],           // frame lines in order
  eventsByFrame: new Map(),
  kills: [],            // kill lines in order
  index: 0, playing: false, speed: 1, follow: "",
  lastTick: 0, carry: 0,
};

const $ = (id) => document.getElementById(id);

function playerColour(p) {
  if (p.team && teamColours[p.team]) return teamColours[p.team];
  return palette[(p.n - 1) % palette.length];
}

// ---- reading ----

function parseRecording(records) {
  if (!records.length || records[0].format !== "ravok-recording")
    throw new Error("not a match recording (the first line has no \"format\": \"ravok-recording\")");
  viewer.header = records[0];
  viewer.frames = [];
  viewer.eventsByFrame = new Map();
  viewer.kills = [];
  for (let i = 1; i < records.length; i++) {
    const r = records[i];
    if (r.t === "frame") {
      viewer.frames.push(r);
      continue;
    }
    if (r.t === "kill" || r.t === "pickup" || r.t === "flag") {
      if (!viewer.eventsByFrame.has(r.f)) viewer.eventsByFrame.set(r.f, []);
      viewer.eventsByFrame.get(r.f).push(r);
      if (r.t === "kill") viewer.kills.push(r);
    }
  }
  if (!viewer.frames.length) throw new Error("the recording has no frames");
}

function parseLines(text) {
  const out = [];
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    if (!lines[i].trim()) continue;
    try {
      out.push(JSON.parse(lines[i]));
    } catch (e) {
      throw new Error("line " + (i + 1) + " is not JSON: " + e.message);
    }
  }
  return out;
}

function loadPicture(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("the picture could not be read"));
    img.src = url;
  });
}

async function openData(layout, pictureUrl, records) {
  try {
    parseRecording(records);
    viewer.layout = layout;
    viewer.picture = await loadPicture(pictureUrl);
    setup();
  } catch (e) {
    showError(e.message);
  }
}

// A bundle script calls this with everything in one object.
window.ravokViewerBundle = function (bundle) {
  openData(bundle.layout, bundle.picture, bundle.recording);
};

function readFile(file, asDataUrl) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error(file.name + " could not be read"));
    if (asDataUrl) reader.readAsDataURL(file); else reader.readAsText(file);
  });
}

async function openFiles(files) {
  try {
    let bundle = null, recording = null, picture = null, layout = null;
    for (const f of files) {
      if (f.name.endsWith(".js")) bundle = f;
      else if (f.name.endsWith(".jsonl")) recording = f;
      else if (f.name.endsWith(".png")) picture = f;
      else if (f.name.endsWith(".json")) layout = f;
    }
    if (bundle) {
      // The bundle is one call whose argument is plain JSON: read it as data,
      // never run it.
      const text = await readFile(bundle, false);
      const start = text.indexOf("("), end = text.lastIndexOf(")");
      if (!text.startsWith("ravokViewerBundle(") || end < start) throw new Error(bundle.name + " is not a viewer bundle");
      const data = JSON.parse(text.slice(start + 1, end));
      await openData(data.layout, data.picture, data.recording);
      return;
    }
    if (!recording || !picture || !layout)
      throw new Error("open a bundle, or a recording (.jsonl) with its picture (.png) and layout (.json)");
    const records = parseLines(await readFile(recording, false));
    const layoutData = JSON.parse(await readFile(layout, false));
    await openData(layoutData, await readFile(picture, true), records);
  } catch (e) {
    showError(e.message);
  }
}

function showError(text) {
  const s = $("status");
  s.textContent = "Cannot open: " + text;
  s.dataset.ready = "error";
}

// ---- set-up and controls ----

function setup() {
  const canvas = $("view");
  canvas.width = viewer.picture.width;
  canvas.height = viewer.picture.height;
  $("side").style.left = (canvas.width + 8) + "px";
  const slider = $("slider");
  slider.max = String(viewer.frames.length - 1);
  const names = new Map();
  for (const fr of viewer.frames) for (const p of fr.players) names.set(p.name, true);
  const follow = $("follow");
  follow.length = 1;
  for (const name of names.keys()) follow.add(new Option(name, name));
  const params = new URLSearchParams(location.search);
  if (params.has("follow")) setFollow(params.get("follow"));
  let index = 0;
  if (params.has("frame")) index = frameIndex(Number(params.get("frame")));
  seek(index);
  if (params.has("speed") && $("speed").querySelector("option[value='" + Number(params.get("speed")) + "']")) {
    viewer.speed = Number(params.get("speed"));
    $("speed").value = String(viewer.speed);
  }
  if (params.get("play") === "1") setPlaying(true);
}

// The index of the last frame at or before frame number f.
function frameIndex(f) {
  let lo = 0, hi = viewer.frames.length - 1;
  if (!(f >= viewer.frames[0].f)) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (viewer.frames[mid].f <= f) lo = mid; else hi = mid - 1;
  }
  return lo;
}

function setFollow(name) {
  viewer.follow = name;
  $("follow").value = name;
  draw();
}

function setPlaying(on) {
  viewer.playing = on && viewer.index < viewer.frames.length - 1;
  $("play").textContent = viewer.playing ? "Pause" : "Play";
  viewer.lastTick = performance.now();
  viewer.carry = 0;
  if (viewer.playing) setTimeout(tick, tickMs);
}

// Timers rather than animation frames: playback keeps its pace in a
// background tab and under a headless browser's virtual clock.
const tickMs = 25;
function tick() {
  if (!viewer.playing) return;
  const now = performance.now();
  const seconds = (now - viewer.lastTick) / 1000;
  viewer.lastTick = now;
  viewer.carry += seconds * viewer.speed / (viewer.header.frame_seconds || 0.1);
  const steps = Math.floor(viewer.carry);
  viewer.carry -= steps;
  if (steps > 0) seek(Math.min(viewer.frames.length - 1, viewer.index + steps));
  if (viewer.index >= viewer.frames.length - 1) {
    setPlaying(false);
    return;
  }
  setTimeout(tick, tickMs);
}

function seek(index) {
  viewer.index = Math.max(0, Math.min(viewer.frames.length - 1, index));
  $("slider").value = String(viewer.index);
  draw();
}

// ---- drawing ----

function worldToPixel(p) {
  const L = viewer.layout;
  return [L.origin[0] + p[0] * L.scale, L.origin[1] - p[1] * L.scale];
}

function drawArrow(ctx, x, y, yawDeg, size, fill) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(-yawDeg * Math.PI / 180);
  ctx.beginPath();
  ctx.moveTo(size, 0);
  ctx.lineTo(-size * 0.7, size * 0.6);
  ctx.lineTo(-size * 0.35, 0);
  ctx.lineTo(-size * 0.7, -size * 0.6);
  ctx.closePath();
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = "#101010";
  ctx.stroke();
  ctx.restore();
}

function drawCross(ctx, x, y, size, colour, width) {
  ctx.beginPath();
  ctx.moveTo(x - size, y - size); ctx.lineTo(x + size, y + size);
  ctx.moveTo(x + size, y - size); ctx.lineTo(x - size, y + size);
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.stroke();
}

function draw() {
  if (!viewer.picture) return;
  const canvas = $("view"), ctx = canvas.getContext("2d");
  const frame = viewer.frames[viewer.index];
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  // Following a player: twice the size, the player in the middle of the map part.
  const followed = frame.players.find((p) => p.name === viewer.follow);
  ctx.drawImage(viewer.picture, 0, 0);  // the legend and title stay in place
  if (followed) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, viewer.layout.map_width, canvas.height);
    ctx.clip();
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, viewer.layout.map_width, canvas.height);
    const [fx, fy] = worldToPixel(followed.p);
    const zoom = 2, cx = viewer.layout.map_width / 2, cy = canvas.height / 2;
    ctx.setTransform(zoom, 0, 0, zoom, cx - fx * zoom, cy - fy * zoom);
    ctx.drawImage(viewer.picture, 0, 0);
  }

  // Markers of the last three seconds: kills (a cross where the victim
  // fell) and pickups (a ring where the item was taken), fading out.
  for (let i = viewer.index; i >= 0 && frame.f - viewer.frames[i].f <= markerFrames; i--) {
    const events = viewer.eventsByFrame.get(viewer.frames[i].f) || [];
    const age = (frame.f - viewer.frames[i].f) / markerFrames;
    ctx.globalAlpha = 1 - age * 0.8;
    for (const e of events) {
      if (!e.p) continue;
      const [x, y] = worldToPixel(e.p);
      if (e.t === "kill") drawCross(ctx, x, y, 7, "#ff2020", 3);
      else if (e.t === "pickup") {
        ctx.beginPath();
        ctx.arc(x, y, 9, 0, 2 * Math.PI);
        ctx.strokeStyle = "#ffffff";
        ctx.lineWidth = 2;
        ctx.stroke();
      } else if (e.t === "flag") {
        ctx.beginPath();
        ctx.arc(x, y, 12, 0, 2 * Math.PI);
        ctx.strokeStyle = teamColours[e.team] || "#ffffff";
        ctx.lineWidth = 3;
        ctx.stroke();
      }
    }
  }
  ctx.globalAlpha = 1;

  for (const pr of frame.proj || []) {
    const [x, y] = worldToPixel(pr.p);
    ctx.beginPath();
    ctx.arc(x, y, 3.5, 0, 2 * Math.PI);
    ctx.fillStyle = projectileColours[pr.kind] || "#ffe08a";
    ctx.fill();
  }

  ctx.font = "11px DejaVu Sans, sans-serif";
  ctx.textAlign = "center";
  for (const p of frame.players) {
    if (p.state === "spectator") continue;
    const [x, y] = worldToPixel(p.p);
    if (p.state === "dead") {
      drawCross(ctx, x, y, 5, "#808080", 2);
    } else {
      drawArrow(ctx, x, y, p.a[1], 10, playerColour(p));
    }
    ctx.fillStyle = p.state === "dead" ? "#909090" : playerColour(p);  // frozen players stand as they are
    ctx.fillText(p.name, x, y - 13);
  }
  if (followed) ctx.restore();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  updatePanel(frame);
}

function formatTime(frame) {
  const seconds = frame * (viewer.header.frame_seconds || 0.1);
  const m = Math.floor(seconds / 60);
  const s = seconds - m * 60;
  return m + ":" + (s < 10 ? "0" : "") + s.toFixed(1);
}

function updatePanel(frame) {
  $("clock").textContent = formatTime(frame.f) + " / " + formatTime(viewer.frames[viewer.frames.length - 1].f);
  const status = $("status");
  status.textContent = viewer.header.map + ", frame " + frame.f + (viewer.follow ? ", following " + viewer.follow : "");
  status.dataset.frame = String(frame.f);
  status.dataset.ready = "1";

  const rows = frame.players.slice().sort((a, b) => b.frags - a.frags || a.n - b.n);
  const body = $("scoreboard").tBodies[0];
  body.textContent = "";
  for (const p of rows) {
    const tr = body.insertRow();
    tr.dataset.player = p.name;
    tr.dataset.colour = playerColour(p);
    const cells = [p.name, p.frags, p.health === null ? "-" : p.health, p.armor === null ? "-" : p.armor,
      p.state === "dead" ? "(dead)" : p.weapon];
    for (const c of cells) tr.insertCell().textContent = String(c);
    tr.cells[0].className = "swatch";
    tr.cells[0].style.color = playerColour(p);
  }

  const feed = $("feed");
  feed.textContent = "";
  const recent = viewer.kills.filter((k) => k.f <= frame.f).slice(-8);
  for (const k of recent) {
    const li = document.createElement("li");
    li.textContent = formatTime(k.f) + " " + k.text + (k.means ? " (" + k.means + ")" : "");
    feed.appendChild(li);
  }
}

// ---- wiring ----

$("play").addEventListener("click", () => setPlaying(!viewer.playing));
$("speed").addEventListener("change", (e) => { viewer.speed = Number(e.target.value); });
$("follow").addEventListener("change", (e) => setFollow(e.target.value));
$("slider").addEventListener("input", (e) => seek(Number(e.target.value)));
$("files").addEventListener("change", (e) => openFiles(Array.from(e.target.files)));
document.addEventListener("keydown", (e) => {
  if (!viewer.frames.length) return;
  if (e.key === " ") { setPlaying(!viewer.playing); e.preventDefault(); }
  else if (e.key === "ArrowRight") seek(viewer.index + (e.shiftKey ? 100 : 10));
  else if (e.key === "ArrowLeft") seek(viewer.index - (e.shiftKey ? 100 : 10));
});

// "?bundle=FILE" opens a bundle beside the page (or at a file URL) at once.
(function openFromAddress() {
  const bundle = new URLSearchParams(location.search).get("bundle");
  if (!bundle) return;
  const script = document.createElement("script");
  script.src = bundle;
  script.onerror = () => showError(bundle + " could not be loaded");
  document.body.appendChild(script);
})();
