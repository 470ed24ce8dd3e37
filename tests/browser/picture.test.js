// The picture page in the browser on the shared test media: opened from a
// thumbnail, walked with the arrow keys, the slideshow, the video player,
// favorites and the download of the shown image.
'use strict';

const fs = require('node:fs');
const { test, assert } = require('./lib/harness');
const { kActionTimeoutMs, blockBeyondLoopback } = require('./lib/run_tree');

// The items of an album in the order its listing shows them.
async function listedIds(page) {
  return page.$$eval('.wrapper .item a.thumblink', (links) =>
    links.map((a) => new URL(a.href).searchParams.get('id')));
}

function position(page) {
  return page.textContent('#photoPosition');
}

// The id of the item the viewer shows, once its details have arrived.
async function shownName(page) {
  await page.waitForFunction(() => document.getElementById('pictureName').textContent !== '');
  return page.textContent('#pictureName');
}

async function waitForName(page, name) {
  await page.waitForFunction((n) => document.getElementById('pictureName').textContent === n, name);
}

test('a thumbnail opens the picture page, and the arrow keys walk the listing', async (h) => {
  const family = h.album('family');
  const { page: index } = await h.open(`/index.html?category=${family.id}`);
  const ids = await listedIds(index);
  assert.ok(ids.length >= 3, `family lists ${ids.length} items`);
  const byId = (id) => h.media.items.find((i) => String(i.id) === id);
  const names = ids.map((id) => byId(id).name);

  await Promise.all([index.waitForNavigation(),
                     index.click(`.wrapper .item a.thumblink[href*="id=${ids[0]}"]`)]);
  assert.match(index.url(), /\/picture\.html\?/);
  const page = index;
  assert.equal(await position(page), `1 / ${ids.length}`);
  assert.equal(await shownName(page), names[0]);
  await h.expectImagesLoaded(page, '#theMainImage');
  // At the first item only the next arrow shows.
  assert.ok(!(await page.isVisible('a.previous')));
  assert.ok(await page.isVisible('a.next'));
  // The album and the date are in the details.
  assert.ok((await page.textContent('#pictureDetail')).includes(family.name));
  await h.screenshot(page, 'first');

  for (let i = 1; i < ids.length; ++i) {
    await page.keyboard.press('ArrowRight');
    await waitForName(page, names[i]);
    assert.equal(await position(page), `${i + 1} / ${ids.length}`);
    await h.expectImagesLoaded(page, '#theMainImage');
  }
  // The last item: no next arrow, and one more key changes nothing.
  assert.ok(!(await page.isVisible('a.next')));
  assert.ok(await page.isVisible('a.previous'));
  // One more key changes nothing: the next key back then shows the one
  // before the last (had it moved on, that would be the last again).
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await waitForName(page, names[ids.length - 2]);
  assert.equal(await position(page), `${ids.length - 1} / ${ids.length}`);
  // The arrow links walk as the keys do.
  await page.click('a.previous');
  await waitForName(page, names[ids.length - 3]);
  await page.click('a.next');
  await waitForName(page, names[ids.length - 2]);
  await h.screenshot(page, 'walked');
});

// The picture page shows the photo its address names, whatever listing
// another tab showed last, and again after a reload.
test('a picture address shows its own photo after another tab showed another album', async (h) => {
  const family = h.album('family');
  const sea = h.album('sea');
  const byId = (id) => h.media.items.find((i) => String(i.id) === id);
  const { page: first } = await h.open(`/index.html?category=${family.id}`);
  const familyIds = await listedIds(first);
  const { page: second } = await h.open(`/index.html?category=${sea.id}`);
  const seaIds = await listedIds(second);
  assert.ok(!seaIds.includes(familyIds[1]));

  await Promise.all([first.waitForNavigation(),
                     first.click(`.wrapper .item a.thumblink[href*="id=${familyIds[1]}"]`)]);
  assert.equal(await shownName(first), byId(familyIds[1]).name);
  assert.equal(await position(first), `2 / ${familyIds.length}`);
  assert.ok((await first.textContent('#pictureDetail')).includes(family.name));
  // The actions of the page act on the photo shown.
  assert.equal(await first.evaluate(async () =>
    (await fetch('./picture.html?act=get_id&idx=1')).text()), familyIds[1]);

  // The other tab shows its album again; the picture page, reloaded, still
  // shows its own photo.
  await second.reload({ waitUntil: 'load' });
  await first.reload({ waitUntil: 'load' });
  assert.equal(await shownName(first), byId(familyIds[1]).name);
  assert.equal(await position(first), `2 / ${familyIds.length}`);
  // And the other tab's photo through its own address.
  await second.goto(h.url(`/picture.html?category=${sea.id}&id=${seaIds[0]}`), { waitUntil: 'load' });
  assert.equal(await shownName(second), byId(seaIds[0]).name);
  assert.equal(await position(second), `1 / ${seaIds.length}`);
});

