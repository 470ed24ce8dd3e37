// The advanced search, the quick search, the GPS places and the tag index
// in the browser on the shared test media: the form opened from the
// menubar, words and a date range set on the slider, the narrowed listing
// with its rules box; the quick search box and the sort box on its result;
// the places of the four hemispheres and their listings; the tag cloud and
// the letter boxes with Chinese tags.
'use strict';

const { test, assert, chooseSortOrder } = require('./lib/harness');

// The image ids a listing links to, sorted.
async function listedIds(page) {
  const hrefs = await page.$$eval('.wrapper .item a[href*="picture.html"]',
                                  (links) => links.map((a) => a.getAttribute('href')));
  const ids = new Set(hrefs.map((href) => Number(/[?&]id=(\d+)/.exec(href)[1])));
  return [...ids].sort((a, b) => a - b);
}

function idsOf(h, keys) {
  return keys.map((key) => h.item(key).id).sort((a, b) => a - b);
}

function tagOf(h, key) {
  const tag = h.media.tags.find((t) => t.key === key);
  assert.ok(tag, `no tag ${key}`);
  return tag;
}

// Waits for the date sliders that the page asks for after loading.
async function slidersReady(page) {
  await page.waitForSelector('#searchForm[data-sliders-ready="1"]');
  await page.waitForSelector('#createdate_li .range-slider input.range-slider-min');
}

async function openSearchFromMenu(h) {
  const { page } = await h.open('/index.html');
  await Promise.all([page.waitForNavigation(), page.click('#quicksearch a[href$="search=1"]')]);
  assert.match(page.url(), /search=1$/);
  await slidersReady(page);
  return page;
}

async function pressTimes(page, selector, key, times) {
  await page.focus(selector);
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
}

test('words and a creation-date range on the slider narrow the listing', async (h) => {
  const page = await openSearchFromMenu(h);
  // The slider offers every creation day of the gallery, the whole range
  // chosen at first.
  const info = '#createdate_li .slider-info';
  assert.equal(await page.textContent(info), '1968-05-01 - 2024-01-01');
  assert.ok(await page.isVisible('#createdate_li .range-slider'));
  assert.ok(!(await page.isVisible('#postdate_li')));
  await h.screenshot(page, 'search-form');

  await page.fill('#search_allwords', 'IMG');
  // Days: 1968-05-01 2020-02-29 2021-03-27 2022-12-24 2023-07-14 2023-07-15
  // 2023-08-02 2024-01-01. The minimum four days on, the maximum two back.
  await pressTimes(page, '#createdate_li input.range-slider-min', 'ArrowRight', 4);
  await pressTimes(page, '#createdate_li input.range-slider-max', 'ArrowLeft', 2);
  assert.equal(await page.textContent(info), '2023-07-14 - 2023-07-15');
  assert.equal(await page.inputValue('#createdate_li input[name="createdate_min"]'), '2023-07-14');
  assert.equal(await page.inputValue('#createdate_li input[name="createdate_max"]'), '2023-07-15');
  // The thumbs cannot cross: the minimum stops at the maximum.
  await pressTimes(page, '#createdate_li input.range-slider-min', 'ArrowRight', 3);
  assert.equal(await page.textContent(info), '2023-07-15 - 2023-07-15');
  await pressTimes(page, '#createdate_li input.range-slider-min', 'ArrowLeft', 1);
  assert.equal(await page.textContent(info), '2023-07-14 - 2023-07-15');
  await h.screenshot(page, 'search-slider');

  await Promise.all([page.waitForNavigation(), page.click('#searchSubmit')]);
  assert.match(page.url(), /search=q/);
  assert.deepEqual(await listedIds(page), idsOf(h, ['jpeg_orientation_1', 'jpeg_orientation_2',
                                                    'jpeg_orientation_3', 'jpeg_orientation_4']));
  await h.expectImagesLoaded(page, 'img.thumbimg');
  // The rules box opens from the action bar and lists both rules.
  assert.ok(!(await page.isVisible('#search_rules')));
  await page.click('a.action-button[href="#search_rules"]');
  await page.waitForSelector('#search_rules', { state: 'visible' });
  const rules = await page.textContent('#search_rules');
  assert.match(rules, /searched words: IMG/);
  assert.match(rules, /created between 2023-07-14 \(included\) and 2023-07-15 \(included\)/);
  await h.screenshot(page, 'search-results');

  // Back on the form the chosen range is kept; the reset link restores the
  // whole range.
  const { page: again } = await h.open('/index.html?search=1');
  await slidersReady(again);
  assert.equal(await again.textContent(info), '2023-07-14 - 2023-07-15');
  await again.click('#createdate_li a.slider-reset');
  assert.equal(await again.textContent(info), '1968-05-01 - 2024-01-01');
  assert.equal(await again.inputValue('#createdate_li input[name="createdate_min"]'), '1968-05-01');
});

