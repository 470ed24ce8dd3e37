// The local-file viewer in the browser, on a real folder of the shared test
// media under hostile names: the host started again with the folder opens
// the viewer on it (it signs in on the running host), the arrow keys page
// through the folder, the video plays, every item loads, the history lists
// the folder, "Visit Gallery" leads to the gallery, and the add-to dialog
// imports the file shown into an album it creates.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { test, assert, noteRepliesRead } = require('./lib/harness');
const { openOnRunningHost } = require('./lib/run_tree');

// In byte order, as the viewer lists them (the same names as the C++ tests'
// support/viewer_folder_fixture.cpp).
const kFiles = [
  ['"quoted" it\'s.jpg', 'jpeg_orientation_1'],
  ['100%?.jpeg', 'jpeg_orientation_3'],
  ['<img src=x onerror=alert(1)>.jpg', 'jpeg_orientation_8'],
  ['a b >c #d.png', 'png'],
  ['clip.mp4', 'clip_mp4'],
  ['song.mp3', 'song_mp3'],
  ['\u00c9t\u00e9 6.JPG', 'jpeg_orientation_6'],
  ['\u5317\u4eac.jpg', 'grey_jpeg'],
];
const kFolderName = 'My "Pics" #1 >x';

let folder = null;

// The folder, made once per run in the run's temporary folder (beside the
// run tree, removed with it).
function viewerFolder(h) {
  if (folder) return folder;
  const parent = fs.mkdtempSync(path.join(path.dirname(h.suite.root), 'viewer-'));
  folder = path.join(parent, kFolderName);
  fs.mkdirSync(folder);
  for (const [name, key] of kFiles) fs.copyFileSync(h.item(key).source, path.join(folder, name));
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not media');
  fs.mkdirSync(path.join(folder, 'folder.jpg'));
  return folder;
}

// Starts bin/moorview again with `target` on the suite's running host.
function startAgain(h, target) {
  return openOnRunningHost(h.suite.root, h.suite.hostEnv, new URL(h.baseURL).port, target);
}

// Opens the viewer on the folder. The page lists the folder as served,
// then asks for it once more and lists it anew at the file chosen, which
// undoes keys pressed before; so that asking is held back until the first
// listing is known, and the page is handed over once the second replaced it.
async function openFolder(h) {
  const dir = viewerFolder(h);
  const address = await startAgain(h, dir);
  await h.signIn();
  const page = await h.newPage();
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const isFolderRequest = (url) => url.pathname === '/viewer.html' && url.searchParams.has('his');
  await page.route(isFolderRequest, async (route) => {
    await held;
    await route.continue();
  }, { times: 1 });
  await page.goto(address, { waitUntil: 'load' });
  const served = await page.$('#galley > *');
  assert.ok(served, 'the viewer lists nothing');
  release();
  await page.waitForFunction((first) => !first.isConnected && document.getElementById('shown'), served);
  return { page, dir };
}

function caption(page) {
  return page.$eval('#caption', (c) => c.textContent);
}

// Presses `key` and waits until the caption names the file `name`.
async function pressFor(page, key, name) {
  await page.keyboard.press(key);
  await page.waitForFunction((n) => document.getElementById('caption').textContent.startsWith(n), name);
}

// From the first file, ArrowRight until the caption names the file `name`.
async function stepTo(page, name) {
  const at = kFiles.findIndex(([n]) => n === name);
  assert.ok(at >= 0, name);
  for (let i = 1; i <= at; i += 1) await pressFor(page, 'ArrowRight', kFiles[i][0]);
}

async function shownLoaded(page) {
  await page.waitForFunction(() => {
    const shown = document.getElementById('shown');
    return shown && shown.tagName === 'IMG' && shown.complete && shown.naturalWidth > 0;
  });
}

