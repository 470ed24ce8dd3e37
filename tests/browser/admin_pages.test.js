// The administration pages in the browser: the dashboard, the folder
// browser and the folder import with its progress, and the upload of files
// through the add-photos page. The tests work only on albums they make.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, assert } = require('./lib/harness');

// A folder whose name holds a comma, quotes, blanks and non-ASCII letters,
// with a JPEG, a PNG and an MP4 (one of them named with quotes, blanks and
// non-ASCII letters), a text file and a sub-folder with a photo of its own.
const kFolderName = 'Trip, "été" 2024 O\'Neil';
// The album made from it is named after it, without the characters that
// names may not hold.
const kAlbumName = 'Trip, été 2024 ONeil';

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

test('a folder chosen in the folder browser is imported with its progress', async (h) => {
  const { base, folder } = makeImportFolder(h);
  const { page } = await h.open('/admin.html?page=folder');
  // Browse: type the parent folder, then open the folder by its name.
  await page.fill('#browserPath', base);
  await page.click('#browserGo');
  await page.waitForFunction((b) => document.getElementById('browserCurrent').textContent === b, base);
  await page.click(`#browserFolders a[data-name="${kFolderName.replace(/"/g, '\\"')}"]`);
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f, folder);
  // One level: the sub-folder is offered, the files are not.
  assert.deepEqual(await page.$$eval('#browserFolders a', (links) => links.map((a) => a.textContent)),
                   ['inner']);
  assert.match(await page.textContent('#browserInfo'), /^3 /);

  await page.click('#addFolder');
  const row = page.locator('tr.folder-row').filter({ has: page.locator('span.preview', { hasText: kFolderName }) });
  await row.waitFor();
  assert.equal(await row.locator('span.state').getAttribute('catid'), '0');
  assert.equal(await row.locator('span.pending').textContent(), '3 files');
  assert.equal(await row.locator('progress').getAttribute('dir0'), folder);

  // The progress is shown while the files go in, one by one.
  const progress = [];
  await page.exposeFunction('reportProgress', (value) => progress.push(value));
  await page.evaluate(() => {
    const bar = Array.from(document.querySelectorAll('progress')).pop();
    new MutationObserver(() => window.reportProgress(bar.value))
      .observe(bar, { attributes: true, attributeFilter: ['value', 'max'] });
    setInterval(() => window.reportProgress(bar.value), 5);
  });
  await page.click('#startImport');
  await page.waitForFunction(() => document.body.dataset.importDone === '1', null, { timeout: 60000 });
  assert.equal(await page.textContent('#importErrors'), '');
  assert.equal(await row.locator('progress').evaluate((bar) => bar.value / bar.max), 1);
  assert.equal(await row.locator('span.state').getAttribute('state'), 'ok');
  assert.ok(progress.some((v) => v > 0 && v < 3), `progress seen: ${[...new Set(progress)]}`);
  const albumId = await row.locator('span.state').getAttribute('catid');
  assert.match(albumId, /^\d+$/);
  assert.equal(await page.textContent('#importSummary'), `Album "${kAlbumName}" now contains 3 photos`);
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
  await page.waitForFunction(() => document.body.dataset.uploadDone === '1', null, { timeout: 30000 });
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
  await page.waitForFunction(() => document.body.dataset.uploadDone === '2', null, { timeout: 30000 });
  assert.equal(await page.locator('#uploadList li.failed').count(), 1);
  assert.match(await page.textContent('#uploadErrors'), /harbour dawn/);
  const { page: index } = await h.open(`/index.html?category=${albumId}`);
  assert.equal((await index.$$('.wrapper .item img.thumbimg')).length, 2);
  await h.expectImagesLoaded(index, 'img.thumbimg');
  await h.screenshot(page, 'admin-upload');
  fs.rmSync(base, { recursive: true, force: true });
});
