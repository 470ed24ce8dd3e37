// One journey through both galleries, as a new user makes it, on a run tree
// of its own that starts empty: two folders of real photos and a video are
// imported through the administration pages; the visitor's pages browse,
// search and list them by date, place and tag; the picture page plays the
// slideshow and the video; favorites, the caddie and a zip download; the
// batch manager, the photo box, the cover editor and the statistics; the
// private gallery's first user registers, imports a file, logs out and logs
// in again with a one-time password mailed through a loopback SMTP server;
// the viewer opens a local folder and its add-to dialog imports a file.
// Every step is a test of its own, run in order on the same host; each page
// it sees is kept as a screenshot when screenshots are asked for.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { test, assert, Suite, Helpers } = require('./lib/harness');
const { kActionTimeoutMs, makeRunTree, childEnv, startHost, stopHost, openOnRunningHost,
        blockBeyondLoopback, buildFolder, galleryURLs } = require('./lib/run_tree');

// The two folders imported, by the keys of the shared test media.
const kSummer = 'Summer 2023';
const kWinter = 'Winter';
const kFolders = {
  [kSummer]: ['jpeg_orientation_1', 'jpeg_orientation_2', 'jpeg_orientation_3',
              'jpeg_orientation_4', 'clip_mp4', 'jpeg_large'],
  [kWinter]: ['jpeg_orientation_7', 'jpeg_orientation_8', 'grey_jpeg', 'png'],
};
// A folder only the viewer opens: nothing of it is in the gallery yet.
const kCameraRoll = 'Camera roll';
const kCameraRollItems = ['jpeg_orientation_6', 'song_mp3'];

const kUser = 'robin';
const kPassword = 'tall ships 1970';
const kNewPassword = 'harbour lights 1971';
const kMail = 'robin@example.org';
const kKey = 'lighthouse keeper';

// What the steps share: the host, the browser context, the ids they found.
const journey = {
  tmp: null,
  host: null,
  suite: null,
  smtp: null,
  media: null,     // the shared media's source files, copied into folders
  folders: {},     // folder name -> its path
  albums: {},      // album name -> id
  ids: {},         // item key -> image id
};

// A step of the journey: a test with helpers bound to the journey's host and
// browser. Uncaught script errors and requests beyond loopback fail it; on a
// failure each of its pages is kept as a screenshot.
function step(name, fn) {
  test(name, async () => {
    assert.ok(journey.suite, 'the journey\'s host did not start');
    const j = new Helpers(journey.suite, 'journey', name);
    try {
      await fn(j);
      assert.deepEqual(await j.unexpectedProblems(), [], 'problems on the page');
      assert.deepEqual(journey.suite.blocked.splice(0), [], 'requests beyond loopback');
    } catch (error) {
      for (const page of j.pages) {
        if (!page.isClosed()) await j.failureScreenshot(page).catch(() => {});
      }
      throw error;
    } finally {
      await j.closeAll();
    }
  });
}

async function follow(page, selector) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
                     page.$eval(selector, (a) => a.click())]);
}

async function submit(page, selector) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click(selector)]);
}

// The items of a listing: { title, id } in the order shown.
function listed(page) {
  return page.$$eval('.wrapper .item a.thumblink', (links) => links.map((a) => ({
    title: a.getAttribute('title'),
    id: new URL(a.href).searchParams.get('id'),
  })));
}

async function listedIds(page) {
  return (await listed(page)).map((i) => i.id).sort((a, b) => a - b);
}

function idsOf(keys) {
  return keys.map((k) => journey.ids[k]).sort((a, b) => a - b);
}

function sha1(bytes) {
  return crypto.createHash('sha1').update(bytes).digest('hex');
}

// Copies the shared media's source files into <base>/<name>/, keeping their
// file dates, as a camera's card would hold them.
function makeFolder(h, base, name, keys) {
  const folder = path.join(base, name);
  fs.mkdirSync(folder, { recursive: true });
  for (const key of keys) {
    const item = h.item(key);
    const target = path.join(folder, path.basename(item.source));
    fs.copyFileSync(item.source, target);
    // A Date: node takes a negative number of seconds for "now".
    const modified = new Date(item.modified * 1000);
    fs.utimesSync(target, modified, modified);
  }
  return folder;
}