test('a search with "&" and quotes round-trips, and an empty one says so', async (h) => {
  const page = await openSearchFromMenu(h);
  // The form keeps the last search: the whole date range first.
  await page.click('#createdate_li a.slider-reset');
  const words = 'R&D "x"';
  await page.fill('#search_allwords', words);
  await page.check('input[name="mode"][value="OR"]');
  await page.check('#search_in_tags');
  await Promise.all([page.waitForNavigation(), page.click('#searchSubmit')]);
  assert.deepEqual(await listedIds(page), idsOf(h, ['png']));
  await page.click('a.action-button[href="#search_rules"]');
  assert.match(await page.textContent('#search_rules'), /searched words: R&D "x"/);

  const { page: form } = await h.open('/index.html?search=1');
  assert.equal(await form.inputValue('#search_allwords'), words);
  assert.ok(await form.isChecked('input[name="mode"][value="OR"]'));
  assert.ok(await form.isChecked('#search_in_tags'));

  // The author whose name holds a comma is one choice and finds its photo.
  await form.fill('#search_allwords', '');
  await form.selectOption('#authors', 'Smith, John');
  await Promise.all([form.waitForNavigation(), form.click('#searchSubmit')]);
  assert.deepEqual(await listedIds(form), idsOf(h, ['jpeg_orientation_2']));

  // Nothing chosen: the form comes back with its error box.
  const { page: empty } = await h.open('/index.html?search=1');
  await slidersReady(empty);
  await empty.fill('#search_allwords', '');
  await empty.selectOption('#authors', []);
  await empty.click('#createdate_li a.slider-reset');
  await Promise.all([empty.waitForNavigation(), empty.click('#searchSubmit')]);
  assert.ok(await empty.isVisible('#searchErrors'));
  assert.ok(await empty.isVisible('#searchForm'));
  await h.screenshot(empty, 'search-empty');
});

test('the posting-date slider replaces the creation-date one', async (h) => {
  const page = await openSearchFromMenu(h);
  await page.check('input[name="date_type"][value="date_available"]');
  await page.waitForSelector('#postdate_li .range-slider', { state: 'visible' });
  assert.ok(!(await page.isVisible('#createdate_li')));
  assert.equal(await page.textContent('#postdate_li .slider-info'), '2024-05-04 - 2024-05-04');
  // The form's reset puts the creation-date slider back.
  await page.click('#searchReset');
  await page.waitForFunction(() => document.getElementById('createdate_li').style.display === '');
  assert.ok(!(await page.isVisible('#postdate_li')));
});

// Submits the menubar's quick search box with `words`.
async function quickSearch(page, words) {
  await page.fill('#qsearchInput', words);
  await Promise.all([page.waitForNavigation(), page.press('#qsearchInput', 'Enter')]);
  assert.match(page.url(), /[?&]q=/);
}

