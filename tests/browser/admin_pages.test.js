// The administration pages in the browser: the dashboard, the folder
// browser and the folder import with its progress, and the upload of files
// through the add-photos page. The tests work only on albums they make.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, assert, noteRepliesRead } = require('./lib/harness');

// A folder whose name holds a comma, quotes, blanks and non-ASCII letters,
// with a JPEG, a PNG and an MP4 (one of them named with quotes, blanks and
// non-ASCII letters), a text file and a sub-folder with a photo of its own.
const kFolderName = 'Trip, "été" 2024 O\'Neil';
// The album made from it is named after it, without the characters that
// names may not hold.
const kAlbumName = 'Trip, été 2024 ONeil';

// Deletes the photos of an album this file made, then the album, so that
// the tests after this file find the shared gallery as it was (an album
// without photos has no tile in any case).
async function deleteAlbum(page, albumId) {
  const left = await page.evaluate(async (id) => {
    const ids = [];
    for (let idx = 0; ; idx += 1) {
      const html = await fetch(`./admin.html?page=rank&cat_id=${id}&idx=${idx}`).then((r) => r.text());
      const found = Array.from(html.matchAll(/name="rank_(\d+)"/g), (m) => m[1]);
      if (!found.length) break;
      ids.push(...found);
    }
    for (const image of ids) {
      const answer = await fetch(`./ws.php?method=delete.images&id=${image}`).then((r) => r.text());
      if (answer.trim() !== 'ok') return `image ${image}: ${answer}`;
    }
    await fetch('./ws.php?method=batch.delete', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `category_id=${id}&photo_deletion_mode=delete_orphans`,
    });
    const rest = await fetch(`./admin.html?page=rank&cat_id=${id}&idx=0`).then((r) => r.text());
    return rest;
  }, albumId);
  assert.equal(left, '');
}

function makeImportFolder(h) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'admin-pages-'));
  const folder = path.join(base, kFolderName);
  fs.mkdirSync(path.join(folder, 'inner'), { recursive: true });
  fs.copyFileSync(h.item('jpeg_orientation_1').source, path.join(folder, 'Beach "sunset" ñ.jpg'));
  fs.copyFileSync(h.item('png').source, path.join(folder, 'diagram.png'));
  fs.copyFileSync(h.item('clip_mp4').source, path.join(folder, 'clip one.mp4'));
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not a photo');
  fs.copyFileSync(h.item('jpeg_orientation_5').source, path.join(folder, 'inner', 'deep.jpg'));
  return { base, folder };
}

test('the dashboard shows its counts and fetches the storage size', async (h) => {
  const { page, response } = await h.open('/admin.html');
  assert.equal(response.status(), 200);
  const photos = Number(await page.textContent('#statPhotos .number'));
  assert.ok(photos >= h.imported().length, `${photos} photos`);
  await page.waitForFunction(() => /GB$/.test(document.getElementById('storageUsed').textContent));
  assert.match(await page.textContent('#storageUsed'), /^\d+\.\d\dGB$/);
  assert.ok(await page.isVisible('#adminHead'));
  assert.equal(await page.getAttribute('.admin-menu li.meun-selected a', 'href'), './admin.html');
  await h.screenshot(page, 'admin-dashboard');
});

test('the album list leads to the album move page', async (h) => {
  const { page } = await h.open('/admin.html?page=cat_list');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#moveAlbumsLink')]);
  assert.match(page.url(), /page=cat_move$/);
  await page.waitForSelector('#moveForm');
});