// A loopback SMTP server that keeps every message in a folder.
function startSmtpServer(folder) {
  const script = path.join(__dirname, '..', 'support', 'smtp_test_server.py');
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [script, folder], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /^(\d+)\n/.exec(out);
      if (m) resolve({ child, port: Number(m[1]), folder });
    });
    child.on('exit', (code) => reject(new Error(`the SMTP server ended (${code}): ${err}`)));
  });
}

async function waitForFile(file, ms = 10000) {
  const end = Date.now() + ms;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error(`${file} did not come`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return fs.readFileSync(file, 'utf8');
}

function filesBelow(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile()).map((e) => path.join(e.path || e.parentPath, e.name));
}

// ---- the gallery made from two folders ----

test('a new gallery starts on the add-photos page', async (h) => {
  journey.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'gallery-journey-'));
  const root = makeRunTree(buildFolder(), journey.tmp);
  const env = childEnv(journey.tmp);
  journey.host = await startHost(root, env, path.join(h.suite.artifactsDir, 'journey-host.log'));
  process.on('exit', () => {
    if (journey.host && !journey.host.child.exitStatus) journey.host.child.kill('SIGKILL');
  });
  // A context of its own in the file's browser: the sign-in cookie of this
  // host stays apart from the suite's.
  const context = await h.suite.browser.newContext({
    acceptDownloads: true, viewport: { width: 1280, height: 800 },
  });
  context.setDefaultTimeout(kActionTimeoutMs);
  const blocked = await blockBeyondLoopback(context);
  const { baseURL, privateURL } = galleryURLs(journey.host.tokenURL);
  journey.suite = new Suite({
    browser: h.suite.browser, context, playwright: h.suite.playwright, baseURL, privateURL,
    tokenURL: journey.host.tokenURL, media: h.media, artifactsDir: h.suite.artifactsDir,
    blocked, root, hostEnv: env,
  });
  const base = path.join(journey.tmp, 'card');
  for (const [name, keys] of Object.entries(kFolders)) {
    journey.folders[name] = makeFolder(h, base, name, keys);
  }
  journey.folders[kCameraRoll] = makeFolder(h, path.join(journey.tmp, 'phone'), kCameraRoll,
                                            kCameraRollItems);

  const j = new Helpers(journey.suite, 'journey', 'a new gallery starts on the add-photos page');
  try {
    // The token address signs in; the gallery, still empty, offers to add photos.
    const { page } = await j.open('/a.html');
    await page.waitForSelector('#albumEmpty', { state: 'visible' });
    assert.ok(await page.isHidden('#uploadForm'));
    // A folder import makes its own album: the notice offers it.
    assert.ok(await page.isVisible('#albumEmpty a[href="./admin.html?page=folder"]'));
    await j.screenshot(page, 'empty-gallery');
    // The home page says what to do, with both roads in.
    const { page: home } = await j.open('/index.html');
    await home.waitForSelector('#emptyGallery');
    assert.equal(await home.getAttribute('#emptyGalleryAdd', 'href'), './admin.html?page=photos_add');
    assert.equal(await home.getAttribute('#emptyGalleryFolder', 'href'), './admin.html?page=folder');
    await j.keptScreenshot(home, 'first-start');
    assert.deepEqual(await j.unexpectedProblems(), []);
  } finally {
    await j.closeAll();
  }
});

// Opens the folder `name` below `base` in the folder browser of the page.
async function browseTo(page, base, name) {
  await page.fill('#browserPath', base);
  await page.click('#browserGo');
  await page.waitForFunction((b) => document.getElementById('browserCurrent').textContent === b, base);
  await page.click(`#browserFolders a[data-name="${name}"]`);
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f,
                             journey.folders[name]);
}

function folderRow(page, name) {
  return page.locator('tr.folder-row', { has: page.locator('.preview', { hasText: name }) });
}