test('the quick search box finds names, authors and tags, in the sort order', async (h) => {
  const { page } = await h.open('/index.html');
  const orientations = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => `jpeg_orientation_${n}`);
  // File names in another case than typed, an author with a tag, a tag
  // alone (Chinese), and a word nothing holds.
  const cases = [
    ['img_000', orientations],
    ['ann beach', ['jpeg_orientation_3']],
    [tagOf(h, 'hongse').name, ['jpeg_orientation_1', 'jpeg_orientation_7']],
    ['nowhere-at-all', []],
  ];
  for (const [words, keys] of cases) {
    await quickSearch(page, words);
    assert.deepEqual(await listedIds(page), idsOf(h, keys), words);
  }
  await quickSearch(page, 'img_000');
  await h.expectImagesLoaded(page, 'img.thumbimg');
  // The sort box orders the same result: file name Z to A, then A to Z.
  const names = orientations.map((key) => h.item(key).name).sort();
  for (const [entry, expected] of [[2, [...names].reverse()], [1, names]]) {
    assert.deepEqual(await chooseSortOrder(page, entry), expected, `entry ${entry}`);
  }
  await page.click('#sortOrderLink');
  await Promise.all([page.waitForNavigation(),
                     page.click('#sortOrderBox a[href$="image_order=0"]')]);
});

test('GPS places of the four hemispheres open their listings', async (h) => {
  const { page } = await h.open('/index.html?gps=1');
  const titles = await page.$$eval('.letter-box-title', (hs) => hs.map((x) => x.textContent));
  assert.deepEqual(titles, ['-74, 40', '-59, -35', '116, 39', '151, -34']);
  await h.expectImagesLoaded(page, '.gps-place img');
  await h.screenshot(page, 'gps-places');
  const cells = [['-74', '40', 'jpeg_orientation_2'], ['-59', '-35', 'jpeg_orientation_4'],
                 ['116', '39', 'jpeg_orientation_1'], ['151', '-34', 'jpeg_orientation_3']];
  for (const [longitude, latitude, key] of cells) {
    const { page: places } = await h.open('/index.html?gps=1');
    await Promise.all([
      places.waitForNavigation(),
      places.click(`.gps-place[data-longitude="${longitude}"][data-latitude="${latitude}"] a img`),
    ]);
    assert.deepEqual(await listedIds(places), idsOf(h, [key]), `${longitude}, ${latitude}`);
    await h.expectImagesLoaded(places, 'img.thumbimg');
    await places.close();
  }
  // A cell of one image keeps it when asked for another.
  const row = '.gps-place[data-longitude="116"]';
  const before = await page.getAttribute(`${row} img`, 'src');
  const reply = page.waitForResponse((r) => r.url().includes('act=refresh'));
  await page.click(`${row} a.gps-refresh`);
  await reply;
  assert.equal(await page.getAttribute(`${row} img`, 'src'), before);
  assert.match(page.url(), /gps=1$/);
});

test('the tag cloud and the letter boxes, Chinese tags under their initial', async (h) => {
  const { page } = await h.open('/index.html');
  await page.click('#menuSpecials .menu-title');
  await Promise.all([page.waitForNavigation(), page.click('#menuSpecials a[href$="tags=all"]')]);
  const cloud = await page.$$eval('#fullTagCloud .tag-cloud-item', (items) =>
    items.map((i) => i.textContent));
  assert.deepEqual([...cloud].sort(), h.media.tags.map((t) => t.name).sort());
  assert.equal(await page.$$eval('#fullTagCloud span.tag-cloud-item', (s) => s.length), 1);
  await h.screenshot(page, 'tag-cloud');

  await Promise.all([page.waitForNavigation(),
                     page.click('a.action-button[href*="display_mode=letters"]')]);
  const titles = await page.$$eval('.letter-box-title', (hs) => hs.map((x) => x.textContent));
  assert.deepEqual(titles, ['2', 'B', 'H', 'R', 'É']);
  const boxNames = (letter) => page.$$eval('.letter-box', (boxes, l) => {
    const box = boxes.find((b) => b.querySelector('.letter-box-title').textContent === l);
    return [...box.querySelectorAll('.letter-box-name')].map((td) => td.textContent);
  }, letter);
  assert.deepEqual(await boxNames('B'), ['Beach', '北京']);
  assert.deepEqual(await boxNames('H'), ['harbour', '红色']);
  await h.screenshot(page, 'tag-letters');

  const beijing = tagOf(h, 'beijing');
  await Promise.all([page.waitForNavigation(),
                     page.click(`.letter-box a[href$="tags=${beijing.id}"]`)]);
  assert.deepEqual(await listedIds(page), [...beijing.items].sort((a, b) => a - b));
  await h.expectImagesLoaded(page, 'img.thumbimg');
});
