// The index page in the browser on the shared test media: album tiles and
// thumbnails, the drop-downs of the menubar and the action bar, the media
// tiles, the caddie and the download box.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { test, assert, noteRepliesRead, chooseSortOrder } = require('./lib/harness');

// Scrolls to the end so that lazily loaded images are asked for.
async function scrollToEnd(page) {
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
}

function albumNames(page) {
  return page.$$eval('.album-tile .album-name', (spans) => spans.map((s) => s.textContent));
}

// The file names of the items of an album, as the manifest has them.
function filesOf(h, albumKey) {
  const id = h.album(albumKey).id;
  return h.imported().filter((i) => i.albums.includes(id)).map((i) => i.file);
}

test('the home page shows the top-level album tiles and every image loads', async (h) => {
  const { page, response } = await h.open('/index.html');
  assert.equal(response.status(), 200);
  // An album without photos, in it or below it, gets no tile.
  const holds = (album) => h.imported().some((i) => i.albums.includes(album.id)) ||
    h.media.albums.some((a) => a.parent === album.id && holds(a));
  const topLevel = h.media.albums.filter((a) => a.parent === 0 && holds(a)).map((a) => a.name);
  assert.ok(topLevel.length >= 4);
  assert.deepEqual((await albumNames(page)).sort(), topLevel.sort());
  await scrollToEnd(page);
  await h.expectImagesLoaded(page, '.album-tile img');
  await h.expectImagesLoaded(page, 'img');
  await h.screenshot(page, 'home');
});

test('an album with sub-albums opens with their tiles and its own photos', async (h) => {
  const { page } = await h.open('/index.html');
  const travel = h.album('travel');
  await Promise.all([page.waitForNavigation(), page.click(`a.item-link[href*="category=${travel.id}"]`)]);
  assert.match(page.url(), new RegExp(`category=${travel.id}(&|$)`));
  const children = h.media.albums.filter((a) => a.parent === travel.id).map((a) => a.name);
  assert.deepEqual((await albumNames(page)).sort(), children.sort());
  await scrollToEnd(page);
  await h.expectImagesLoaded(page, 'img');
  assert.equal((await page.$$('.wrapper .item img.thumbimg')).length, filesOf(h, 'travel').length);
  await h.screenshot(page, 'travel');
});