step('two folders are imported through the folder browser', async (j) => {
  // From the first start's hint, with no album yet.
  const { page } = await j.open('/index.html');
  await follow(page, '#emptyGalleryFolder');
  // The page asks for the home folder as it opens, and its reply fills the
  // path field: typed before it came, a path would be overwritten.
  await page.waitForFunction(() => document.getElementById('browserCurrent').textContent !== '');
  const base = path.dirname(journey.folders[kSummer]);
  for (const name of [kSummer, kWinter]) {
    await browseTo(page, base, name);
    await page.click('#addFolder');
    const row = page.locator('tr.folder-row', { has: page.locator('span.preview', { hasText: name }) });
    await row.waitFor();
    assert.equal(await row.locator('span.pending').textContent(), `${kFolders[name].length} files`);
  }
  await j.screenshot(page, 'folders-chosen');
  await page.click('#startImport');
  await page.waitForFunction(() => document.body.dataset.importDone === '1');
  assert.equal(await page.textContent('#importErrors'), '');
  for (const name of [kSummer, kWinter]) {
    const state = page.locator('tr.folder-row', { has: page.locator('span.preview', { hasText: name }) })
      .locator('span.state');
    assert.equal(await state.getAttribute('state'), 'ok', name);
    journey.albums[name] = await state.getAttribute('catid');
    assert.match(journey.albums[name], /^\d+$/);
  }
  await j.screenshot(page, 'folders-imported');

  // The dashboard counts what came in.
  const { page: dashboard } = await j.open('/admin.html');
  const all = Object.values(kFolders).flat().length;
  assert.equal(Number(await dashboard.textContent('#statPhotos .number')), all);
  assert.equal(Number(await dashboard.textContent('#statAlbums .number')), 2);
  await dashboard.waitForFunction(() => /GB$/.test(document.getElementById('storageUsed').textContent));
  await j.screenshot(dashboard, 'dashboard');
});

step('a second import of a folder adds only the files its album lacks', async (j) => {
  // A new photo on the card, in a folder imported before.
  const added = 'jpeg_orientation_5';
  const item = j.item(added);
  const target = path.join(journey.folders[kWinter], path.basename(item.source));
  fs.copyFileSync(item.source, target);
  const uploads = path.join(journey.suite.root, 'data', 'public', '_upload');
  const storedBefore = filesBelow(uploads).length;

  const { page } = await j.open('/admin.html?page=folder');
  // The folders imported before are offered with their albums.
  for (const name of [kSummer, kWinter]) {
    const row = folderRow(page, name);
    assert.equal(await row.locator('span.state').getAttribute('catid'), journey.albums[name]);
    assert.equal(await row.locator('a.preview').getAttribute('href'),
                 `./admin.html?page=album&properties=1&category=${journey.albums[name]}`);
  }
  // Chosen again in the folder browser, the folder is the row of its album.
  await page.waitForFunction(() => document.getElementById('browserCurrent').textContent !== '');
  await browseTo(page, path.dirname(journey.folders[kWinter]), kWinter);
  await page.click('#addFolder');
  await page.waitForFunction(() => /imported before/.test(document.getElementById('importSummary').textContent));
  assert.equal(await page.locator('tr.folder-row').count(), 2);

  await page.click('#startImport');
  await page.waitForFunction(() => document.body.dataset.importDone === '1');
  assert.equal(await page.textContent('#importErrors'), '');
  const said = await page.$$eval('#importSummary li', (li) => li.map((x) => x.textContent));
  assert.ok(said.includes(`New files imported from "${kWinter}": 1.`), said.join('\n'));
  assert.ok(said.some((line) => line.startsWith(`Nothing new in "${kSummer}"`)), said.join('\n'));
  assert.equal(await folderRow(page, kWinter).locator('span.uploaded').textContent(), '1');
  await j.keptScreenshot(page, 'second-import');

  // One file more on disk, none copied twice; the same two albums.
  assert.equal(filesBelow(uploads).length, storedBefore + 1);
  kFolders[kWinter].push(added);
  const { page: dashboard } = await j.open('/admin.html');
  assert.equal(Number(await dashboard.textContent('#statPhotos .number')), Object.values(kFolders).flat().length);
  assert.equal(Number(await dashboard.textContent('#statAlbums .number')), 2);
});

// ---- the visitor's pages ----