test('moorview <folder> opens the viewer; the arrow keys page through it', async (h) => {
  const { page } = await openFolder(h);
  const url = new URL(page.url());
  assert.equal(url.pathname, '/viewer.html');
  assert.equal(url.searchParams.get('moorview_token'), null);
  // The folder opens at its first file by name; every file is an item.
  assert.equal(await page.$$eval('#galley li', (li) => li.length), kFiles.length);
  assert.deepEqual(await page.$$eval('#galley li img', (imgs) => imgs.map((i) => i.alt)),
    kFiles.map(([name]) => name));
  assert.match(await caption(page), new RegExp(`^"quoted" it's.jpg`));
  await shownLoaded(page);
  for (let i = 1; i < kFiles.length; i += 1) {
    const name = kFiles[i][0];
    await pressFor(page, 'ArrowRight', name);
    const tag = await page.$eval('#shown', (s) => s.tagName);
    if (name.endsWith('.mp4') || name.endsWith('.mp3')) {
      assert.equal(tag, 'VIDEO', name);
    } else {
      assert.equal(tag, 'IMG', name);
      await shownLoaded(page);
    }
  }
  // Past the end comes the start again; left goes back.
  await pressFor(page, 'ArrowRight', kFiles[0][0]);
  await pressFor(page, 'ArrowLeft', kFiles[kFiles.length - 1][0]);
  // No name became markup.
  assert.equal(await page.$$eval('img[src="x"]', (i) => i.length), 0);
  await h.screenshot(page, 'viewer');
  // Every picture the folder lists loads, whatever its name holds.
  const urls = await page.$$eval('#galley li img', (imgs) =>
    imgs.filter((i) => Number(i.dataset.width) === 0).map((i) => i.dataset.originalUrl));
  assert.equal(urls.length, kFiles.length - 2);
  const states = await h.loadImages(page, urls);
  assert.deepEqual(states.filter((s) => s.naturalWidth === 0), []);
});

