// The lab page: every crate that has a birth message on the broker, with
// its state (online / offline), run and recording state, lost samples and
// every live value in its unit, updated as the data comes. The broker is
// the one that serves the page (mosquitto's websocket listener with
// http_dir), or ?broker=ws://HOST:PORT; the topic prefix ?prefix= (ostrel).
'use strict';

const params = new URLSearchParams(window.location.search);
const prefix = params.get('prefix') || 'ostrel';
const broker = params.get('broker') ||
    (window.location.protocol === 'https:' ? 'wss://' : 'ws://') + window.location.host;
const crates = new Map();  // serial -> { birth, state, data, element }

function text(tag, content, className) {
  const e = document.createElement(tag);
  if (content !== undefined) e.textContent = content;
  if (className) e.className = className;
  return e;
}

function format(value) {
  if (typeof value !== 'number' || !isFinite(value)) return '-';
  const a = Math.abs(value);
  return a !== 0 && (a >= 1e6 || a < 1e-3) ? value.toExponential(4) : value.toPrecision(5);
}

function render(serial) {
  const c = crates.get(serial);
  if (!c.birth) return;  // only crates with a birth are shown
  if (!c.element) {
    c.element = text('div', undefined, 'crate');
    c.element.id = 'crate-' + serial;
    c.element.dataset.serial = serial;
    document.getElementById('crates').appendChild(c.element);
  }
  const e = c.element;
  e.replaceChildren();
  const h = text('h2', serial + ' ');
  const state = c.state || 'unknown';
  e.dataset.state = state;
  h.appendChild(text('span', state, 'state ' + state));
  e.appendChild(h);
  const d = c.data || {};
  const rec = d.recording || {};
  e.appendChild(text('div',
      'run: ' + (d.run || '-') + ' · recording: ' + (rec.on ? rec.file || 'on' : 'off') +
      ' · lost samples: ' + (d.lost !== undefined ? d.lost : '-') +
      (d.time !== undefined ? ' · time: ' + d.time.toFixed(1) + ' s' : ''), 'facts'));
  const table = text('table');
  for (const ch of c.birth.channels || []) {
    const row = text('tr');
    row.dataset.channel = ch.name;
    const v = (d.values || {})[ch.name];
    if (ch.limits && typeof v === 'number') {
      if (ch.limits[0] !== null && v < ch.limits[0]) row.className = 'low';
      if (ch.limits[1] !== null && v > ch.limits[1]) row.className = 'high';
    }
    row.appendChild(text('td', ch.name));
    row.appendChild(text('td', format(v), 'value'));
    row.appendChild(text('td', ch.unit || ''));
    table.appendChild(row);
  }
  e.appendChild(table);
}

function crate(serial) {
  if (!crates.has(serial)) crates.set(serial, {});
  return crates.get(serial);
}

const client = mqtt.connect(broker, { reconnectPeriod: 2000 });
client.on('connect', () => {
  document.getElementById('status').textContent = 'connected to ' + broker;
  client.subscribe(prefix + '/+/+');
});
client.on('close', () => {
  document.getElementById('status').textContent = 'not connected to ' + broker + ', retrying';
});
client.on('message', (topic, payload) => {
  const parts = topic.split('/');
  if (parts.length < 3) return;
  const leaf = parts[parts.length - 1];
  const serial = parts[parts.length - 2];
  const c = crate(serial);
  const body = payload.toString();
  try {
    if (leaf === 'birth') c.birth = JSON.parse(body);
    else if (leaf === 'data') c.data = JSON.parse(body);
    else if (leaf === 'state') c.state = body;
    else return;
  } catch (err) {
    return;  // a payload that is no JSON is left out
  }
  render(serial);
});