step('the albums and their thumbnails; the picture page, its slideshow and the video', async (j) => {
  // The start page, now with the albums.
  const { page } = await j.open('/a.html');
  const tiles = await page.$$eval('.album-tile .album-name', (s) => s.map((x) => x.textContent));
  assert.deepEqual(tiles.sort(), [kSummer, kWinter]);
  await j.expectImagesLoaded(page, '.album-tile img');
  await j.screenshot(page, 'home');

  // Each album lists its files; their names give the ids the later steps use.
  for (const name of [kWinter, kSummer]) {
    const { page: start } = await j.open('/index.html');
    await follow(start, `a.item-link[href*="category=${journey.albums[name]}"]`);
    await start.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await j.expectImagesLoaded(start, 'img.thumbimg');
    const items = await listed(start);
    assert.equal(items.length, kFolders[name].length, name);
    for (const key of kFolders[name]) {
      const title = path.basename(j.item(key).source).replace(/\.[^.]*$/, '');
      const found = items.find((i) => i.title === title);
      assert.ok(found, `${title} is not listed in ${name}`);
      journey.ids[key] = found.id;
    }
    await j.screenshot(start, `album-${name}`);
    if (name === kWinter) await start.close();
  }

  // A thumbnail opens the picture page; the keys walk the album.
  const { page: album } = await j.open(`/index.html?category=${journey.albums[kSummer]}`);
  const order = await listed(album);
  await Promise.all([album.waitForNavigation(),
                     album.click(`a.thumblink[href*="id=${order[0].id}"]`)]);
  const position = () => album.textContent('#photoPosition');
  assert.equal(await position(), `1 / ${order.length}`);
  await j.expectImagesLoaded(album, '#theMainImage');
  await album.keyboard.press('ArrowRight');
  await album.waitForFunction(() => document.getElementById('photoPosition').textContent.startsWith('2 /'));
  await j.screenshot(album, 'picture');
  // The slideshow moves on by itself until it is stopped.
  await album.click('#cmdslideshow a');
  await album.waitForFunction(() => document.getElementById('photoPosition').textContent.startsWith('3 /'));
  await album.click('#cmdslideshow a');
  await album.waitForSelector('#cmdslideshow .slideshow-start', { state: 'visible' });

  // The video plays, asked for in ranges.
  const clip = journey.ids.clip_mp4;
  const { page: video } = await j.open(`/picture.html?category=${journey.albums[kSummer]}&id=${clip}`);
  await video.waitForFunction(() => document.getElementById('pictureName').textContent === 'clip');
  const partial = video.waitForResponse((r) => r.url().includes('.mp4') && r.status() === 206);
  await video.click('#playButton');
  await video.waitForSelector('#playerBox video');
  await partial;
  const time = await video.$eval('#playerBox video', async (v) => {
    v.muted = true;
    await v.play();
    await new Promise((resolve) => {
      const check = () => (v.currentTime > 0.3 ? resolve() : setTimeout(check, 50));
      check();
    });
    return v.currentTime;
  });
  assert.ok(time > 0.3);
  await j.screenshot(video, 'video');
});

step('a favorite, the caddie and a zip download of an album', async (j) => {
  // A photo marked as a favorite is the favorites listing.
  const photo = journey.ids.jpeg_orientation_3;
  await j.open(`/index.html?category=${journey.albums[kSummer]}`);
  const { page } = await j.open(`/picture.html?category=${journey.albums[kSummer]}&id=${photo}`);
  await page.click('#cmdfavorite a[data-action="add_to_favorites"]');
  await page.waitForSelector('#cmdfavorite a[data-action="remove_favorites"]');
  const { page: home } = await j.open('/index.html');
  await follow(home, '#menuSpecials a[href$="favorites=1"]');
  assert.deepEqual(await listedIds(home), [photo]);
  await j.screenshot(home, 'favorites');

  // The winter album goes into the caddie; the administration's menu counts it.
  const winter = kFolders[kWinter];
  const { page: album } = await j.open(`/index.html?category=${journey.albums[kWinter]}`);
  await album.click('#cmdCaddie a');
  await album.waitForSelector('#cmdCaddie .action-done');
  const { page: admin } = await j.open('/admin.html');
  assert.equal(await admin.textContent('#caddieCount'), String(winter.length));
  await follow(admin, '.admin-menu a[href*="filter=caddie"]');
  assert.deepEqual((await admin.$$eval('#galley input[name="selection"]', (b) => b.map((x) => x.value)))
    .sort((a, b) => a - b), idsOf(winter));
  await j.screenshot(admin, 'caddie');

  // The download box zips the album: the files as they were on the card.
  await album.click('.down_box');
  await album.waitForSelector('#overlay #zipStart');
  assert.equal(await album.textContent('#zipTotal'), String(winter.length));
  const saved = await j.download(album, () => album.click('#zipStart'));
  await j.screenshot(album, 'zip');
  const names = execFileSync('unzip', ['-Z1', saved.path], { encoding: 'utf8' }).split('\n').filter(Boolean);
  const zipped = names.map((n) => sha1(execFileSync('unzip', ['-p', saved.path, n.replace(/([*?[\]\\])/g, '\\$1')],
                                                    { maxBuffer: 64 << 20 }))).sort();
  const sources = winter.map((k) => sha1(fs.readFileSync(j.item(k).source))).sort();
  assert.deepEqual(zipped, sources);
});

