// The album actions of the administration pages in the browser: albums
// added on the album list, filled with photos, ordered, moved (and a move
// refused) on the move page, their photos deleted, each step seen on the
// visitor's index page; the dashboard's storage size. The test works on
// albums it makes itself and leaves them without photos, so that the index
// shows the shared gallery as before.
'use strict';

const { test, assert } = require('./lib/harness');

function albumNames(page) {
  return page.$$eval('.album-tile .album-name', (spans) => spans.map((s) => s.textContent));
}

async function indexNames(h, query = '') {
  const { page } = await h.open(`/index.html${query}`);
  const names = await albumNames(page);
  await page.close();
  return names;
}

// Submits the form of `button` and waits for the page it answers with.
async function submit(page, button) {
  await Promise.all([page.waitForNavigation(), page.click(button)]);
}

// A new album through the album list's form; returns its id.
async function addAlbum(h, typed) {
  const { page } = await h.open('/admin.html?page=cat_list');
  await page.fill('#virtualName', typed);
  await submit(page, '#submitAdd');
  const box = await page.textContent('#catListInfos');
  assert.match(box, /Virtual album added/);
  const href = await page.getAttribute('#catListInfos a[href*="category="]', 'href');
  const id = Number(/category=(\d+)/.exec(href)[1]);
  await page.close();
  return id;
}

// The import of one file into an album, as the folder import page's script
// sends it, and the summary the page asks for at the end. Returns the new
// image's id and the album's count.
async function importInto(page, album, source) {
  const reply = await page.evaluate(async ({ album, source }) => {
    const r = await fetch(`./upload.html?category=${album}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `file=${source}`,
    });
    return r.text();
  }, { album, source });
  const json = JSON.parse(reply);
  assert.equal(json.stat, 'ok', reply);
  const summary = await page.evaluate(async ({ album, image }) => {
    const r = await fetch(`./ws.php?method=upload.complete&id=${album}&ids=${image}`);
    return r.json();
  }, { album, image: json.result ? json.result.image_id : '' });
  assert.equal(summary.stat, 'ok');
  assert.equal(summary.result[0].cat_id, String(album));
  return { image: json.result.image_id, count: Number(summary.result[0].nb_photos) };
}

// The delete button of the photo edit box.
async function deleteImage(page, image) {
  return page.evaluate(async (id) => {
    const r = await fetch(`./ws.php?method=delete.images&id=${id}`);
    return r.text();
  }, image);
}

test('albums added, ordered and moved on the administration pages follow on the index page',
  async (h) => {
    const stamp = String(Date.now() % 1000000);
    const tripName = `Trip “${stamp}” & co`;
    const harbourName = `Harbour ${stamp}`;
    // Typed with blanks around and a character names may not hold.
    const trip = await addAlbum(h, `  Trip “${stamp}” & co/ `);
    const harbour = await addAlbum(h, harbourName);

    // An album without photos has no tile; one photo each gives both a tile.
    assert.ok(!(await indexNames(h)).includes(tripName));
    const jpegs = h.imported().filter((i) => i.ext === 'jpg');
    assert.ok(jpegs.length >= 2);
    const { page: admin } = await h.open('/admin.html?page=cat_list');
    const tripPhoto = await importInto(admin, trip, jpegs[0].source);
    const harbourPhoto = await importInto(admin, harbour, jpegs[1].source);
    assert.equal(tripPhoto.count, 1);
    assert.equal(harbourPhoto.count, 1);
    let names = await indexNames(h);
    assert.ok(names.includes(tripName), names.join(' | '));
    assert.ok(names.includes(harbourName));

    // A new album comes first; the manual order: the trip's row dragged onto
    // the top half of the harbour's, saved. The other albums keep their
    // order among themselves.
    assert.ok(names.indexOf(harbourName) < names.indexOf(tripName), names.join(' | '));
    const { page: list } = await h.open('/admin.html?page=cat_list');
    const before = await list.$$eval('#categoryOrdering > li', (lis) => lis.map((li) => li.id));
    await list.dragAndDrop(`#cat_${trip} .albumCounts`, `#cat_${harbour}`,
      { targetPosition: { x: 20, y: 2 } });
    const dragged = await list.$$eval('#categoryOrdering > li', (lis) => lis.map((li) => li.id));
    assert.equal(dragged.indexOf(`cat_${trip}`) + 1, dragged.indexOf(`cat_${harbour}`), dragged.join());
    await submit(list, '#submitManualOrder');
    const after = await list.$$eval('#categoryOrdering > li', (lis) => lis.map((li) => li.id));
    assert.deepEqual(after, dragged);
    const others = (ids) => ids.filter((id) => id !== `cat_${harbour}` && id !== `cat_${trip}`);
    assert.deepEqual(others(after), others(before));
    names = await indexNames(h);
    assert.ok(names.indexOf(tripName) < names.indexOf(harbourName), names.join(' | '));

    // The harbour moved into the trip: the index shows it inside.
    const { page: move } = await h.open('/admin.html?page=cat_move');
    await move.selectOption('#moveSelection', String(harbour));
    await move.selectOption('#moveParent', String(trip));
    await submit(move, '#moveSubmit');
    assert.match(await move.textContent('#catMoveInfos'), /1 album moved/);
    names = await indexNames(h);
    assert.ok(!names.includes(harbourName), names.join(' | '));
    assert.ok(names.includes(tripName));
    assert.deepEqual(await indexNames(h, `?category=${trip}`), [harbourName]);

    // The trip under its own sub-album: refused with the error box, nothing moves.
    await move.selectOption('#moveSelection', String(trip));
    await move.selectOption('#moveParent', String(harbour));
    await submit(move, '#moveSubmit');
    const refusal = await move.textContent('#catMoveInfos .errors');
    assert.match(refusal, /cannot be moved/);
    assert.ok(await move.isVisible('#catMoveInfos .errors'));
    await h.screenshot(move, 'refused-move');
    names = await indexNames(h);
    assert.ok(names.includes(tripName));
    assert.deepEqual(await indexNames(h, `?category=${trip}`), [harbourName]);

    // And back to the top level.
    await move.selectOption('#moveSelection', String(harbour));
    await move.selectOption('#moveParent', '0');
    await submit(move, '#moveSubmit');
    assert.match(await move.textContent('#catMoveInfos'), /1 album moved/);
    assert.ok((await indexNames(h)).includes(harbourName));

    // Their photos deleted, the albums have no tiles any more, and the
    // gallery shows what it showed before.
    assert.equal(await deleteImage(admin, 'x'), '<ul><li>datatype mismatch</li></ul>');
    assert.equal(await deleteImage(admin, harbourPhoto.image), 'ok');
    assert.equal(await deleteImage(admin, tripPhoto.image), 'ok');
    names = await indexNames(h);
    assert.ok(!names.includes(tripName) && !names.includes(harbourName), names.join(' | '));
  });

test('the dashboard shows the storage size of the data folder', async (h) => {
  const { page } = await h.open('/admin.html');
  await page.waitForFunction(() => /GB$/.test(document.getElementById('storageUsed').textContent));
  const text = await page.textContent('#storageUsed');
  assert.match(text, /^\d+\.\d\dGB$/);
  await h.screenshot(page, 'dashboard');
});
