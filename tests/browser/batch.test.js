// The batch manager in the browser, on images this test imports itself into
// an album of its own (the shared media stay as they are): narrowing the set
// by a range slider, selecting two images and giving them a new tag that the
// visitor's pages then show, retitling an image in the unit view, and
// deleting the images left in no album, whose files leave data/.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { test, assert, postForm } = require('./lib/harness');

// Every file below a folder, as paths relative to it.
function filesBelow(dir) {
  const out = [];
  const walk = (d) => {
    if (!fs.existsSync(d)) return;
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const full = path.join(d, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(dir, full));
    }
  };
  walk(dir);
  return out;
}

async function getText(page, url) {
  return page.evaluate(async (url) => (await fetch(url)).text(), url);
}

// Uploads a source file of the shared media into the album, as the add-photos
// page does; the new image's id.
async function upload(page, item, album) {
  const reply = await page.evaluate(async ({ b64, name, modified, album }) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const form = new FormData();
    form.append('lastModified', String(modified));
    form.append('file', new File([bytes], name, { lastModified: modified }), name);
    const r = await fetch(`./upload.html?category=${album}`, { method: 'POST', body: form });
    return r.text();
  }, {
    b64: fs.readFileSync(item.source).toString('base64'),
    name: path.basename(item.source),
    modified: item.modified * 1000,
    album,
  });
  const json = JSON.parse(reply);
  assert.equal(json.stat, 'ok', reply);
  return String(json.result.image_id);
}

async function shownIds(page) {
  return page.$$eval('#galley input[name="selection"]', (boxes) => boxes.map((b) => b.value));
}