step('search, the calendar and the GPS places find the photos', async (j) => {
  // The advanced search, from the menubar: the file names hold "IMG".
  const { page } = await j.open('/index.html');
  await follow(page, '#quicksearch a[href$="search=1"]');
  await page.waitForSelector('#searchForm[data-sliders-ready="1"]');
  await page.fill('#search_allwords', 'IMG');
  await j.screenshot(page, 'search-form');
  await submit(page, '#searchSubmit');
  const named = Object.values(kFolders).flat().filter((k) => /^IMG_/.test(path.basename(j.item(k).source)));
  assert.deepEqual(await listedIds(page), idsOf(named));
  await j.screenshot(page, 'search-results');

  // The calendar, from the menu: July 2023 holds the 14th and the 15th; the
  // 14th lists the four photos of that morning.
  const { page: calendar } = await j.open('/index.html');
  await follow(calendar, '#menuSpecials a[href$="created_list=1"]');
  assert.ok((await calendar.$$eval('#selyear option', (o) => o.map((x) => x.textContent)))
    .some((t) => t.startsWith('1968')), 'the year of the oldest photo');
  await j.screenshot(calendar, 'calendar-years');
  await calendar.goto(j.url('/index.html?created_list=1&cal=calendar&posted=2023-7'));
  await calendar.waitForFunction(() => {
    const doc = document.getElementById('ifr').contentDocument;
    return doc && doc.readyState === 'complete' && doc.querySelectorAll('td.calDayCellFull').length === 2;
  });
  await j.screenshot(calendar, 'calendar-month');
  const frame = calendar.frameLocator('#ifr');
  await Promise.all([calendar.waitForNavigation(),
                     frame.locator('td.calDayCellFull a[href*="posted=2023-7-14"]').click()]);
  const morning = ['jpeg_orientation_1', 'jpeg_orientation_2', 'jpeg_orientation_3', 'jpeg_orientation_4'];
  assert.deepEqual(await listedIds(calendar), idsOf(morning));
  await j.screenshot(calendar, 'calendar-day');

  // Four places, one photo each.
  const { page: places } = await j.open('/index.html?gps=1');
  assert.equal(await places.locator('.gps-place').count(), 4);
  await j.expectImagesLoaded(places, '.gps-place img');
  await j.screenshot(places, 'gps-places');
  await Promise.all([places.waitForNavigation(),
                     places.click('.gps-place[data-longitude="116"][data-latitude="39"] a img')]);
  assert.deepEqual(await listedIds(places), idsOf(['jpeg_orientation_1']));
});

// ---- the administration of what was imported ----

step('the batch manager tags two photos; the tags page and the tag cloud show the tag', async (j) => {
  const { page } = await j.open(
    `/admin.html?page=batch_manager&from=1&filter=album&album=${journey.albums[kSummer]}`);
  await j.expectImagesLoaded(page, '#galley img');
  const two = idsOf(['jpeg_orientation_1', 'jpeg_orientation_2']);
  for (const id of two) await page.check(`#galley input[value="${id}"]`);
  await page.selectOption('#selectAction', 'add_tags');
  await page.fill('#action_add_tags input.newTag', 'Harbour');
  await page.keyboard.press('Enter');
  await j.screenshot(page, 'batch-manager');
  await submit(page, '#applyAction');

  const { page: tags } = await j.open('/admin.html?page=tags');
  assert.deepEqual(await tags.$$eval('#tagList .tag-name', (s) => s.map((x) => x.textContent)), ['Harbour']);
  await j.screenshot(tags, 'tags-page');

  const { page: home } = await j.open('/index.html');
  await follow(home, '#menuSpecials a[href$="tags=all"]');
  assert.deepEqual(await home.$$eval('#fullTagCloud .tag-cloud-item', (i) => i.map((x) => x.textContent)),
                   ['Harbour']);
  await j.screenshot(home, 'tag-cloud');
  await follow(home, '#fullTagCloud a.tag-cloud-item');
  assert.deepEqual(await listedIds(home), two);
  await j.expectImagesLoaded(home, 'img.thumbimg');
});

