// axe-core on every page of the walk (lib/walk.js) and on the pages that
// only boxes, pagers or a file open (the photo edit page, album properties
// and photo ranks, the picture page of a photo and of a video, the later
// pages of a listing and of the batch manager, the viewer), at 1366x768 and
// at 390x844, in a gallery large enough for every pager: any critical or
// serious violation fails. The findings of every impact are printed per
// page and size, so that a change shows what it mends.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { test, assert } = require('./lib/harness');
const { Walk, publicSkip } = require('./lib/walk');
const { kActionTimeoutMs, openOnRunningHost } = require('./lib/run_tree');

const kAxe = path.join(__dirname, 'node_modules', 'axe-core', 'axe.min.js');
const kSizes = { desktop: { width: 1366, height: 768 }, phone: { width: 390, height: 844 } };
// More photos than a listing's block (100) and the batch manager's page
// hold: every pager shows.
const kBulkPhotos = 130;

const state = { bulkAlbum: null, bulkPhotos: [], walk: null };

// The violations of the page shown: [{ id, impact, nodes, target }].
async function axeViolations(page) {
  // Evaluated rather than added as a script tag: the pages' policy allows
  // only their own scripts.
  await page.evaluate(fs.readFileSync(kAxe, 'utf8'));
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, nodes: v.nodes.length, target: String(v.nodes[0].target),
    }));
  });
}

// Runs axe on each address (or address maker) at both sizes; prints one line per page and size
// with its counts by impact and fails on critical or serious findings.
async function checkPages(h, addresses) {
  const failing = [];
  const lines = [];
  const page = await h.newPage();
  for (const entry of addresses) {
    for (const [size, viewport] of Object.entries(kSizes)) {
      // A function gives a fresh address each time (a sign-in token is good once).
      const address = typeof entry === 'function' ? await entry() : entry;
      await page.setViewportSize(viewport);
      await page.goto(address, { waitUntil: 'load' });
      await h.screenshot(page, `${new URL(address).pathname}${new URL(address).search}-${size}`);
      const counts = {};
      const found = [];
      for (const v of await axeViolations(page)) {
        counts[v.impact] = (counts[v.impact] || 0) + v.nodes;
        found.push(`  ${v.impact} ${v.id} (${v.nodes}x, first ${v.target})`);
        if (v.impact === 'critical' || v.impact === 'serious') {
          failing.push(`${address} at ${size}: ${v.impact} ${v.id} (${v.nodes}x, first ${v.target})`);
        }
      }
      const url = new URL(address);
      lines.push(`axe ${size} ${url.pathname}${url.search}: ${JSON.stringify(counts)}`, ...found);
    }
  }
  console.log(lines.join('\n'));
  assert.deepEqual(failing, []);
}

// Distinct JPEG files made from one: bytes after the end-of-image mark are
// read by no decoder but make each file's digest its own.
function writeBulkFolder(h, folder) {
  fs.mkdirSync(folder, { recursive: true });
  const bytes = fs.readFileSync(h.item('jpeg_orientation_1').source);
  for (let i = 0; i < kBulkPhotos; i += 1) {
    fs.writeFileSync(path.join(folder, `bulk_${String(i).padStart(3, '0')}.jpg`),
                     Buffer.concat([bytes, Buffer.from(`bulk ${i}`)]));
  }
}

test('a folder of many photos is imported for the pagers', async (h) => {
  await h.signIn();
  const folder = path.join(h.suite.root, '..', 'bulk photos');
  writeBulkFolder(h, folder);
  const { page } = await h.open('/admin.html?page=folder');
  // The folder page's own requests: the import list, then each file.
  const result = await page.evaluate(async (dir) => {
    const form = { 'Content-Type': 'application/x-www-form-urlencoded' };
    const list = await fetch('./admin.html?page=folder', {
      method: 'POST', headers: form, body: `ids=0&files=${encodeURIComponent(dir)}`,
    }).then((r) => r.json());
    const ids = [];
    for (const file of list.files) {
      const answer = await fetch(`./upload.html?category=${file.cat_id}&file=${encodeURIComponent(file.filename)}`,
                                 { method: 'POST', headers: form, body: '' }).then((r) => r.json());
      if (answer.stat === 'ok') ids.push(answer.result.image_id);
    }
    const album = list.files.length ? list.files[0].cat_id : null;
    if (album) await fetch(`./ws.php?format=json&method=upload.complete&id=${album}&ids=${ids.join(',')}`);
    return { album, ids };
  }, folder);
  assert.equal(result.ids.length, kBulkPhotos);
  state.bulkAlbum = result.album;
  state.bulkPhotos = result.ids;
});

test('the public gallery is walked by clicks', async (h) => {
  assert.ok(state.bulkAlbum, 'no bulk album');
  await h.signIn();
  const page = await h.newPage();
  await page.goto(h.url('/'), { waitUntil: 'domcontentloaded' });
  state.walk = new Walk(page.url(), publicSkip);
  await state.walk.run(page, 3 * kActionTimeoutMs);
  if (!state.walk.done) await state.walk.run(page, 3 * kActionTimeoutMs);
  assert.ok(state.walk.done, `${state.walk.queue.length} pages not walked yet`);
});

test('every page of the walk has no critical or serious axe-core violation at either size', async (h) => {
  assert.ok(state.walk && state.walk.done, 'the walk did not end');
  await h.signIn();
  // The play box is a fragment that its page shows over itself (the album
  // properties page, checked with the pages of boxes).
  await checkPages(h, [...state.walk.reached.values()].map((r) => r.url)
    .filter((url) => new URL(url).searchParams.get('page') !== 'box'));
});

test('the pages of pagers, boxes and files have no critical or serious axe-core violation', async (h) => {
  assert.ok(state.bulkAlbum, 'no bulk album');
  await h.signIn();
  const album = state.bulkAlbum;
  const travel = h.album('travel').id;
  const photo = h.imported('jpeg')[0].id;
  const video = h.item('clip_mp4').id;
  const addresses = [
    `/index.html?category=${album}`, `/index.html?category=${album}&start=100`,
    `/picture.html?category=${travel}&id=${photo}`, `/picture.html?category=${travel}&id=${video}`,
    `/admin.html?page=album&category=${album}&properties=1`,
    `/admin.html?page=album&category=${album}&sort_order=1`,
    `/admin.html?page=batch_manager&filter=album&album=${album}`,
    `/admin.html?page=batch_manager&filter=album&album=${album}&start=20`,
    `/admin.html?page=photo&photo=${photo}`, `/admin.html?page=coi&photo=${photo}`,
    '/admin.html?page=stats',
  ].map((a) => h.url(a));
  // The local-file viewer, opened on a folder as the host's argument does.
  addresses.push(() => openOnRunningHost(h.suite.root, h.suite.hostEnv, new URL(h.baseURL).port,
                                         path.dirname(h.item('jpeg_orientation_1').source)));
  await checkPages(h, addresses);
});

test('the private gallery\'s first page has no critical or serious axe-core violation', async (h) => {
  await h.signIn();
  // The private gallery is entered by the road between the two galleries.
  const page = await h.newPage();
  await page.goto(h.url('/index.html'), { waitUntil: 'load' });
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.$eval('#switchGallery', (a) => a.click()),
  ]);
  await page.close();
  await checkPages(h, [`${h.privateURL}/`]);
});