// The folder browser asks for the home folder as the page opens; a person
// may type a folder before that reply is in. Opens the folder page with
// that reply held back until `release()`; `homeRead()` waits until the page
// has read it.
async function openWithHomeHeld(h) {
  await h.signIn();
  const page = await h.newPage();
  await noteRepliesRead(page);
  const home = /[?&]browse=$/;
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route(home, async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(h.url('/admin.html?page=folder'), { waitUntil: 'load' });
  const homeRead = () => page.waitForFunction(
    (source) => window.repliesRead.some((u) => new RegExp(source).test(u)), home.source);
  return { page, release, homeRead };
}

// The reply that comes in last must not take the browser back.
test('the folder browser keeps the folder typed before the home folder came in', async (h) => {
  const { base } = makeImportFolder(h);
  const { page, release, homeRead } = await openWithHomeHeld(h);
  await page.fill('#browserPath', base);
  await page.click('#browserGo');
  await page.waitForFunction((b) => document.getElementById('browserCurrent').textContent === b, base);
  release();
  await homeRead();
  assert.equal(await page.textContent('#browserCurrent'), base);
  assert.equal(await page.inputValue('#browserPath'), base);
});

test('the folder browser keeps a folder being typed when the home folder comes in', async (h) => {
  const { base } = makeImportFolder(h);
  const { page, release, homeRead } = await openWithHomeHeld(h);
  await page.fill('#browserPath', base);
  release();
  await homeRead();
  // The home folder is shown; the typed folder is still there to be sent.
  assert.match(await page.textContent('#browserCurrent'), /\/home$/);
  assert.equal(await page.inputValue('#browserPath'), base);
  await page.click('#browserGo');
  await page.waitForFunction((b) => document.getElementById('browserCurrent').textContent === b, base);
  assert.equal(await page.inputValue('#browserPath'), base);
});

test('a folder chosen in the folder browser is imported with its progress', async (h) => {
  const { base, folder } = makeImportFolder(h);
  const { page } = await h.open('/admin.html?page=folder');
  // The browser starts in the home folder that the host was given, without
  // its hidden folders (.cache, .local), and draws its folder icons itself.
  await page.waitForFunction(() => document.getElementById('browserCurrent').textContent !== '');
  assert.match(await page.textContent('#browserCurrent'), /\/home$/);
  const homeFolders = await page.$$eval('#browserFolders a', (links) => links.map((a) => a.textContent));
  assert.deepEqual(homeFolders.filter((name) => name.startsWith('.')), []);
  // Browse: type the parent folder, then open the folder by its name.
  await page.fill('#browserPath', base);
  await page.click('#browserGo');
  await page.waitForFunction((b) => document.getElementById('browserCurrent').textContent === b, base);
  await page.click(`#browserFolders a[data-name="${kFolderName.replace(/"/g, '\\"')}"]`);
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f, folder);
  // One level: the sub-folder is offered, the files are not.
  assert.deepEqual(await page.$$eval('#browserFolders a', (links) => links.map((a) => a.textContent)),
                   ['inner']);
  assert.equal(await page.$eval('#browserFolders a', (a) => getComputedStyle(a, '::before').content), '""');
  assert.match(await page.textContent('#browserInfo'), /^Media files in this folder: 3 /);

  await page.click('#addFolder');
  const row = page.locator('tr.folder-row').filter({ has: page.locator('span.preview', { hasText: kFolderName }) });
  await row.waitFor();
  assert.equal(await row.locator('span.state').getAttribute('catid'), '0');
  assert.equal(await row.locator('span.pending').textContent(), '3 files');
  assert.equal(await row.locator('progress').getAttribute('dir0'), folder);

  // The progress is shown while the files go in, one by one: every value
  // the bar held is noted in the page (each change's old value, and the
  // last).
  await page.evaluate(() => {
    const bar = Array.from(document.querySelectorAll('progress')).pop();
    window.progressSeen = [];
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.attributeName === 'value' && r.oldValue !== null) window.progressSeen.push(Number(r.oldValue));
      }
      window.progressSeen.push(bar.value);
    }).observe(bar, { attributes: true, attributeFilter: ['value', 'max'], attributeOldValue: true });
  });
  await page.click('#startImport');
  await page.waitForFunction(() => document.body.dataset.importDone === '1');
  const progress = await page.evaluate(() => window.progressSeen);
  assert.equal(await page.textContent('#importErrors'), '');
  assert.equal(await row.locator('progress').evaluate((bar) => bar.value / bar.max), 1);
  assert.equal(await row.locator('span.state').getAttribute('state'), 'ok');
  // An ended import has nothing left to cancel.
  assert.equal(await row.locator('a.remove-folder').count(), 0);
  assert.ok(progress.some((v) => v > 0 && v < 3), `progress seen: ${[...new Set(progress)]}`);
  const albumId = await row.locator('span.state').getAttribute('catid');
  assert.match(albumId, /^\d+$/);
  // How many files were new in the folder, then what the album now holds.
  assert.deepEqual(await page.$$eval('#importSummary li', (li) => li.map((x) => x.textContent)), [
    `New files imported from "${await row.locator('.folder-name').textContent()}": 3.`,
    `Album "${kAlbumName}" now contains 3 photos`,
  ]);
  await h.screenshot(page, 'admin-folder-imported');

  // The visitor's index shows the new album's tile with its count, and its
  // thumbnails load.
  const { page: index } = await h.open('/index.html');
  const tile = index.locator('.album-tile', { has: index.locator(`a[href*="category=${albumId}"]`) }).first();
  await tile.waitFor();
  assert.equal(await tile.locator('.album-name').textContent(), kAlbumName);
  assert.match(await tile.textContent(), /3 photos/);
  await h.expectImagesLoaded(index, '.album-tile img');
  const { page: album } = await h.open(`/index.html?category=${albumId}`);
  assert.equal((await album.$$('.wrapper .item img.thumbimg')).length, 3);
  await h.expectImagesLoaded(album, 'img.thumbimg');

  // Opened again, the folder page lists the album with nothing pending.
  const { page: again } = await h.open('/admin.html?page=folder');
  const listed = again.locator(`#trid${albumId}`);
  await listed.waitFor();
  await again.waitForFunction((id) => {
    const state = document.querySelector(`#trid${id} span.state`);
    return state && state.getAttribute('state') === 'ok';
  }, albumId);
  assert.match(await listed.locator('span.uploaded').textContent(), /^3 files$/);
  assert.ok(!(await listed.locator('a.remove-folder').isVisible()));
  await deleteAlbum(again, albumId);
  fs.rmSync(base, { recursive: true, force: true });
});