step('the photo box retitles a photo; the cover editor crops a photo and grabs a video frame',
  async (j) => {
    const large = journey.ids.jpeg_large;
    const { page } = await j.open(`/admin.html?page=photo&photo=${large}`);
    await page.fill('#photoName', 'Night market');
    await page.click('#photoSubmit');
    await page.waitForFunction(() => /Saved/.test(document.getElementById('photoAnswer').textContent));
    await j.screenshot(page, 'photo-box');
    await j.open(`/index.html?category=${journey.albums[kSummer]}`);
    const { page: picture } = await j.open(`/picture.html?category=${journey.albums[kSummer]}&id=${large}`);
    await picture.waitForFunction(() => document.getElementById('pictureName').textContent === 'Night market');

    // A cover cropped to the middle of the photo.
    const { page: cover } = await j.open(`/admin.html?page=coi&photo=${large}`);
    await cover.waitForFunction(() => document.getElementById('coverCanvas').width > 100);
    const box = await cover.$eval('#coverCanvas', (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height, width: c.width };
    });
    await cover.mouse.move(box.x + box.w * 0.25, box.y + box.h * 0.25);
    await cover.mouse.down();
    await cover.mouse.move(box.x + box.w * 0.75, box.y + box.h * 0.75, { steps: 5 });
    await cover.mouse.up();
    assert.ok(await cover.$eval('#coverCanvas', (c) => c.width) < box.width);
    await cover.click('#coverSave');
    await cover.waitForFunction(() => /Saved/.test(document.getElementById('coverAnswer').textContent));
    await j.screenshot(cover, 'cover-photo');

    // The video's cover: a frame of it.
    const { page: clip } = await j.open(`/admin.html?page=coi&photo=${journey.ids.clip_mp4}`);
    await clip.waitForFunction(() => {
      const v = document.getElementById('coverVideo');
      return v && v.readyState >= 2 && v.videoWidth > 0;
    });
    await clip.click('#coverGrab');
    await clip.click('#coverSave');
    await clip.waitForFunction(() => /Saved/.test(document.getElementById('coverAnswer').textContent));
    await j.screenshot(clip, 'cover-video');
    // The album's thumbnails still load, the new covers among them.
    const { page: album } = await j.open(`/index.html?category=${journey.albums[kSummer]}`);
    await j.expectImagesLoaded(album, 'img.thumbimg');
  });

step('the statistics count the pages the journey saw', async (j) => {
  const { page } = await j.open('/admin.html?page=stats');
  const year = String(new Date().getFullYear());
  const count = await page.$$eval('#dailyStats tr', (rows, wanted) => {
    for (const row of rows) {
      const cells = row.querySelectorAll('td');
      if (cells.length === 3 && cells[0].textContent.trim() === wanted) return Number(cells[1].textContent.trim());
    }
    return 0;
  }, year);
  // The start page was seen once with albums (the empty gallery's counts not).
  assert.equal(count, 1, `${count} start pages this year`);
  await submit(page, `#dailyStats a[href$="year=${year}"]`);
  await j.screenshot(page, 'statistics');
});

// ---- the private gallery ----

