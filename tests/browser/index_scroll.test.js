// The index page loads the next thumbnails while the visitor scrolls, on an
// album of its own with more photos than one page: 45 uploads, so three
// pages of 20, in one tab and in two tabs of two orders. The album and its
// photos go again at the end of each test.
'use strict';

const fs = require('node:fs');
const { test, assert, postForm } = require('./lib/harness');

// A new album of 45 photos named SCROLL_01 to SCROLL_45, `perDay` of them
// made on each day; its id.
async function makeScrollAlbum(h, page, perDay = 1) {
  const added = JSON.parse(await postForm(page, './ws.php?format=json',
    { method: 'categories.add', name: 'Scroll test', parent: '0' }));
  assert.equal(added.stat, 'ok');
  const album = String(added.result.id);

  // One photo under 45 names, a minute apart within a day, as the add-photos
  // page sends them.
  const source = h.item('jpeg_orientation_1');
  const b64 = fs.readFileSync(source.source).toString('base64');
  const replies = await page.evaluate(async ({ b64, album, perDay }) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const out = [];
    for (let i = 1; i <= 45; i++) {
      const name = `SCROLL_${String(i).padStart(2, '0')}.JPG`;
      const modified = Date.UTC(2019, 0, Math.ceil(i / perDay), 12, i);
      const form = new FormData();
      form.append('lastModified', String(modified));
      form.append('file', new File([bytes], name, { lastModified: modified }), name);
      const r = await fetch(`./upload.html?category=${album}`, { method: 'POST', body: form });
      out.push(await r.text());
    }
    return out;
  }, { b64, album, perDay });
  for (const reply of replies) assert.equal(JSON.parse(reply).stat, 'ok', reply);
  return album;
}

async function deleteAlbum(page, album) {
  assert.equal(await postForm(page, './ws.php', { method: 'batch.delete', category_id: album,
    photo_deletion_mode: 'delete_orphans' }), 'ok');
}

test('scrolling loads the next 20 thumbnails until the album is shown whole', async (h) => {
  const { page } = await h.open('/index.html');
  const album = await makeScrollAlbum(h, page);

  const { page: listing } = await h.open(`/index.html?category=${album}`);
  const count = () => listing.$$eval('.wrapper .item img.thumbimg', (imgs) => imgs.length);
  assert.equal(await count(), 20);
  for (const expected of [40, 45]) {
    const next = listing.waitForResponse((r) => /\/page\.html\?page=\d+/.test(r.url()));
    await listing.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await next;
    await listing.waitForFunction((n) =>
      document.querySelectorAll('.wrapper .item img.thumbimg').length >= n, expected);
    assert.equal(await count(), expected);
  }
  // No block is asked for beyond the last: the page asks as it handles the
  // scroll event, so a request sent after that event comes after any it made.
  const asked = [];
  listing.on('request', (r) => { if (/\/page\.html\?/.test(r.url())) asked.push(r.url()); });
  await listing.evaluate(() => new Promise((resolve) => {
    window.addEventListener('scroll', () => resolve(), { once: true });
    window.scrollTo(0, document.documentElement.scrollHeight);
  }));
  const marker = listing.waitForRequest((r) => r.url().includes('after-the-scroll'));
  await listing.evaluate(() => fetch('./template/themes/default/theme.css?after-the-scroll'));
  await marker;
  assert.deepEqual(asked, []);
  assert.equal(await count(), 45);
  // The thumbnails of the last block load once they are in view.
  await listing.evaluate(() => {
    const imgs = document.querySelectorAll('.wrapper .item img.thumbimg');
    imgs[imgs.length - 1].scrollIntoView();
  });
  await listing.waitForFunction(() => {
    const imgs = Array.from(document.querySelectorAll('.wrapper .item img.thumbimg')).slice(-5);
    return imgs.every((img) => img.complete && img.naturalWidth > 0);
  });
  await h.screenshot(listing, 'scrolled');

  await deleteAlbum(page, album);
});

// The numbers of the SCROLL_nn photos a listing shows, in order.
function shownNumbers(page) {
  return page.$$eval('.wrapper .item .thumblink', (links) =>
    links.map((a) => Number(/SCROLL_(\d+)/.exec(a.getAttribute('title') || '')?.[1])));
}

