// The index page loads the next thumbnails while the visitor scrolls, on an
// album of its own with more photos than one block: 45 uploads, so three
// blocks of 20. The album and its photos go again at the end.
'use strict';

const fs = require('node:fs');
const { test, assert } = require('./lib/harness');

async function postForm(page, url, fields) {
  return page.evaluate(async ({ url, fields }) => {
    const r = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(fields).toString(),
    });
    return r.text();
  }, { url, fields });
}

test('scrolling loads the next 20 thumbnails until the album is shown whole', async (h) => {
  const { page } = await h.open('/index.html');
  const added = JSON.parse(await postForm(page, './ws.php?format=json',
    { method: 'categories.add', name: 'Scroll test', parent: '0' }));
  assert.equal(added.stat, 'ok');
  const album = String(added.result.id);

  // One photo under 45 names, each a day apart, as the add-photos page sends them.
  const source = h.item('jpeg_orientation_1');
  const b64 = fs.readFileSync(source.source).toString('base64');
  const replies = await page.evaluate(async ({ b64, album }) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const out = [];
    for (let i = 1; i <= 45; i++) {
      const name = `SCROLL_${String(i).padStart(2, '0')}.JPG`;
      const modified = Date.UTC(2019, 0, i, 12);
      const form = new FormData();
      form.append('lastModified', String(modified));
      form.append('file', new File([bytes], name, { lastModified: modified }), name);
      const r = await fetch(`./upload.html?category=${album}`, { method: 'POST', body: form });
      out.push(await r.text());
    }
    return out;
  }, { b64, album });
  for (const reply of replies) assert.equal(JSON.parse(reply).stat, 'ok', reply);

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

  assert.equal(await postForm(page, './ws.php', { method: 'batch.delete', category_id: album,
    photo_deletion_mode: 'delete_orphans' }), 'ok');
});