step('the first user registers in the private gallery and imports a private file', async (j) => {
  const { page } = await j.open('/index.html');
  await follow(page, '#switchGallery');
  assert.equal(new URL(page.url()).host, new URL(j.privateURL).host);
  await page.waitForSelector('#register_form');
  await j.screenshot(page, 'register');
  await page.fill('#login', kUser);
  await page.fill('#password', kPassword);
  await page.fill('#password_conf', kPassword);
  await page.fill('#mail_address', kMail);
  await page.fill('#enckey', kKey);
  await submit(page, '#registerSubmit');
  await page.waitForSelector('#menubar');
  assert.equal(await page.textContent('#menuIdentification .menu-title'), kUser);

  // An album of the private gallery, and a photo uploaded into it.
  await page.goto(`${j.privateURL}/admin.html?page=cat_list`);
  await page.fill('#virtualName', 'Letters');
  await submit(page, '#submitAdd');
  const href = await page.getAttribute('li.categoryLi a[href*="parent_id="]', 'href');
  const album = /parent_id=(\d+)/.exec(href)[1];
  await page.goto(`${j.privateURL}/admin.html?page=photos_add&album=${album}`);
  await page.waitForFunction((id) => document.getElementById('albumSelect').value === id, album);
  const file = path.join(journey.folders[kCameraRoll], path.basename(j.item('jpeg_orientation_6').source));
  await page.setInputFiles('#fileInput', [file]);
  await page.click('#startUpload');
  await page.waitForFunction(() => document.body.dataset.uploadDone === '1');
  assert.equal(await page.textContent('#uploadErrors'), '');
  await j.screenshot(page, 'private-upload');

  // Shown deciphered while logged in; on disk only enciphered files.
  await page.goto(`${j.privateURL}/index.html?category=${album}`);
  await j.expectImagesLoaded(page, 'img.thumbimg');
  await j.screenshot(page, 'private-album');
  const stored = filesBelow(path.join(journey.suite.root, 'data', 'private'))
    .filter((f) => /_upload|_data/.test(f) && !/\.db/.test(f));
  assert.ok(stored.length >= 2, stored.join(' '));
  const plain = fs.readFileSync(file);
  for (const f of stored) assert.ok(!fs.readFileSync(f).equals(plain), `${f} holds the plain photo`);
  journey.albums.Letters = album;

  await follow(page, '#menuIdentification a[href="./a.html"]');
  await page.waitForSelector('#login_form');
  await j.screenshot(page, 'logged-out');
});

step('a one-time password mailed through the SMTP server logs in once', async (j) => {
  journey.smtp = await startSmtpServer(fs.mkdtempSync(path.join(journey.tmp, 'mail-')));
  const page = await j.newPage();
  await page.goto(`${j.privateURL}/index.html`, { waitUntil: 'load' });
  await page.waitForSelector('#login_form');
  // Logged out, the mail settings box only says where they are made.
  await follow(page, '#forgotLink');
  await page.click('#smtpLink');
  await page.waitForSelector('#smtpBox #smtpWhere');
  assert.equal(await page.$('#smtpBox #smtp_form'), null);
  // They are made by the logged-in user: from the profile to the box.
  await follow(page, '#loginLink');
  await page.fill('#login', kUser);
  await page.fill('#password', kPassword);
  await submit(page, '#loginSubmit');
  await page.waitForSelector('#menubar');
  await page.goto(`${j.privateURL}/index.html?profile=1`, { waitUntil: 'load' });
  await follow(page, '#mailSettingsLink');
  await page.click('#smtpLink');
  await page.waitForSelector('#smtpBox #smtp_form');
  await page.fill('#tbHost', `127.0.0.1:${journey.smtp.port}`);
  await page.fill('#tbUsername', 'gallery@example.org');
  await page.fill('#tbPassword', 'mail secret');
  await j.screenshot(page, 'smtp-settings');
  await submit(page, '#smtpSubmit');
  await page.waitForSelector('#forgot_form');
  assert.match(await page.textContent('#accountMessage'), /The mail settings are saved/);
  assert.equal(await page.$('#smtp_form'), null);
  // Logged out again, the password is forgotten.
  await page.goto(`${j.privateURL}/a.html`, { waitUntil: 'load' });
  await page.waitForSelector('#login_form');
  await follow(page, '#forgotLink');

  await page.fill('#username_or_email', kUser);
  await submit(page, '#forgotSubmit');
  assert.match(await page.textContent('#accountMessage'), /Successful/);
  await j.screenshot(page, 'mail-sent');
  const mail = await waitForFile(path.join(journey.smtp.folder, 'mail-1.eml'));
  assert.match(mail, new RegExp(`^RCPT TO: ${kMail.replace('.', '\\.')}\\r?$`, 'm'));
  assert.match(mail, /^AUTH: gallery@example.org mail secret\r?$/m);
  const otp = /One-time password: (\S+)/.exec(mail)[1];
  assert.ok(otp.length >= 16, otp);

  // Logged in with it once: the user's pages, the private album there.
  await follow(page, '#loginLink');
  await page.fill('#login', kUser);
  await page.fill('#password', otp);
  await submit(page, '#loginSubmit');
  await page.waitForSelector('#menubar');
  assert.equal(await page.textContent('#menuIdentification .menu-title'), kUser);
  await page.goto(`${j.privateURL}/index.html?category=${journey.albums.Letters}`);
  await j.expectImagesLoaded(page, 'img.thumbimg');
  await j.screenshot(page, 'otp-login');

  // As the mail says: a new password in the profile, without the forgotten one.
  await follow(page, '#profileLink');
  assert.ok(await page.isVisible('#oneTimeNote'));
  assert.ok(await page.isHidden('#password'), 'the profile asks for the forgotten password');
  await page.fill('#use_new_pwd', kNewPassword);
  await page.fill('#passwordConf', kNewPassword);
  await submit(page, '#profileSubmit');
  const refusal = await page.$('#profile_form .errors');
  assert.equal(refusal && await refusal.textContent(), null);
  await follow(page, '#menuIdentification a[href="./a.html"]');

  // The one-time password is spent, the old password replaced: the new one logs in.
  for (const refused of [otp, kPassword]) {
    await page.fill('#login', kUser);
    await page.fill('#password', refused);
    await submit(page, '#loginSubmit');
    assert.match(await page.textContent('#accountMessage'), /Invalid username or password!/);
  }
  await page.fill('#password', kNewPassword);
  await submit(page, '#loginSubmit');
  await page.waitForSelector('.album-tile');

  // The road back to the public gallery, without a new sign-in.
  await follow(page, '#switchGallery');
  assert.equal(new URL(page.url()).host, new URL(j.baseURL).host);
  await page.waitForSelector('.album-tile');
  await j.screenshot(page, 'back-to-public');
});

