// Small things a person meets on the way, on the shared test media: the
// picture page's address follows the photo shown, Escape closes the photo
// edit box also from inside it, and empty pages say what is empty.
'use strict';

const { test, assert } = require('./lib/harness');

async function listedIds(page) {
  return page.$$eval('.wrapper .item a.thumblink', (links) =>
    links.map((a) => new URL(a.href).searchParams.get('id')));
}

async function waitForName(page, name) {
  await page.waitForFunction((n) => document.getElementById('pictureName').textContent === n, name);
}

test('the picture page\'s address follows the photo shown, without a history entry per photo', async (h) => {
  const family = h.album('family');
  const { page: index } = await h.open(`/index.html?category=${family.id}`);
  const ids = await listedIds(index);
  assert.ok(ids.length >= 3, `family lists ${ids.length} items`);
  const nameOf = (id) => h.media.items.find((i) => String(i.id) === id).name;
  await Promise.all([index.waitForNavigation(),
                     index.click(`.wrapper .item a.thumblink[href*="id=${ids[0]}"]`)]);
  const page = index;
  await waitForName(page, nameOf(ids[0]));
  const entries = await page.evaluate(() => history.length);

  // The arrow key, then the Next link.
  await page.keyboard.press('ArrowRight');
  await waitForName(page, nameOf(ids[1]));
  await page.waitForFunction((id) => new URL(location.href).searchParams.get('id') === id, ids[1]);
  await page.click('a.next');
  await waitForName(page, nameOf(ids[2]));
  await page.waitForFunction((id) => new URL(location.href).searchParams.get('id') === id, ids[2]);
  assert.equal(new URL(page.url()).searchParams.get('category'), String(family.id));
  assert.equal(await page.evaluate(() => history.length), entries);

  // A reload shows the same photo at the same place of the listing.
  await page.reload({ waitUntil: 'load' });
  await waitForName(page, nameOf(ids[2]));
  assert.equal(await page.textContent('#photoPosition'), `3 / ${ids.length}`);
});

test('Escape closes the picture page\'s edit box, also with the focus inside it', async (h) => {
  const sea = h.album('sea');
  const { page: index } = await h.open(`/index.html?category=${sea.id}`);
  const ids = await listedIds(index);
  const { page } = await h.open(`/picture.html?category=${sea.id}&id=${ids[0]}`);
  await page.waitForFunction(() => document.getElementById('pictureName').textContent !== '');
  for (const inside of [false, true]) {
    await page.click('#cmdedit a');
    await page.waitForSelector('#overlay:not([hidden]) iframe.edit-frame');
    const frame = page.frameLocator('#overlay iframe.edit-frame');
    await frame.locator('#photoName').waitFor();
    if (inside) await frame.locator('#photoName').focus();
    await page.keyboard.press('Escape');
    await page.waitForSelector('#overlay', { state: 'hidden' });
  }
});

test('an empty album and a search that finds nothing say so, with what to do', async (h) => {
  // A new album, still empty.
  const { page } = await h.open('/admin.html?page=cat_list');
  await page.fill('#virtualName', 'Still empty');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#submitAdd')]);
  const link = page.locator('#categoryOrdering .albumName a', { hasText: 'Still empty' });
  const album = new URL(await link.evaluate((a) => a.href)).searchParams.get('parent_id');
  const { page: listing } = await h.open(`/index.html?category=${album}`);
  assert.match(await listing.textContent('#albumNoPhoto'), /This album holds no photo yet\./);
  assert.equal(await listing.getAttribute('#albumNoPhoto a', 'href'),
               `./admin.html?page=photos_add&album=${album}`);

  // The advanced search for a word no photo has.
  const { page: search } = await h.open('/index.html?search=1');
  await search.waitForSelector('#searchForm[data-sliders-ready="1"]');
  await search.fill('#search_allwords', 'zebracrossing');
  await Promise.all([search.waitForNavigation({ waitUntil: 'load' }), search.click('#searchSubmit')]);
  assert.match(await search.textContent('#searchNothing'), /No photo matches this search\./);
  assert.equal(await search.getAttribute('#searchNothing a', 'href'), './index.html?search=1');
});