// The thumbnail size and the sort order are remembered by the gallery: the
// tests that change them put them back.
test('the size switch changes the grid', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}&display=thumb`);
  const heightOf = () => page.$eval('#thumbnailscript', (s) => Number(s.dataset.rowHeight));
  const itemHeights = () => page.$$eval('.wrapper .item:not(.date-heading)', (items) =>
    items.map((i) => i.getBoundingClientRect().height));
  assert.equal(await heightOf(), 144);
  const before = await itemHeights();
  assert.ok(!(await page.isVisible('#derivativeSwitchBox')));
  await page.click('#derivativeSwitchLink');
  await page.waitForSelector('#derivativeSwitchBox', { state: 'visible' });
  await Promise.all([page.waitForNavigation(),
                     page.click('#derivativeSwitchBox a[href$="display=large"]')]);
  assert.equal(await heightOf(), 432);
  const after = await itemHeights();
  assert.equal(after.length, before.length);
  assert.ok(Math.min(...after) > Math.max(...before), `${after} not above ${before}`);
  await scrollToEnd(page);
  await h.expectImagesLoaded(page, 'img.thumbimg');
  await h.screenshot(page, 'large');
  // The size stays for the next listing until it is switched back.
  const { page: next } = await h.open(`/index.html?category=${family.id}`);
  assert.equal(await next.$eval('#thumbnailscript', (s) => Number(s.dataset.rowHeight)), 432);
  await next.click('#derivativeSwitchLink');
  await Promise.all([next.waitForNavigation(),
                     next.click('#derivativeSwitchBox a[href$="display=thumb"]')]);
  assert.equal(await next.$eval('#thumbnailscript', (s) => Number(s.dataset.rowHeight)), 144);
});

test('the special listings lead to the GPS places', async (h) => {
  const { page } = await h.open('/index.html');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
                     page.$eval('#menuSpecials a[href="./index.html?gps=1"]', (a) => a.click())]);
  assert.match(page.url(), /\/index\.html\?gps=1$/);
  await page.waitForSelector('.gps-place');
});

// The drop-downs of the menubar and the action bar: the opener tells whether
// its list is open, and Escape closes it with the focus back on the opener,
// even for the albums menu, which also opens under the pointer or the focus.
test('drop-downs keep aria-expanded and close on Escape', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}`);
  const cases = [
    ['#menuSpecials .menu-title', '#menuSpecials .menu-title + ul'],
    ['#menuIdentification .menu-title', '#menuIdentification .menu-title + ul'],
    ['.menu-albums > .menu-parent', '.menu-albums > ul'],
    ['#sortOrderLink', '#sortOrderBox'],
    ['#derivativeSwitchLink', '#derivativeSwitchBox'],
  ];
  const expanded = (opener) => page.getAttribute(opener, 'aria-expanded');
  const focusedIsOpener = (opener) => page.$eval(opener, (o) => document.activeElement === o);
  for (const [opener, list] of cases) {
    assert.equal(await expanded(opener), 'false', opener);
    assert.ok(await page.isHidden(list), list);
    await page.click(opener);
    await page.waitForSelector(list, { state: 'visible' });
    assert.equal(await expanded(opener), 'true', opener);
    // Escape from an entry of the list.
    await page.focus(`${list} a`);
    await page.keyboard.press('Escape');
    await page.waitForSelector(list, { state: 'hidden' });
    assert.equal(await expanded(opener), 'false', opener);
    assert.ok(await focusedIsOpener(opener), `the focus is back on ${opener}`);
    // It opens again on a click, and Escape on the opener closes it too.
    await page.click(opener);
    await page.waitForSelector(list, { state: 'visible' });
    assert.equal(await expanded(opener), 'true', opener);
    await page.focus(opener);
    await page.keyboard.press('Escape');
    await page.waitForSelector(list, { state: 'hidden' });
    assert.equal(await expanded(opener), 'false', opener);
  }
});

test('the sort box reorders the thumbnails', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}`);
  const files = filesOf(h, 'family');
  assert.ok(files.length >= 3);
  const byName = [...files].sort();
  // Entries in box order: 0 default, 1 file name A to Z, 2 file name Z to A.
  const cases = [[1, byName], [2, [...byName].reverse()]];
  for (const [entry, expected] of cases) {
    const shown = await chooseSortOrder(page, entry);
    assert.deepEqual(shown, expected.map((f) => f.replace(/\.[^.]*$/, '')), `entry ${entry}`);
    // The chosen entry is marked and no longer a link.
    assert.equal(await page.$(`#sortOrderBox a[href$="image_order=${entry}"]`), null);
  }
  await page.click('#sortOrderLink');
  await Promise.all([page.waitForNavigation(),
                     page.click('#sortOrderBox a[href$="image_order=0"]')]);
});

test('an audio and a video tile show their duration', async (h) => {
  const media = h.album('media');
  const { page } = await h.open(`/index.html?category=${media.id}`);
  const tiles = await page.$$eval('.wrapper .item.media-item', (items) => items.map((i) => ({
    title: i.querySelector('.thumblink').getAttribute('title'),
    duration: i.querySelector('.duration').textContent,
  })));
  const clock = (s) => `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
  const expected = ['clip_mp4', 'song_mp3'].map((k) => h.item(k))
    .map((i) => ({ title: i.name, duration: clock(i.duration) }));
  const byTitle = (a, b) => a.title.localeCompare(b.title);
  assert.deepEqual(tiles.sort(byTitle), expected.sort(byTitle));
  await scrollToEnd(page);
  await h.expectImagesLoaded(page, 'img.thumbimg');
  await h.screenshot(page, 'media');
});

test('the caddie button puts the listing into the caddie', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}`);
  assert.equal(await page.$('#cmdCaddie .action-done'), null);
  const [reply] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('act=addcaddie')),
    page.click('#cmdCaddie a'),
  ]);
  assert.equal(reply.status(), 200);
  await page.waitForSelector('#cmdCaddie .action-done');
  assert.equal(await page.$('#cmdCaddie a'), null);
});