// The position of the entry the sort box marks (0 Default, 1 file name A to
// Z, 2 Z to A, ...).
function markedSortEntry(page) {
  return page.$$eval('#sortOrderBox .switchEntry', (entries) => entries.findIndex((e) =>
    e.querySelector('.switchCheck').style.visibility === 'visible'));
}

// Scrolls to the end until the page shows `count` thumbnails.
async function scrollUntilShown(page, count) {
  await page.waitForFunction((n) => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    return document.querySelectorAll('.wrapper .item img.thumbimg').length >= n;
  }, count, { polling: 100 });
}

// Two tabs on the same album in two orders: each goes on, while scrolling,
// in the order its own sort box marks, not in the order of the tab opened
// last. The first tab's page requests are held until the second tab has
// shown its listing.
test('each tab scrolls on in the order its sort box marks', async (h) => {
  const { page } = await h.open('/index.html');
  const album = await makeScrollAlbum(h, page);
  const range = (from, to) => Array.from({ length: Math.abs(to - from) + 1 },
    (_, i) => (from < to ? from + i : from - i));

  let release;
  const secondShown = new Promise((resolve) => { release = resolve; });
  const zToA = await h.newPage();
  await zToA.route(/\/page\.html\?/, async (route) => { await secondShown; await route.continue(); });
  await zToA.goto(h.url(`/index.html?category=${album}&image_order=2`), { waitUntil: 'load' });
  assert.equal(await markedSortEntry(zToA), 2);
  assert.deepEqual((await shownNumbers(zToA)).slice(0, 20), range(45, 26));
  const { page: aToZ } = await h.open(`/index.html?category=${album}&image_order=1`);
  assert.equal(await markedSortEntry(aToZ), 1);
  assert.deepEqual((await shownNumbers(aToZ)).slice(0, 20), range(1, 20));
  release();

  await scrollUntilShown(zToA, 45);
  assert.deepEqual(await shownNumbers(zToA), range(45, 1));
  await scrollUntilShown(aToZ, 45);
  assert.deepEqual(await shownNumbers(aToZ), range(1, 45));
  assert.equal(await markedSortEntry(zToA), 2);

  // Default again, so that the next listings keep no sort order of this test;
  // the album goes once that page has loaded what it shows (its photos would
  // otherwise be gone under it).
  const { page: reset } = await h.open(`/index.html?category=${album}&image_order=0`);
  await reset.waitForLoadState('networkidle');
  await reset.close();
  await deleteAlbum(page, album);
});

// Two tabs grouped by date: the tab that scrolls goes on with the date
// headings of its own listing, not with the last day another tab showed in
// between. Three photos a day: the first page ends within a day that the
// next one goes on with.
test('each tab scrolls on with the date headings of its own listing', async (h) => {
  const { page } = await h.open('/index.html');
  const album = await makeScrollAlbum(h, page, 3);
  const headings = (tab) => tab.$$eval('.wrapper .item.date-heading',
                                       (items) => items.map((item) => item.textContent.trim()));

  let release;
  const otherShown = new Promise((resolve) => { release = resolve; });
  const dated = await h.newPage();
  await dated.route(/\/page\.html\?/, async (route) => { await otherShown; await route.continue(); });
  await dated.goto(h.url(`/index.html?category=${album}&image_order=6`), { waitUntil: 'load' });
  assert.equal((await headings(dated)).length, 7);
  const family = h.album('family');
  const { page: other } = await h.open(`/index.html?category=${family.id}&image_order=6`);
  const others = await headings(other);
  assert.ok(others.length > 1, `the other listing heads ${others.length} days`);
  release();

  await scrollUntilShown(dated, 45);
  // One heading a day, each before the day's first photo.
  const days = await headings(dated);
  assert.equal(days.length, 15, days.join(', '));
  assert.equal(new Set(days).size, 15, days.join(', '));
  const itemsPerHeading = await dated.$$eval('.wrapper .item', (items) =>
    items.map((item) => (item.classList.contains('date-heading') ? 'H' : 'p')).join(''));
  assert.equal(itemsPerHeading, 'Hppp'.repeat(15));
  assert.ok(await dated.$eval('.wrapper .item', (item) => item.classList.contains('date-heading')));

  // Default again, as in the test before, then the album goes.
  for (const view of [`category=${album}`, `category=${family.id}`]) {
    const { page: reset } = await h.open(`/index.html?${view}&image_order=0`);
    await reset.waitForLoadState('networkidle');
    await reset.close();
  }
  await deleteAlbum(page, album);
});