// Two tabs with two advanced searches: a photo opened from the first tab's
// result shows that result (not the other one, which holds the photo too),
// its position and count, and walks it in its order; favorites and the download act on the photo shown, though the other
// tab searched again in between.
test('a photo of one tab\'s search shows that search after another tab searched', async (h) => {
  const byId = (id) => h.media.items.find((i) => String(i.id) === id);
  async function search(words) {
    const { page } = await h.open('/index.html?search=1');
    await page.waitForSelector('#searchForm[data-sliders-ready="1"]');
    await page.fill('#search_allwords', words);
    await Promise.all([page.waitForNavigation(), page.click('#searchSubmit')]);
    assert.match(page.url(), /search=q/);
    return page;
  }
  const first = await search('IMG');
  const ids = await listedIds(first);
  assert.ok(ids.length >= 4, `the first search lists ${ids.length} items`);
  // The other search finds the photo that will be opened, and only that one.
  const second = await search(byId(ids[1]).name);
  assert.deepEqual(await listedIds(second), [ids[1]]);

  await Promise.all([first.waitForNavigation(),
                     first.click(`.wrapper .item a.thumblink[href*="id=${ids[1]}"]`)]);
  const page = first;
  assert.equal(await shownName(page), byId(ids[1]).name);
  assert.equal(await position(page), `2 / ${ids.length}`);
  await page.keyboard.press('ArrowRight');
  await waitForName(page, byId(ids[2]).name);
  assert.equal(await position(page), `3 / ${ids.length}`);

  // The other tab shows its search again; this page's buttons still act on
  // the photo it shows.
  await second.reload({ waitUntil: 'load' });
  await page.keyboard.press('ArrowRight');
  const shown = byId(ids[3]);
  await waitForName(page, shown.name);
  await page.waitForSelector('#cmdfavorite a[data-action="add_to_favorites"]');
  await second.reload({ waitUntil: 'load' });
  await page.click('#cmdfavorite a');
  await page.waitForSelector('#cmdfavorite a[data-action="remove_favorites"]');
  const { page: favorites } = await h.open('/index.html?favorites=1');
  assert.ok((await listedIds(favorites)).includes(String(shown.id)));
  await second.reload({ waitUntil: 'load' });
  const saved = await h.download(page, () => page.click('#cmddownload a'));
  assert.equal(saved.suggestedFilename, shown.file);
  // The edit box opens on it too.
  await second.reload({ waitUntil: 'load' });
  await page.click('#cmdedit a');
  await page.waitForSelector('#overlay:not([hidden]) iframe.edit-frame');
  const edit = await (await page.$('#overlay iframe')).contentFrame();
  await edit.waitForLoadState('load');
  assert.ok((await edit.content()).includes(shown.file), 'the edit box shows another photo');
  await page.click('#overlay .overlay-close');

  // Taken back out, so the gallery stays as it was.
  await page.click('#cmdfavorite a[data-action="remove_favorites"]');
  await page.waitForSelector('#cmdfavorite a[data-action="add_to_favorites"]');
});

// Every picture is shown upright: red top left, green top right, blue bottom
// left, white bottom right, whatever EXIF orientation its file has.
test('every picture is shown upright, turned once by its EXIF orientation', async (h) => {
  const family = h.album('family');
  const sea = h.album('sea');
  const alps = h.album('alps');
  const cases = [[family, 'jpeg_orientation_8', '-90'], [family, 'jpeg_orientation_7', '0'],
                 [sea, 'jpeg_orientation_3', '180'], [sea, 'jpeg_orientation_4', '0'],
                 [alps, 'jpeg_orientation_6', '90'], [alps, 'jpeg_orientation_5', '0'],
                 [family, 'jpeg_orientation_1', '0']];
  for (const [album, key, rotate] of cases) {
    const item = h.item(key);
    await h.open(`/index.html?category=${album.id}`);
    const { page } = await h.open(`/picture.html?category=${album.id}&id=${item.id}`);
    await waitForName(page, item.name);
    await h.expectImagesLoaded(page, '#theMainImage');
    assert.equal(await page.$eval('#theMainImage', (img) => img.dataset.rotate), rotate, key);
    // What the page shows, read back from a screenshot of the image.
    const shown = await page.$eval('#theMainImage', (img) => {
      const box = img.getBoundingClientRect();
      return { width: box.width, height: box.height,
               transform: getComputedStyle(img).transform };
    });
    assert.equal(shown.transform, 'none', key);
    assert.equal(Math.round(shown.width), item.shown_width, key);
    assert.equal(Math.round(shown.height), item.shown_height, key);
    const png = await page.locator('#theMainImage').screenshot();
    const colours = await page.evaluate(async (data) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      const at = (x, y) => Array.from(g.getImageData(Math.floor(x * img.naturalWidth),
                                                     Math.floor(y * img.naturalHeight), 1, 1).data);
      return [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)];
    }, png.toString('base64'));
    const name = ([r, g, b]) => (r > 200 && g > 200 && b > 200 ? 'white' : r > 200 ? 'red'
                                 : g > 200 ? 'green' : b > 200 ? 'blue' : `${r},${g},${b}`);
    assert.deepEqual(colours.map(name), ['red', 'green', 'blue', 'white'], key);
    if (key === 'jpeg_orientation_8') await h.screenshot(page, 'upright');
    await page.close();
  }
});