test('two files uploaded through the file input keep their dates; a second upload is refused', async (h) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'admin-upload-'));
  const first = path.join(base, 'harbour dawn.jpg');
  const second = path.join(base, 'old scan.png');
  fs.copyFileSync(h.item('jpeg_orientation_2').source, first);
  fs.copyFileSync(h.item('png').source, second);
  // The first file goes in first but is the newer one: noon UTC on
  // 2004-06-07, and 2003-04-05 for the second.
  fs.utimesSync(first, 1086609600, 1086609600);
  fs.utimesSync(second, 1049544000, 1049544000);

  // An album of this test's own, made through the album list.
  const name = `Uploads ${Date.now()}`;
  const { page: list } = await h.open('/admin.html?page=cat_list');
  await list.fill('#virtualName', name);
  await Promise.all([list.waitForNavigation(), list.click('#submitAdd')]);
  const albumLink = list.locator('li.categoryLi a', { hasText: name }).first();
  const href = await albumLink.getAttribute('href');
  const albumId = href.match(/parent_id=(\d+)/)[1];

  const { page } = await h.open(`/admin.html?page=photos_add&album=${albumId}`);
  await page.waitForFunction((id) => document.getElementById('albumSelect').value === id, albumId);
  await page.setInputFiles('#fileInput', [first, second]);
  assert.deepEqual(await page.$$eval('#uploadList li', (items) => items.map((i) => i.textContent)),
                   ['harbour dawn.jpg', 'old scan.png']);
  await page.click('#startUpload');
  await page.waitForFunction(() => document.body.dataset.uploadDone === '1');
  assert.equal(await page.textContent('#uploadErrors'), '');
  assert.equal(await page.locator('#uploadList li.done').count(), 2);
  assert.match(await page.textContent('#uploadSummary'), new RegExp(`${name}.*2`));

  // The creation dates are the files' own: the album lists the newest
  // created first, which is the file uploaded first (dated by the upload,
  // it would come last).
  const { page: listing } = await h.open(`/index.html?category=${albumId}`);
  assert.deepEqual(await listing.$$eval('.wrapper .item img.thumbimg', (images) => images.map((i) => i.alt)),
                   ['harbour dawn', 'old scan']);

  // The same file again is refused, and the album keeps two photos.
  await page.setInputFiles('#fileInput', [first]);
  await page.click('#startUpload');
  await page.waitForFunction(() => document.body.dataset.uploadDone === '2');
  assert.equal(await page.locator('#uploadList li.failed').count(), 1);
  assert.match(await page.textContent('#uploadErrors'), /harbour dawn/);
  const { page: index } = await h.open(`/index.html?category=${albumId}`);
  assert.equal((await index.$$('.wrapper .item img.thumbimg')).length, 2);
  await h.expectImagesLoaded(index, 'img.thumbimg');
  await h.screenshot(page, 'admin-upload');
  await deleteAlbum(index, albumId);
  fs.rmSync(base, { recursive: true, force: true });
});

