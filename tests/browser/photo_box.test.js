// The photo box of the administration: the Edit link of a thumbnail on the
// batch manager, the album page and the add-photos page opens the photo's
// properties and cover editor over the page, and closing it (after a save
// too) leaves the page where it was.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, assert } = require('./lib/harness');

// Clicks `link` and waits for the box to show the page `kind` ("photo" or
// "coi") of its photo. Returns the box's frame.
async function openBox(page, link, kind) {
  const before = page.url();
  await link.click();
  const overlay = page.locator('#photoBoxOverlay');
  await overlay.waitFor();
  const frame = await waitForBoxPage(page, kind);
  assert.equal(page.url(), before, 'the page itself stays');
  return frame;
}

async function waitForBoxPage(page, kind) {
  const handle = await page.waitForSelector('#photoBoxFrame');
  const frame = await handle.contentFrame();
  await page.waitForFunction((k) => {
    const f = document.getElementById('photoBoxFrame');
    return f && f.contentWindow && f.contentWindow.location.href.includes(`page=${k}`) &&
           f.contentDocument.readyState === 'complete';
  }, kind);
  return frame;
}

async function expectClosedOn(page, url) {
  await page.locator('#photoBoxOverlay').waitFor({ state: 'detached' });
  assert.equal(page.url(), url);
}

test('the batch manager opens both boxes over its page and closes back to it after a save', async (h) => {
  const { page } = await h.open('/admin.html?page=batch_manager&from=1&mode=global');
  const url = page.url();
  const link = page.locator('#galley a.edit-link').first();
  const photo = await link.evaluate((a) => new URL(a.href).searchParams.get('photo'));
  let frame = await openBox(page, link, 'photo');
  assert.ok(await frame.isVisible('#photoForm'));
  assert.ok(await page.isVisible('#galley'), 'the page shows under the box');
  await h.screenshot(page, 'batch-box');

  // Saved as it stands: the answer shows in the box, which stays.
  await frame.click('#photoForm [type="submit"]');
  await frame.waitForFunction(() => /saved/.test(document.getElementById('photoAnswer').className));
  assert.equal(page.url(), url);

  // The Edit tab opens the cover editor in the same box.
  await frame.click(`a[href*="page=coi"][href*="photo=${photo}"]`);
  frame = await waitForBoxPage(page, 'coi');
  await frame.waitForSelector('#coverEditor');
  assert.equal(page.url(), url);
  await page.keyboard.press('Escape');
  await expectClosedOn(page, url);
  assert.ok(await page.isVisible('#galley'));

  // A click beside the box closes it too.
  await openBox(page, link, 'photo');
  await page.mouse.click(3, 3);
  await expectClosedOn(page, url);
});

test('the album page opens the box of its representative photo over the page', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/admin.html?page=album&category=${family.id}&properties=1`);
  const url = page.url();
  const link = page.locator('#albumThumbnail a.photo-edit');
  await openBox(page, link, 'photo');
  await page.click('#photoBoxClose');
  await expectClosedOn(page, url);
  assert.ok(await page.isVisible('#albumThumbnail'));
});

test('an uploaded file opens its box from the add-photos page', async (h) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'photo-box-'));
  const file = path.join(base, 'box upload.jpg');
  fs.copyFileSync(h.item('jpeg_orientation_3').source, file);
  const { page } = await h.open('/admin.html?page=photos_add');
  const added = await page.evaluate(async () => {
    const r = await fetch('./ws.php?format=json', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'method=categories.add&name=Photo%20box%20test&parent=0',
    });
    return r.json();
  });
  const album = String(added.result.id);
  await page.goto(h.url(`/admin.html?page=photos_add&album=${album}`));
  await page.waitForFunction((id) => document.getElementById('albumSelect').value === id, album);
  await page.setInputFiles('#fileInput', [file]);
  await page.click('#startUpload');
  await page.waitForFunction(() => document.body.dataset.uploadDone === '1', null, { timeout: 30000 });
  const url = page.url();
  const link = page.locator('#uploadList li.done a.uploaded-edit');
  await h.expectImagesLoaded(page, '#uploadList img');
  const frame = await openBox(page, link, 'photo');
  assert.match(await frame.textContent('body'), /box upload/);
  await page.click('#photoBoxClose');
  await expectClosedOn(page, url);

  // Clean up: the photo and its album.
  const photo = await link.evaluate((a) => new URL(a.href).searchParams.get('photo'));
  const answer = await page.evaluate(async ({ photo, album }) => {
    const deleted = await fetch(`./ws.php?method=delete.images&id=${photo}`).then((r) => r.text());
    await fetch('./ws.php?method=batch.delete', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `category_id=${album}&photo_deletion_mode=delete_orphans`,
    });
    return deleted.trim();
  }, { photo, album });
  assert.equal(answer, 'ok');
  fs.rmSync(base, { recursive: true, force: true });
});