// Runs `fn(open)` with a browser context of its own, signed in as the
// suite's, whose timers run on the test's clock only: time stands still
// until the test moves it on. (A clock belongs to a whole context; the
// suite's pages keep the real one.) open(pathAndQuery) gives a new page
// there.
async function withClock(h, fn) {
  await h.signIn();
  const context = await h.suite.browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    context.setDefaultTimeout(kActionTimeoutMs);
    const blocked = await blockBeyondLoopback(context);
    await context.addCookies(await h.context.cookies());
    const now = Date.now();
    await context.clock.install({ time: now });
    await context.clock.pauseAt(now + 1000);
    const open = async (pathAndQuery) => {
      const page = await context.newPage();
      page.on('pageerror', (error) => h.pageErrors.push(`${page.url()}: ${error.message}`));
      await page.goto(h.url(pathAndQuery), { waitUntil: 'load' });
      return page;
    };
    await fn(open);
    assert.deepEqual(blocked, [], 'requests beyond loopback');
  } finally {
    await context.close();
  }
}

async function waitForPosition(page, text) {
  await page.waitForFunction((t) => document.getElementById('photoPosition').textContent === t, text);
}

// Each slide shows for three seconds.
const kSlideMs = 3000;

test('the slideshow moves on by itself until it is stopped', async (h) => {
  const family = h.album('family');
  const { page: index } = await h.open(`/index.html?category=${family.id}`);
  const ids = await listedIds(index);
  assert.ok(ids.length >= 3, `family lists ${ids.length} items`);
  await withClock(h, async (open) => {
    const page = await open(`/picture.html?category=${family.id}&id=${ids[0]}`);
    await shownName(page);
    assert.equal(await position(page), `1 / ${ids.length}`);
    await page.click('#cmdslideshow a');
    await page.waitForSelector('#cmdslideshow .slideshow-stop', { state: 'visible' });
    await page.clock.runFor(kSlideMs);
    await waitForPosition(page, `2 / ${ids.length}`);
    await page.clock.runFor(kSlideMs);
    await waitForPosition(page, `3 / ${ids.length}`);
    await page.click('#cmdslideshow a');
    await page.waitForSelector('#cmdslideshow .slideshow-start', { state: 'visible' });
    await page.clock.runFor(3 * kSlideMs);
    assert.equal(await position(page), `3 / ${ids.length}`);

    // Opened with the slideshow's own value, it starts by itself; Escape stops it.
    const playing = await open(`/picture.html?category=${family.id}&slideshow=+play-true&id=${ids[0]}`);
    await shownName(playing);
    await playing.clock.runFor(kSlideMs);
    await waitForPosition(playing, `2 / ${ids.length}`);
    await playing.keyboard.press('Escape');
    await playing.waitForFunction(() => !document.body.classList.contains('slideshow-on'));
    await playing.clock.runFor(3 * kSlideMs);
    assert.equal(await position(playing), `2 / ${ids.length}`);
    // Any other value does not start it.
    const still = await open(`/picture.html?category=${family.id}&slideshow=%2Bplay-false&id=${ids[0]}`);
    await shownName(still);
    await still.clock.runFor(3 * kSlideMs);
    assert.equal(await position(still), `1 / ${ids.length}`);
  });
});

test('the video plays from the host with range requests', async (h) => {
  const media = h.album('media');
  const clip = h.item('clip_mp4');
  await h.open(`/index.html?category=${media.id}`);
  const { page } = await h.open(`/picture.html?category=${media.id}&id=${clip.id}`);
  await waitForName(page, clip.name);
  await h.expectImagesLoaded(page, '#theMainImage');
  assert.ok(await page.isVisible('#playButton'));
  const ranges = [];
  page.on('request', (r) => {
    if (r.url().includes(encodeURI(clip.path.split('/').pop()))) ranges.push(r.headers().range || '');
  });
  const partial = page.waitForResponse((r) => r.url().includes('.mp4') && r.status() === 206);
  await page.click('#playButton');
  await page.waitForSelector('#playerBox video');
  assert.equal((await partial).status(), 206);
  const played = await page.$eval('#playerBox video', async (video) => {
    video.muted = true;
    await video.play();
    await new Promise((resolve) => {
      const check = () => (video.currentTime > 0.5 ? resolve() : setTimeout(check, 100));
      check();
    });
    return { duration: video.duration, time: video.currentTime, error: video.error };
  });
  assert.equal(played.error, null);
  assert.ok(Math.abs(played.duration - clip.duration) < 0.5, `duration ${played.duration}`);
  assert.ok(played.time > 0.5);
  assert.ok(ranges.some((r) => r.startsWith('bytes=')), `ranges ${ranges}`);
  await h.screenshot(page, 'video');
  // Moving on stops the player.
  await page.keyboard.press((await position(page)).startsWith('1 /') ? 'ArrowRight' : 'ArrowLeft');
  await page.waitForSelector('#playerBox video', { state: 'detached' });
});