test('the video plays and the wheel zooms a picture', async (h) => {
  const { page } = await openFolder(h);
  await stepTo(page, 'clip.mp4');
  await page.waitForFunction(() => {
    const v = document.getElementById('shown');
    return v && v.tagName === 'VIDEO' && v.readyState >= 2;
  });
  await page.$eval('#shown', (v) => { v.muted = true; return v.play(); });
  await page.waitForFunction(() => document.getElementById('shown').currentTime > 0.2);
  const size = await page.$eval('#shown', (v) => [v.videoWidth, v.videoHeight]);
  assert.deepEqual(size, [h.item('clip_mp4').shown_width, h.item('clip_mp4').shown_height]);

  await pressFor(page, 'Home', kFiles[0][0]);
  await shownLoaded(page);
  const box = await page.$eval('#stage', (s) => { const r = s.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
  await page.mouse.move(box[0], box[1]);
  await page.mouse.wheel(0, -300);
  await page.waitForFunction(() => document.getElementById('shown').style.transform.startsWith('scale(1.'));
});

test('the history lists the folder and reopens it; clearing empties it', async (h) => {
  const { page, dir } = await openFolder(h);
  // The page asked for the folder: the visit of the first file is listed,
  // with the folder's arrow.
  await page.waitForSelector(`#selectable a.his-file[title="${kFiles[0][0].replace(/"/g, '\\"')}"]`);
  assert.equal(await page.$eval('#selectable a.f1', (a) => a.title), dir);
  assert.equal(await page.$eval('#clean', (c) => getComputedStyle(c).display !== 'none'), true);
  // A file of the folder from the history opens at its place.
  await pressFor(page, 'End', kFiles[kFiles.length - 1][0]);
  await page.click('#selectable a.f1');
  await page.waitForFunction(() => document.getElementById('caption').textContent.includes('(1 /'));
  // Clearing.
  await page.click('#clean_link');
  await page.waitForFunction(() => document.querySelectorAll('#selectable a.his-file').length === 0);
  assert.equal(await page.$eval('#clean', (c) => getComputedStyle(c).display), 'none');
  await page.reload({ waitUntil: 'load' });
  // Reloading asks for the folder again, which is a new visit.
  await page.waitForSelector('#selectable a.his-file');
  assert.equal(await page.$$eval('#selectable a.his-file', (a) => a.length), 1);
});

test('a picture downloads as itself', async (h) => {
  const { page, dir } = await openFolder(h);
  await stepTo(page, 'a b >c #d.png');
  const saved = await h.download(page, () => page.click('#download'));
  // The browser itself turns ">" of a download's name into "_".
  assert.match(saved.suggestedFilename, /^a b [>_]c #d\.png$/);
  assert.deepEqual(fs.readFileSync(saved.path), fs.readFileSync(path.join(dir, 'a b >c #d.png')));
});

test('"Visit Gallery" leads to the gallery on the host\'s port', async (h) => {
  const { page } = await openFolder(h);
  const href = await page.$eval('#visit_gallery', (a) => a.href);
  assert.equal(href, `${h.baseURL}/a.html?fromviewer=pub`);
  const [response] = await Promise.all([page.waitForNavigation(), page.click('#visit_gallery')]);
  assert.equal(response.status(), 200);
  assert.equal(new URL(page.url()).host, new URL(h.baseURL).host);
  await page.waitForSelector('#theIndex');
});

test('a back link to the other gallery takes the road between the galleries', async (h) => {
  const dir = viewerFolder(h);
  const file = encodeURIComponent(path.join(dir, kFiles[0][0])).replace(/%2F/g, '/');
  const back = 'http://private.localhost:47800/index.html?from=viewer';
  const { page } = await h.open(`/viewer.html?${back}&path=${file}`);
  const href = await page.$eval('#visit_gallery', (a) => a.getAttribute('href'));
  assert.ok(href.startsWith('./switch_gallery?next='), href);
  await Promise.all([
    page.waitForURL((u) => u.host === new URL(h.privateURL).host),
    page.click('#visit_gallery'),
  ]);
  // Nobody is logged in to the private gallery: it asks who comes.
  await page.waitForSelector('input[type="password"]');
  // Back to the public gallery for the tests that follow.
  const { page: publicPage } = await h.open('/index.html');
  await publicPage.waitForSelector('#theIndex');
});

test('the add-to dialog imports the picture shown into a new album', async (h) => {
  const { page } = await openFolder(h);
  const name = '\u00c9t\u00e9 6.JPG';
  await stepTo(page, name);
  await page.click('#addto a.preview-box');
  const frame = page.frameLocator('#addto_frame');
  await frame.locator('.picname').waitFor();
  assert.equal(await frame.locator('.picname').textContent(), name);
  // The preview is turned upright as the picture's EXIF says.
  assert.match(await frame.locator('img.addto-preview').getAttribute('style'), /rotate\(90deg\)/);
  const album = `Viewer imports ${Date.now()}`;
  // The dialog fills its album chooser as it opens; an album made before
  // that list came would be dropped from the chooser by it.
  await frame.locator('#category option').first().waitFor({ state: 'attached' });
  page.once('dialog', (dialog) => dialog.accept(album));
  await frame.locator('#new_album').click();
  await frame.locator('#category option', { hasText: album }).waitFor({ state: 'attached' });
  assert.equal(await frame.locator('#category option:checked').textContent(), album);
  await frame.locator('#addto_submit').click();
  await frame.locator('#infos0:not([hidden])').waitFor();
  const id = await frame.locator('#category').inputValue();
  // The album lists the picture (by its name without the extension).
  const { page: listing } = await h.open(`/index.html?category=${id}`);
  const titles = await listing.$$eval('.wrapper .item img.thumbimg', (imgs) => imgs.map((i) => i.alt));
  assert.equal(titles.length, 1);
  assert.match(titles[0], /\u00c9t\u00e9 6/);
  // Its thumbnail loads although the stored folder's name holds "#".
  await h.expectImagesLoaded(listing, '.wrapper .item img.thumbimg');
  // Once more: the gallery has it already.
  await frame.locator('#addto_submit').click();
  await frame.locator('#errors0:not([hidden])').waitFor();
  assert.match(await frame.locator('#errors0').textContent(), /Duplicate file error\./);
});

test('the add-to dialog keeps a new album when its first album list comes in late', async (h) => {
  const { page } = await openFolder(h);
  await noteRepliesRead(page);
  const list = /method=categories\.getAdminList/;
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let first = true;
  await page.route(list, async (route) => {
    if (first) {
      first = false;
      await held;
    }
    await route.continue();
  });
  await stepTo(page, '\u00c9t\u00e9 6.JPG');
  await page.click('#addto a.preview-box');
  const frame = page.frameLocator('#addto_frame');
  await frame.locator('.picname').waitFor();
  const album = `Viewer late list ${Date.now()}`;
  page.once('dialog', (dialog) => dialog.accept(album));
  await frame.locator('#new_album').click();
  await frame.locator('#category option', { hasText: album }).waitFor({ state: 'attached' });
  release();
  const dialog = await (await page.$('#addto_frame')).contentFrame();
  await dialog.waitForFunction((source) =>
    window.repliesRead.filter((u) => new RegExp(source).test(u)).length === 2, list.source);
  assert.equal(await frame.locator('#category option:checked').textContent(), album);
});

test('a file chosen on the page is shown from the page itself', async (h) => {
  const { page } = await h.open('/viewer.html');
  // No folder yet: nothing to show.
  assert.equal(await page.$$eval('#galley li', (li) => li.length), 0);
  assert.equal(await page.$eval('#empty', (e) => e.hidden), false);
  const png = path.join(viewerFolder(h), 'a b >c #d.png');
  await page.setInputFiles('#files', png);
  await page.waitForFunction(() => document.getElementById('caption').textContent.startsWith('a b >c #d.png'));
  await shownLoaded(page);
  assert.match(await page.$eval('#shown', (s) => s.src), /^blob:/);
});
