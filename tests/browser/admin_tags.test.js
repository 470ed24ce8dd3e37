// The tags page, the photo box, the cover editor and the statistics in the
// browser on the shared test media. Each test works on a tag it makes
// itself and puts back what it changed of the shared images.
'use strict';

const { test, assert } = require('./lib/harness');

async function tagNames(page) {
  return page.$$eval('#tagList .tag-name', (spans) => spans.map((s) => s.textContent));
}

async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

test('the tags page adds, renames and deletes a tag, and the tag cloud follows', async (h) => {
  const { page } = await h.open('/admin.html?page=tags');
  await page.fill('#addTag', 'Dawn & dusk');
  await submit(page, '#addTagSubmit');
  assert.match(await page.textContent('#tagInfos'), /Dawn & dusk/);
  assert.ok((await tagNames(page)).includes('Dawn & dusk'));
  // The same name in other letters is refused with the name as typed.
  await page.fill('#addTag', 'DAWN & DUSK');
  await submit(page, '#addTagSubmit');
  assert.match(await page.textContent('#tagInfos .errors'), /DAWN & DUSK/);

  // Typing in the filter hides the other tags.
  await page.fill('#searchTags', 'dawn');
  const shown = await page.$$eval('#tagList li.tag-item', (items) =>
    items.filter((i) => !i.hidden).map((i) => i.querySelector('.tag-name').textContent));
  assert.deepEqual(shown, ['Dawn & dusk']);

  // Tag a photo through its box, with a new title.
  const photo = h.item('png');
  const box = await h.open(`/admin.html?page=photo&photo=${photo.id}`);
  const title = await box.page.inputValue('#photoName');
  // The new tag joins the photo's tags: the others stay chosen.
  const chosen = await box.page.$$eval('#photoTags option:checked', (o) => o.map((x) => x.value));
  const added = await box.page.$eval('#photoTags', (select) =>
    Array.from(select.options).find((o) => o.textContent === 'Dawn & dusk').value);
  await box.page.selectOption('#photoTags', [...chosen, added]);
  await box.page.fill('#photoName', 'Diagram at dawn');
  await box.page.click('#photoSubmit');
  await box.page.waitForFunction(() => /Saved/.test(document.getElementById('photoAnswer').textContent));
  await h.screenshot(box.page, 'photo-box');

  // The visitor sees the tag in the cloud and the title on the picture page.
  const cloud = await h.open('/index.html?tags=all');
  assert.match(await cloud.page.textContent('body'), /Dawn & dusk/);
  // The picture page walks the listing last shown: the album's.
  const album = photo.albums[0];
  await h.open(`/index.html?category=${album}`);
  const picture = await h.open(`/picture.html?category=${album}&id=${photo.id}`);
  await picture.page.waitForFunction(() => /Diagram at dawn/.test(document.body.textContent));

  // The title goes back as it was.
  await box.page.goto(h.url(`/admin.html?page=photo&photo=${photo.id}`));
  await box.page.fill('#photoName', title);
  await box.page.click('#photoSubmit');
  await box.page.waitForFunction(() => /Saved/.test(document.getElementById('photoAnswer').textContent));

  // Rename the tag through the edit form, then delete it.
  await page.goto(h.url('/admin.html?page=tags'));
  const id = await page.$eval('#tagList li.tag-item:has(.tag-name:text-is("Dawn & dusk"))',
    (li) => li.dataset.id);
  await page.check(`#tagList input[name="tags"][value="${id}"]`);
  await page.selectOption('#selectAction', 'edit');
  await submit(page, '#showActionForm');
  await page.fill(`input[name="tag_name-${id}"]`, 'Dawn and dusk');
  await submit(page, '#tagEditSubmit');
  assert.ok((await tagNames(page)).includes('Dawn and dusk'));
  await page.check(`#tagList input[name="tags"][value="${id}"]`);
  await page.selectOption('#selectAction', 'delete');
  await page.check('#confirmDeletion');
  await submit(page, '#deleteTags');
  assert.ok(!(await tagNames(page)).includes('Dawn and dusk'));
  await h.screenshot(page, 'tags');
});

test('the cover editor saves a cropped image and a frame of the video', async (h) => {
  const photo = h.item('jpeg_large');
  const { page } = await h.open(`/admin.html?page=coi&photo=${photo.id}`);
  await page.waitForFunction(() => document.getElementById('coverCanvas').width > 100);
  const box = await page.$eval('#coverCanvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, width: c.width };
  });
  await page.mouse.move(box.x + box.w * 0.25, box.y + box.h * 0.25);
  await page.mouse.down();
  await page.mouse.move(box.x + box.w * 0.75, box.y + box.h * 0.75, { steps: 5 });
  await page.mouse.up();
  const cropped = await page.$eval('#coverCanvas', (c) => c.width);
  assert.ok(cropped < box.width && cropped > box.width / 4, `${cropped} of ${box.width}`);
  await page.click('#coverSave');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('coverAnswer').textContent));
  await h.screenshot(page, 'cover-image');

  // The video's editor asks only for files that exist: no cover before the
  // first save, no video loaded as a picture.
  const clip = h.item('clip_mp4');
  const video = { page: await h.newPage() };
  const failed = [];
  video.page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
  video.page.on('requestfailed', (r) => failed.push(`failed ${r.url()}`));
  await video.page.goto(h.url(`/admin.html?page=coi&photo=${clip.id}`), { waitUntil: 'load' });
  await video.page.waitForFunction(() => {
    const v = document.getElementById('coverVideo');
    return v && v.readyState >= 2 && v.videoWidth > 0;
  });
  await video.page.click('#coverGrab');
  await video.page.click('#coverSave');
  await video.page.waitForFunction(() => /Saved/.test(document.getElementById('coverAnswer').textContent));
  await h.screenshot(video.page, 'cover-video');
  assert.deepEqual(failed, []);
});

test('the statistics count the start pages this test opened', async (h) => {
  const { page } = await h.open('/admin.html?page=stats');
  const countsOf = async () => page.$$eval('#dailyStats tr', (rows) => {
    const counts = {};
    for (const row of rows) {
      const cells = row.querySelectorAll('td');
      if (cells.length === 3) counts[cells[0].textContent.trim()] = Number(cells[1].textContent.trim() || 0);
    }
    return counts;
  });
  const total = (counts) => Object.values(counts).reduce((sum, n) => sum + n, 0);
  const before = total(await countsOf());
  // Views that straddle the turn of an hour are counted under two hours: the
  // three are then made again, and a second round cannot straddle one more.
  const hourOf = (d) => [d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()].join('-');
  let opened = 0;
  let first;
  let last;
  do {
    first = new Date();
    for (let i = 0; i < 3; i++) await h.open('/a.html');
    last = new Date();
    opened += 3;
  } while (hourOf(first) !== hourOf(last));
  await page.reload();
  assert.equal(total(await countsOf()), before + opened);
  // Down to the hours: the year, its month, the day.
  const year = last.getFullYear();
  const month = last.getMonth() + 1;
  await submit(page, `#dailyStats a[href$="year=${year}"]`);
  await submit(page, `#dailyStats a[href$="year=${year}&month=${month}"]`);
  await submit(page, `#dailyStats a[href$="&day=${last.getDate()}"]`);
  const hour = String(last.getHours()).padStart(2, '0');
  assert.ok((await countsOf())[hour] >= 3, `hour ${hour} counts the last three views`);
  await h.screenshot(page, 'statistics');
});
