// The calendar of the index page in the browser on the shared test media:
// the posting calendar opened from the action bar, the month calendar with
// its frame, months and years chosen in place, and a day opened with
// exactly its images.
'use strict';

const { test, assert } = require('./lib/harness');

// The ids of the images a listing page shows, sorted.
function shownIds(page) {
  return page.$$eval('.wrapper .item a[href*="picture.html"]', (links) =>
    [...new Set(links.map((a) => Number(new URL(a.href).searchParams.get('id'))))].sort((x, y) => x - y));
}

function idsOf(items) {
  return items.map((i) => i.id).sort((x, y) => x - y);
}

// The month grid in the frame once the frame has loaded the address that
// holds `posted` ("posted=2023-8") and shows `days` days: the day numbers
// of the cells with images and their titles.
async function frameGrid(page, posted, days) {
  await page.waitForFunction(([want, n]) => {
    const frame = document.getElementById('ifr');
    const doc = frame && frame.contentDocument;
    return doc && doc.readyState === 'complete' && doc.location.href.includes(want) &&
      doc.querySelectorAll('td.calDayCellFull, td.calDayCellEmpty').length === n;
  }, [posted, days]);
  return page.evaluate(() => {
    const doc = document.getElementById('ifr').contentDocument;
    return [...doc.querySelectorAll('td.calDayCellFull')].map((td) => ({
      day: Number(td.querySelector('.calBackDate').textContent),
      title: td.querySelector('img').getAttribute('title'),
    }));
  });
}

test('the posting calendar opens from the action bar and a day shows exactly its images', async (h) => {
  const family = h.album('family');
  const { page } = await h.open(`/index.html?category=${family.id}`);
  await Promise.all([page.waitForNavigation(), page.click('a.action-button[href*="posted_list=1"]')]);
  assert.match(page.url(), /posted_list=1/);
  // The album's posting calendar: every item was posted on one day, so one
  // year and one month.
  const all = h.imported().filter((i) => i.albums.includes(family.id));
  const options = await page.$$eval('#selyear option', (o) => o.map((x) => x.textContent));
  assert.deepEqual(options, [`2024 (${all.length})`]);
  assert.match(await page.textContent('.calendarTitle'), /Post date/);
  await h.screenshot(page, 'posting-list');

  // The view switch leads to the month calendar, whose frame shows the grid.
  await page.click('#calendarViewSwitchLink');
  await Promise.all([page.waitForNavigation(), page.click('#calendarViewSwitchBox a[href*="cal=calendar"]')]);
  const grid = await frameGrid(page, 'cal=calendar', 31);
  assert.deepEqual(grid.map((c) => c.day), [4]);
  assert.match(grid[0].title, new RegExp(`^${all.length} photos$`));
  await h.expectImagesLoaded(page.frame({ name: 'ifr' }) || page, 'img');
  await h.screenshot(page, 'posting-month');

  // The day's link leads the page itself to that day's listing.
  const frame = page.frameLocator('#ifr');
  await Promise.all([page.waitForNavigation(), frame.locator('td.calDayCellFull a').first().click()]);
  assert.match(page.url(), /posted=2024-5-4/);
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForFunction((n) => document.querySelectorAll('.wrapper .item a[href*="picture.html"]').length >= n,
    Math.min(all.length, 20));
  assert.deepEqual(await shownIds(page), idsOf(all));
});

test('months and years of the creation calendar change in place', async (h) => {
  const { page } = await h.open('/index.html?created_list=1&cal=calendar&posted=2023-7');
  let grid = await frameGrid(page, 'posted=2023-7', 31);
  const july14 = ['jpeg_orientation_1', 'jpeg_orientation_2', 'jpeg_orientation_3', 'jpeg_orientation_4']
    .map((k) => h.item(k));
  assert.ok(grid.some((c) => c.day === 14 && c.title === '4 photos'));
  const pageLoads = [];
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) pageLoads.push(f.url()); });

  // A month of the bar: the bar, title and frame follow without a reload.
  await page.click('#Month12 a[href*="posted=2023-8"]');
  await page.waitForFunction(() => /August/.test(document.querySelector('.calendarTitle').textContent));
  grid = await frameGrid(page, 'posted=2023-8', 31);
  assert.deepEqual(grid.map((c) => c.day), [2]);
  assert.match(await page.textContent('#Month12 .calItemShown'), /August \(2\)/);
  assert.deepEqual(pageLoads, []);

  // The previous month lies in the same year, the next one in the next year.
  await page.click('.article-nav a.next');
  await page.waitForFunction(() => /January/.test(document.querySelector('.calendarTitle').textContent));
  assert.equal(await page.$eval('#selyear', (s) => s.selectedOptions[0].textContent), '2024 (1)');
  grid = await frameGrid(page, 'posted=2024-1', 31);
  assert.deepEqual(grid.map((c) => c.day), [1]);

  // A year before 1970 from the selector: its months and days are real.
  const value = await page.$eval('#selyear', (s) =>
    [...s.options].find((o) => o.textContent.startsWith('1968')).value);
  await page.selectOption('#selyear', value);
  await page.waitForFunction(() => /1968/.test(document.querySelector('.calendarTitle').textContent));
  assert.match(await page.textContent('#Month12 .calItemShown'), /May \(1\)/);
  grid = await frameGrid(page, 'posted=1968', 31);
  assert.deepEqual(grid.map((c) => c.day), [1]);
  assert.deepEqual(pageLoads, []);
  await h.screenshot(page, 'creation-1968');

  // Back to July 2023 through the selector and the bar; the 14th opens
  // with exactly its four photos.
  const y2023 = await page.$eval('#selyear', (s) =>
    [...s.options].find((o) => o.textContent.startsWith('2023')).value);
  await page.selectOption('#selyear', y2023);
  await page.waitForFunction(() => /August/.test(document.querySelector('.calendarTitle').textContent));
  await page.click('#Month12 a[href*="posted=2023-7"]');
  await page.waitForFunction(() => /July/.test(document.querySelector('.calendarTitle').textContent));
  grid = await frameGrid(page, 'posted=2023-7', 31);
  assert.deepEqual(grid.map((c) => c.day), [14, 15]);
  const frame = page.frameLocator('#ifr');
  await Promise.all([page.waitForNavigation(), frame.locator('td.calDayCellFull a[href*="posted=2023-7-14"]').click()]);
  assert.deepEqual(await shownIds(page), idsOf(july14));
  await h.expectImagesLoaded(page, '.wrapper img');
  await h.screenshot(page, 'creation-day');
});

test('the weekly list leads to the images of one weekday', async (h) => {
  const { page } = await h.open('/index.html?created_list=1&cal=weekly&posted=2023');
  const cells = await page.$$eval('table.calMonth td.calDayCellFull a', (links) => links.map((a) => a.href));
  assert.equal(cells.length, 3);  // Wednesday, Friday, Saturday
  const friday = cells.find((href) => /week=5/.test(href));
  assert.ok(friday);
  await Promise.all([page.waitForNavigation(), page.click('table.calMonth a[href*="week=5"]')]);
  assert.match(await page.textContent('.calendarTitle'), /Friday 2023/);
  const july14 = ['jpeg_orientation_1', 'jpeg_orientation_2', 'jpeg_orientation_3', 'jpeg_orientation_4']
    .map((k) => h.item(k));
  assert.deepEqual(await shownIds(page), idsOf(july14));
});
