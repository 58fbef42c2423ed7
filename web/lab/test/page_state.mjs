// What the lab page shows, for tests and scripts:
//   node page_state.mjs URL [SERIAL=STATE ...] [--wait SECONDS]
// opens URL in headless Chromium (the chromium on PATH, or $OSTREL_CHROMIUM),
// waits until every crate named is shown in its state with its values (and,
// with none named, until one crate is shown), then prints the page's crates
// as JSON: {"SERIAL": {"state": "online", "values": {"m0c1": "1.2502"},
// "marked": ["m0c3"]}}. Exit status 0 when they were shown, 1 when not
// within the wait (what the page shows is printed all the same), 2 when
// Chromium cannot be started.
import { chromium } from 'playwright-core';
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

function findChromium() {
  if (process.env.OSTREL_CHROMIUM) return process.env.OSTREL_CHROMIUM;
  for (const dir of (process.env.PATH || '/usr/bin').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch { /* not here */ }
    }
  }
  return null;
}

const args = process.argv.slice(2);
let wait = 20;
const expected = {};
let url = null;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--wait') wait = Number(args[++i]);
  else if (url === null) url = args[i];
  else {
    const at = args[i].lastIndexOf('=');
    if (at <= 0) {
      console.error('page_state: not SERIAL=STATE: ' + args[i]);
      process.exit(2);
    }
    expected[args[i].slice(0, at)] = args[i].slice(at + 1);
  }
}
if (url === null || !(wait > 0)) {
  console.error('usage: node page_state.mjs URL [SERIAL=STATE ...] [--wait SECONDS]');
  process.exit(2);
}
const executablePath = findChromium();
if (executablePath === null) {
  console.error('page_state: no chromium on PATH (set OSTREL_CHROMIUM)');
  process.exit(2);
}

function shown() {
  const out = {};
  for (const e of document.querySelectorAll('#crates .crate')) {
    const values = {};
    const marked = [];
    for (const row of e.querySelectorAll('tr[data-channel]')) {
      values[row.dataset.channel] = row.querySelector('td.value').textContent;
      if (row.className) marked.push(row.dataset.channel);
    }
    out[e.dataset.serial] = { state: e.dataset.state, values, marked };
  }
  return out;
}

let browser;
try {
  browser = await chromium.launch({
    executablePath,
    args: ['--disable-quic', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run'],
  });
} catch (err) {
  console.error('page_state: cannot start ' + executablePath + ': ' + err.message);
  process.exit(2);
}
let status = 0;
try {
  const page = await browser.newPage();
  await page.goto(url);
  try {
    await page.waitForFunction(([want, collect]) => {
      const now = new Function('return (' + collect + ')()')();
      const names = Object.keys(want);
      if (names.length === 0) return Object.keys(now).length > 0;
      return names.every((s) => now[s] && now[s].state === want[s] &&
                                Object.values(now[s].values).some((v) => v !== '-'));
    }, [expected, shown.toString()], { timeout: wait * 1000, polling: 100 });
  } catch {
    status = 1;
  }
  console.log(JSON.stringify(await page.evaluate(shown)));
} finally {
  await browser.close();
}
process.exit(status);