test('a favorite marked here is in the favorites listing', async (h) => {
  const sea = h.album('sea');
  const item = h.item('jpeg_orientation_3');
  await h.open(`/index.html?category=${sea.id}`);
  const { page } = await h.open(`/picture.html?category=${sea.id}&id=${item.id}`);
  await waitForName(page, item.name);
  await page.waitForSelector('#cmdfavorite a[data-action="add_to_favorites"]');
  await page.click('#cmdfavorite a');
  await page.waitForSelector('#cmdfavorite a[data-action="remove_favorites"]');

  const { page: favorites } = await h.open('/index.html?favorites=1');
  const listed = await listedIds(favorites);
  assert.ok(listed.includes(String(item.id)), `favorites ${listed}`);

  // Taken back out, so the gallery stays as it was.
  const { page: again } = await h.open(`/picture.html?favorites=1&id=${item.id}`);
  await waitForName(again, item.name);
  await again.click('#cmdfavorite a[data-action="remove_favorites"]');
  await again.waitForSelector('#cmdfavorite a[data-action="add_to_favorites"]');
  const { page: after } = await h.open('/index.html?favorites=1');
  assert.ok(!(await listedIds(after)).includes(String(item.id)));
});

test('the download button saves the shown image as stored', async (h) => {
  const beijing = h.album('beijing');
  const item = h.item('jpeg_large');
  await h.open(`/index.html?category=${beijing.id}`);
  const { page } = await h.open(`/picture.html?category=${beijing.id}&id=${item.id}`);
  await waitForName(page, item.name);
  const saved = await h.download(page, () => page.click('#cmddownload a'));
  assert.equal(saved.suggestedFilename, item.file);
  assert.ok(fs.readFileSync(saved.path).equals(fs.readFileSync(item.stored_file)));
});

test('the metadata button adds the camera make to the details', async (h) => {
  const alps = h.album('alps');
  const item = h.item('jpeg_orientation_6');
  await h.open(`/index.html?category=${alps.id}`);
  const { page } = await h.open(`/picture.html?category=${alps.id}&id=${item.id}`);
  await waitForName(page, item.name);
  assert.ok(!(await page.textContent('#pictureDetail')).includes('Make:'));
  await page.click('#cmdMetadata a');
  await page.waitForFunction(() => document.getElementById('pictureDetail').textContent.includes('Make:'));
  assert.ok((await page.textContent('#pictureDetail')).includes(`Make:${item.make}`));
  // Switched off again for the next tests.
  await page.click('#cmdMetadata a');
  await page.waitForFunction(() => !document.getElementById('pictureDetail').textContent.includes('Make:'));
});

test('closing the edit box asks for the item anew and keeps it in the viewer', async (h) => {
  const sea = h.album('sea');
  const { page: index } = await h.open(`/index.html?category=${sea.id}`);
  const ids = await listedIds(index);
  const { page } = await h.open(`/picture.html?category=${sea.id}&id=${ids[1]}`);
  const name = await shownName(page);
  await page.click('#cmdedit a');
  await page.waitForSelector('#overlay:not([hidden]) iframe.edit-frame');
  assert.equal(await page.$eval('#overlay iframe', (f) => f.getAttribute('src')),
               `./admin.html?page=photo&photo=${ids[1]}`);
  const details = page.waitForResponse((r) => /act=get_data&cbox=1&category=\d+&picid=\d+/.test(r.url()));
  const source = page.waitForResponse((r) => /act=get_src&idx=1(&listing=\d+)?$/.test(r.url()));
  await page.click('#overlay .overlay-close');
  assert.equal(JSON.parse(await (await details).text()).stat, 'ok');
  assert.equal(JSON.parse(await (await source).text()).result.id, ids[1]);
  assert.ok(await page.isHidden('#overlay'));
  assert.equal(await position(page), `2 / ${ids.length}`);
  assert.equal(await page.textContent('#pictureName'), name);
  await h.expectImagesLoaded(page, '#theMainImage');
});