// ---- the viewer ----

step('the viewer opens a local folder; its add-to dialog imports the picture shown', async (j) => {
  const folder = journey.folders[kCameraRoll];
  const address = await openOnRunningHost(journey.suite.root, journey.suite.hostEnv,
                                          new URL(j.baseURL).port, folder);
  const page = await j.newPage();
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForSelector('#shown');
  assert.equal(await page.$$eval('#galley li', (li) => li.length), kCameraRollItems.length);
  const photoName = path.basename(j.item('jpeg_orientation_6').source);
  assert.ok((await page.textContent('#caption')).startsWith(photoName));
  await j.screenshot(page, 'viewer');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.getElementById('shown').tagName === 'VIDEO');
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.getElementById('shown').tagName === 'IMG');

  await page.click('#addto a.preview-box');
  const frame = page.frameLocator('#addto_frame');
  await frame.locator('.picname').waitFor();
  assert.equal(await frame.locator('.picname').textContent(), photoName);
  // The dialog fills its album chooser as it opens; an album made before
  // that list came would be dropped from the chooser by it.
  await frame.locator('#category option').first().waitFor({ state: 'attached' });
  page.once('dialog', (dialog) => dialog.accept('From the phone'));
  await frame.locator('#new_album').click();
  await frame.locator('#category option', { hasText: 'From the phone' }).waitFor({ state: 'attached' });
  await frame.locator('#addto_submit').click();
  await frame.locator('#infos0:not([hidden])').waitFor();
  await j.screenshot(page, 'add-to');
  const album = await frame.locator('#category').inputValue();

  // "Visit Gallery": the public gallery lists the new album with the photo.
  await follow(page, '#visit_gallery');
  assert.equal(new URL(page.url()).host, new URL(j.baseURL).host);
  const { page: listing } = await j.open(`/index.html?category=${album}`);
  assert.equal((await listed(listing)).length, 1);
  await j.expectImagesLoaded(listing, 'img.thumbimg');
  await j.screenshot(listing, 'imported-from-viewer');
});

step('the host ends cleanly', async () => {
  await journey.suite.context.close();
  const status = await stopHost(journey.host.child);
  assert.deepEqual(status, { code: 0, signal: null });
  if (journey.smtp) journey.smtp.child.stdin.end();
  fs.rmSync(journey.tmp, { recursive: true, force: true });
});