// ---- a gallery whose database cannot be written ----

const { spawnSync } = require('node:child_process');
const { makeRunTree, childEnv, startHost, stopHost, buildFolder } = require('./lib/run_tree');

// Makes the file unwritable for this user: immutable for root (who may
// write any file), read-only otherwise. Returns the undo.
function makeUnwritable(file) {
  if (process.getuid && process.getuid() === 0) {
    const set = spawnSync('chattr', ['+i', file]);
    assert.equal(set.status, 0, `chattr +i ${file}: ${set.stderr}`);
    return () => spawnSync('chattr', ['-i', file]);
  }
  const folder = path.dirname(file);
  fs.chmodSync(file, 0o444);
  fs.chmodSync(folder, 0o555);
  return () => {
    fs.chmodSync(folder, 0o755);
    fs.chmodSync(file, 0o644);
  };
}

test('a gallery whose database cannot be written shows the error box', async (h) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'admin-readonly-'));
  const root = makeRunTree(buildFolder(), tmp);
  const env = childEnv(tmp);
  // Contexts of its own in the file's browser: the sign-in cookie of this
  // host must not replace the suite's.
  const { browser } = h.suite;
  let host = null;
  let context = null;
  let undo = null;
  try {
    // First run: the host makes the databases; an album is added.
    host = await startHost(root, env);
    context = await browser.newContext();
    let page = await context.newPage();
    await page.goto(host.tokenURL);
    const base = new URL(page.url()).origin;
    await page.goto(`${base}/admin.html?page=cat_list`);
    assert.equal(await page.textContent('#readonlyErrors'), '');
    await page.fill('#virtualName', 'Kept');
    await Promise.all([page.waitForNavigation(), page.click('#submitAdd')]);
    assert.equal(await page.locator('li.categoryLi').count(), 1);
    await context.close();
    context = null;
    await stopHost(host.child);
    host = null;

    // Second run on a database that cannot be written.
    const db = path.join(root, 'data', 'public', 'db', 'pub_moorview.db');
    for (const suffix of ['-wal', '-shm']) fs.rmSync(db + suffix, { force: true });
    undo = makeUnwritable(db);
    host = await startHost(root, env);
    context = await browser.newContext();
    page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(host.tokenURL);
    const base2 = new URL(page.url()).origin;
    // The start page records a page view, which the database refuses.
    await page.goto(`${base2}/a.html`);
    await page.goto(`${base2}/admin.html?page=cat_list`);
    const box = page.locator('#readonlyErrors');
    assert.equal(await page.getAttribute('body', 'data-readonly'), '8');
    assert.ok(await box.isVisible(), await box.evaluate((b) => b.outerHTML + getComputedStyle(b).display));
    assert.match(await box.textContent(), /Attempt to write a readonly database/);
    // The album is still shown, and a new one is refused before it is sent.
    assert.equal(await page.locator('li.categoryLi').count(), 1);
    let posted = false;
    page.on('request', (r) => { if (r.method() === 'POST') posted = true; });
    await page.fill('#virtualName', 'Refused');
    await page.click('#submitAdd');
    // The click's submit event has been handled: a form sent would have been
    // asked for before a request the page sends after it.
    const marker = page.waitForRequest((r) => r.url().includes('after-the-submit'));
    await page.evaluate(() => fetch('./template/themes/default/theme.css?after-the-submit'));
    await marker;
    assert.equal(posted, false);
    assert.equal(page.url(), `${base2}/admin.html?page=cat_list`);
    // Every administration page carries the box.
    await page.goto(`${base2}/admin.html`);
    assert.ok(await page.locator('#readonlyErrors').isVisible());
    await h.screenshot(page, 'admin-readonly');
    assert.deepEqual(errors, []);
  } finally {
    if (context) await context.close();
    if (host) await stopHost(host.child);
    if (undo) undo();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('the configuration criteria are added, kept apart and removed', async (h) => {
  const { page } = await h.open('/admin.html?page=configuration&section=main');
  const selects = page.locator('#orderFilters select[name="order_by"]');
  assert.equal(await selects.count(), 2);
  assert.deepEqual(await selects.evaluateAll((list) => list.map((s) => s.value)),
                   ['date_creation DESC', 'file ASC']);
  // A value chosen in one criterion cannot be chosen in another.
  assert.equal(await selects.nth(1).locator('option[value="date_creation DESC"]').isDisabled(), true);
  await page.click('#addOrderFilter');
  assert.equal(await selects.count(), 3);
  assert.equal(await selects.nth(2).inputValue(), '');
  await selects.nth(2).selectOption('hit DESC');
  assert.equal(await selects.nth(0).locator('option[value="hit DESC"]').isDisabled(), true);
  await page.locator('#orderFilters .removeFilter').nth(0).click();
  assert.deepEqual(await selects.evaluateAll((list) => list.map((s) => s.value)), ['file ASC', 'hit DESC']);
  assert.equal(await selects.nth(0).locator('option[value="date_creation DESC"]').isDisabled(), false);
  // The size field keeps digits only.
  await page.fill('#maxFileSize', '');
  await page.type('#maxFileSize', '12');
  assert.equal(await page.inputValue('#maxFileSize'), '12');
});

test('an album\'s properties offer every other album as its parent, not its own sub-albums', async (h) => {
  const travel = h.album('travel');
  const { page } = await h.open(`/admin.html?page=album&category=${travel.id}&properties=1`);
  await page.waitForFunction(() => document.querySelectorAll('#albumParent option').length > 1);
  const values = await page.$$eval('#albumParent option', (options) => options.map((o) => o.value));
  const below = (id) => h.media.albums.filter((a) => a.parent === id)
    .flatMap((a) => [String(a.id), ...below(a.id)]);
  assert.ok(!values.includes(String(travel.id)));
  for (const id of below(travel.id)) assert.ok(!values.includes(id), `sub-album ${id} offered`);
  const others = h.media.albums.filter((a) => a.parent === 0 && a.id !== travel.id);
  for (const album of others) assert.ok(values.includes(String(album.id)), `album ${album.id} missing`);
  assert.equal(await page.inputValue('#albumParent'), '0');
  assert.equal(await page.inputValue('#albumName'), travel.name);
  // The deletion box opens and closes without deleting.
  await page.click('#deleteAlbum');
  await page.waitForSelector('#deletePopin', { state: 'visible' });
  await page.click('#deleteCancel');
  await page.waitForSelector('#deletePopin', { state: 'hidden' });
});

test('the manual order of an album\'s photos is dragged into place', async (h) => {
  const travel = h.album('travel');
  const count = h.imported().filter((i) => i.albums.includes(travel.id)).length;
  assert.ok(count >= 2);
  const { page } = await h.open(`/admin.html?page=album&category=${travel.id}`);
  // The thumbnails show with the manual order only.
  assert.ok(!(await page.isVisible('#rankThumbnails')));
  await page.check('#image_order_rank');
  await page.waitForSelector('#rankThumbnails', { state: 'visible' });
  assert.ok(!(await page.isVisible('#image_order_user_define_options')));
  await h.expectImagesLoaded(page, '#rankThumbnails img');
  const order = () => page.$$eval('#rankThumbnails input[type="hidden"]', (fields) => fields.map((f) => f.name));
  const before = await order();
  assert.equal(before.length, Math.min(count, 20));
  const items = page.locator('#rankThumbnails li.rank-item');
  await items.nth(0).dragTo(items.nth(1), { targetPosition: { x: 90, y: 50 } });
  const after = await order();
  assert.deepEqual(after, [before[1], before[0], ...before.slice(2)]);
  await page.check('#image_order_user_define');
  await page.waitForSelector('#image_order_user_define_options', { state: 'visible' });
  assert.ok(!(await page.isVisible('#rankThumbnails')));
});