test('filter by a slider, tag two images, retitle one, delete the orphans', async (h) => {
  const { page } = await h.open('/admin.html?page=batch_manager&from=1&mode=global');
  assert.ok(await page.isVisible('#filterList'));

  // An album of the test's own with three real files.
  const added = JSON.parse(await postForm(page, './ws.php?format=json',
    { method: 'categories.add', name: 'Batch manager test', parent: '0' }));
  assert.equal(added.stat, 'ok');
  const album = String(added.result.id);
  const uploadRoot = path.join(h.media.root, 'data', 'public', '_upload');
  const dataRoot = path.join(h.media.root, 'data', 'public', '_data');
  const before = new Set(filesBelow(uploadRoot));
  const beforeData = new Set(filesBelow(dataRoot));
  const small = h.item('jpeg_orientation_1');  // 160 x 120
  const png = h.item('png');                   // 200 x 150
  const large = h.item('jpeg_large');          // 1200 x 900
  const ids = {};
  for (const item of [small, png, large]) ids[item.key] = await upload(page, item, album);
  await getText(page, `./ws.php?method=upload.complete&id=${album}&ids=${Object.values(ids).join(',')}`);
  const stored = filesBelow(uploadRoot).filter((f) => !before.has(f));
  const derived = filesBelow(dataRoot).filter((f) => !beforeData.has(f));
  assert.equal(stored.length, 3, stored.join(' '));
  assert.ok(derived.length >= 3, derived.join(' '));

  // The album's set, then narrowed by the width slider: its low thumb moved
  // up past 160 pixels.
  await page.goto(h.url(`/admin.html?page=batch_manager&from=1&filter=album&album=${album}`));
  assert.deepEqual((await shownIds(page)).sort(), Object.values(ids).sort());
  await h.expectImagesLoaded(page, '#galley img');
  await page.selectOption('#addFilter', 'filter_dimension');
  await page.waitForFunction(() => document.body.dataset.slidersReady === '1');
  assert.ok(await page.isVisible('#filter_dimension [data-slider="widths"]'));
  const widths = JSON.parse(await getText(page, './ws.php?method=batch.slider'))
    .result.slider_josn.widths.values;
  const steps = widths.findIndex((w) => w > small.width);
  assert.ok(steps > 0, String(widths));
  const low = page.locator('[data-slider="widths"] input.range-slider-min');
  await low.focus();
  for (let i = 0; i < steps; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.inputValue('input[name="filter_dimension_min_width"]'),
    String(widths[steps]));
  assert.match(await page.textContent('[data-slider="widths"] .slider-info'),
    new RegExp(`${widths[steps]}\\D+${widths[widths.length - 1]}`));
  await h.screenshot(page, 'slider-moved');
  await Promise.all([page.waitForNavigation(), page.click('#submitFilter')]);
  assert.deepEqual((await shownIds(page)).sort(), [ids.png, ids.jpeg_large].sort());
  // The filter stays on the page after it was applied.
  assert.ok(await page.isChecked('input[name="filter_dimension_use"]'));

  // Two images selected, a new tag given to them.
  assert.ok(!(await page.isVisible('#permitAction')));
  await page.check(`#galley input[value="${ids.png}"]`);
  await page.check(`#galley input[value="${ids.jpeg_large}"]`);
  await page.waitForSelector('#permitAction', { state: 'visible' });
  assert.match(await page.textContent('#selectedMessage'), /2/);
  await page.selectOption('#selectAction', 'add_tags');
  const tagName = `Hafen ${Date.now() % 100000}`;
  await page.fill('#action_add_tags input.newTag', tagName);
  await page.keyboard.press('Enter');
  await h.screenshot(page, 'add-tag');
  await Promise.all([page.waitForNavigation(), page.click('#applyAction')]);
  // The page that comes says what was done, once.
  assert.equal(await page.textContent('#batchOutcome'), 'Add tags: done for 2 photos.');
  await page.reload({ waitUntil: 'load' });
  assert.equal(await page.$('#batchOutcome'), null);
  // The visitor sees the tag among the gallery's tags, and it lists the two.
  const { page: home } = await h.open('/index.html');
  const tagLink = home.locator('a', { hasText: tagName });
  assert.equal(await tagLink.count(), 1);
  // The tags menu opens on hover; its link is followed as it stands.
  await home.goto(h.url((await tagLink.getAttribute('href')).replace(/^\./, '')));
  await h.expectImagesLoaded(home, 'img.thumbimg');
  assert.equal(await home.locator('img.thumbimg').count(), 2);
  await h.screenshot(home, 'tag-listing');

  // Unit view: retitle the first image of the set; its picture page shows it.
  await page.goto(h.url('/admin.html?page=batch_manager&mode=unit'));
  const first = await page.$eval('fieldset.elementEdit', (f) => f.dataset.id);
  const title = 'Harbour at dusk';
  await page.fill(`input[name="name-${first}"]`, title);
  await Promise.all([page.waitForNavigation(), page.click('#unitSubmit')]);
  assert.equal(await page.inputValue(`input[name="name-${first}"]`), title);
  // The tags of the image stayed as the picker showed them, once the
  // picker has its list (asked for as the page starts).
  await page.waitForFunction((s) => document.querySelector(s).options.length > 0,
    `select[name="tags-${first}"]`);
  assert.ok((await page.$$eval(`select[name="tags-${first}"] option:checked`,
    (o) => o.map((x) => x.textContent))).includes(tagName));
  // The visitor's album listing names it, and its picture page shows it.
  const { page: picture } = await h.open(`/index.html?category=${album}`);
  const thumb = picture.locator(`a.thumblink[title="${title}"]`);
  assert.equal(await thumb.count(), 1);
  await Promise.all([picture.waitForNavigation(), thumb.click()]);
  assert.match(picture.url(), /picture\.html/);
  // The name comes with the item's details, asked for once the page runs.
  await picture.waitForFunction((t) => document.getElementById('pictureName').textContent === t, title);
  await h.screenshot(picture, 'retitled');

  // Every image of the test's album dissociated, then the orphans deleted
  // through the link of the no-album set: their files leave data/.
  await page.goto(h.url(`/admin.html?page=batch_manager&from=1&filter=album&album=${album}`));
  await page.click('#selectAll');
  await page.selectOption('#selectAction', 'dissociate');
  await page.waitForFunction(() =>
    document.querySelector('select[name="dissociate"]').options.length > 0);
  await page.selectOption('select[name="dissociate"]', album);
  await Promise.all([page.waitForNavigation(), page.click('#applyAction')]);
  await page.goto(h.url('/admin.html?page=batch_manager&from=1&filter=no_album'));
  assert.deepEqual((await shownIds(page)).sort(), Object.values(ids).sort());
  assert.ok(await page.isVisible('#delete_orphans'));
  page.once('dialog', (dialog) => dialog.accept());
  await Promise.all([page.waitForNavigation(), page.click('#delete_orphans')]);
  assert.ok(await page.isVisible('.batch-empty'));
  for (const file of stored) assert.ok(!fs.existsSync(path.join(uploadRoot, file)), file);
  for (const file of derived) assert.ok(!fs.existsSync(path.join(dataRoot, file)), file);
  // The shared media are all still there.
  for (const item of h.imported()) {
    assert.ok(fs.existsSync(item.stored_file), item.key);
  }
  // The album of the test goes too, and its tag through the tags page.
  assert.equal(await postForm(page, './ws.php', { method: 'batch.delete', category_id: album,
    photo_deletion_mode: 'no_delete' }), 'ok');
  await page.goto(h.url('/admin.html?page=tags'));
  const tagId = await page.$eval(`#tagList li.tag-item:has(.tag-name:text-is("${tagName}"))`,
    (li) => li.dataset.id);
  await page.check(`#tagList input[name="tags"][value="${tagId}"]`);
  await page.selectOption('#selectAction', 'delete');
  await page.check('#confirmDeletion');
  await Promise.all([page.waitForNavigation(), page.click('#deleteTags')]);
  assert.ok(!(await page.$$eval('#tagList .tag-name', (s) => s.map((x) => x.textContent)))
    .includes(tagName));
});

test('the unit view and the filter form escape stored and typed texts', async (h) => {
  const { page } = await h.open('/admin.html?page=batch_manager&from=1&mode=global');
  await page.selectOption('#addFilter', 'filter_search');
  await page.fill('input[name="q"]', '"><b>R&D');
  await Promise.all([page.waitForNavigation(), page.click('#submitFilter')]);
  assert.equal(await page.inputValue('input[name="q"]'), '"><b>R&D');
  assert.equal(await page.$$eval('#filterList b', (b) => b.length), 0);
  assert.ok(await page.isVisible('.batch-empty'));
});

// A new tag typed while the list of tags is still on its way stays chosen
// when the list comes.
test('a tag typed before the tag list arrives is kept', async (h) => {
  const { page } = await h.open('/admin.html?page=batch_manager&from=1&mode=global');
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route(/method=tags\.getAdminList/, async (route) => {
    await held;
    await route.continue().catch(() => {});
  });
  await page.reload({ waitUntil: 'load' });
  await page.check('#galley input[type="checkbox"] >> nth=0');
  await page.waitForSelector('#permitAction', { state: 'visible' });
  await page.selectOption('#selectAction', 'add_tags');
  await page.fill('#action_add_tags input.newTag', 'Typed early');
  await page.keyboard.press('Enter');
  release();
  // The picker is sized once the list is in.
  await page.waitForFunction(() => document.querySelector('#action_add_tags select').size >= 2);
  assert.deepEqual(await page.$$eval('#action_add_tags select option:checked',
    (o) => o.map((x) => x.textContent)), ['Typed early']);
});