// The entries of a zip file: { name: bytes } read with unzip.
function zipEntries(file) {
  const names = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).split('\n').filter(Boolean);
  const entries = {};
  for (const name of names) {
    entries[name] = execFileSync('unzip', ['-p', file, name.replace(/([*?[\]\\])/g, '\\$1')],
                                 { maxBuffer: 64 << 20 });
  }
  return entries;
}

test('the download box shows progress and downloads the listed files as a zip', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}`);
  const listed = h.imported().filter((i) => i.albums.includes(family.id));
  await page.click('.down_box');
  await page.waitForSelector('#overlay #zipStart');
  assert.equal(await page.textContent('#zipTotal'), String(listed.length));
  assert.ok(!(await page.isVisible('#ziping')));
  const saved = await h.download(page, () => page.click('#zipStart'));
  assert.ok(await page.isVisible('#ziping'));
  assert.equal(await page.textContent('#step'), String(listed.length));
  assert.equal(await page.$eval('#zipProgress', (p) => p.value), listed.length);
  assert.equal(saved.suggestedFilename, 'output.zip');
  // The box ends with a word and a Download that works: it saves the same
  // archive again, without making it anew.
  await page.waitForSelector('#overlay .zip-done[role="status"]');
  assert.match(await page.textContent('#overlay .zip-done'), /The archive is made/);
  assert.ok(await page.isEnabled('#zipStart'));
  const first = fs.readFileSync(saved.path);  // the second one is saved in its place
  const again = await h.download(page, () => page.click('#zipStart'));
  assert.ok(fs.readFileSync(again.path).equals(first));
  const entries = zipEntries(saved.path);
  const byBase = {};
  for (const [name, bytes] of Object.entries(entries)) byBase[name.split('/').pop()] = bytes;
  // Entries are named as the gallery stores the files.
  const storedName = (i) => i.path.split('/').pop();
  assert.deepEqual(Object.keys(byBase).sort(), listed.map(storedName).sort());
  for (const item of listed) {
    assert.ok(fs.readFileSync(item.stored_file).equals(byBase[storedName(item)]), item.key);
  }
});

// A build that fails (its scratch folder cannot hold the archive) says so
// in the box, with the cause, and the button can be pressed again.
test('the download box shows why the archive could not be made', async (h) => {
  const temp = require('node:path').join(h.media.root, 'data', 'public', 'temp');
  fs.rmSync(temp, { recursive: true, force: true });
  fs.writeFileSync(temp, 'not a folder');
  try {
    const { page } = await h.open(`/index.html?category=${h.album('family').id}`);
    await page.click('.down_box');
    await page.waitForSelector('#overlay #zipStart');
    await page.click('#zipStart');
    await page.waitForSelector('#overlay .zip-error');
    assert.equal(await page.textContent('#overlay .zip-error'),
      'The archive could not be made. Not a directory');
    assert.ok(await page.isEnabled('#zipStart'));
  } finally {
    fs.rmSync(temp, { force: true });
    fs.mkdirSync(temp);
  }
});

test('closing the download box while the archive is built cancels it', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}`);
  // Holds the build's answer back until the box is closed.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route(/act=zip(&|$)/, async (route) => {
    await held;
    await route.continue();
  });
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await noteRepliesRead(page);
  await page.click('.down_box');
  await page.waitForSelector('#overlay #zipStart');
  const zipAsked = page.waitForRequest(/act=zip(&|$)/);
  await page.click('#zipStart');
  await zipAsked;
  const [cancel] = await Promise.all([
    page.waitForResponse((r) => r.url().includes('act=cancel_zip')),
    page.keyboard.press('Escape'),
  ]);
  assert.equal(cancel.status(), 200);
  assert.ok(await page.isHidden('#overlay'));
  release();
  // Once the page's script has read the build's answer, a download would
  // have been started at once, through the page's download link.
  await page.waitForFunction(() => window.repliesRead.some((u) => /act=zip(&|$)/.test(u)));
  assert.equal(await page.$eval('#down', (a) => a.getAttribute('href')), '#');
  assert.equal(downloads, 0, 'a cancelled archive was still downloaded');
});
