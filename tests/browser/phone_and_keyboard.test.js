// What a person meets by keyboard and on a phone, on the shared test media
// and on folders made for the test: the Albums menu is not walked by Tab
// while closed, the folder browser keeps the focus in its list, the folder
// table and the configuration fit a phone, the calendar's weekdays are all
// short or all whole, and the album action bar takes one or two rows.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { test, assert } = require('./lib/harness');

const kDesktop = { width: 1366, height: 768 };
const kPhone = { width: 390, height: 844 };

// A description of the focused element, and whether it lies in the
// Albums menu's list.
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return {
      inMenu: Boolean(e && e.closest('.menu-albums > ul')),
      thumbnail: Boolean(e && e.closest('.wrapper .item, .album-tile')),
      text: e ? `${e.tagName} ${e.id} ${(e.textContent || '').trim().slice(0, 30)}` : '',
    };
  });
}

const menuShown = (page) => page.$eval('.menu-albums > ul', (ul) => getComputedStyle(ul).display !== 'none');

test('Tab goes past the closed Albums menu; Enter opens it, Escape and leaving it close it', async (h) => {
  const travel = h.album('travel');
  const { page } = await h.open(`/index.html?category=${travel.id}`);
  await page.setViewportSize(kDesktop);
  const albums = await page.locator('.menu-albums > ul a').count();
  assert.ok(albums >= 5, `${albums} albums in the menu`);

  // From the top of the page to the first tile or thumbnail.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const walked = [];
  for (let i = 0; i < 40; i += 1) {
    await page.keyboard.press('Tab');
    const f = await focused(page);
    walked.push(f.text);
    assert.ok(!f.inMenu, `Tab entered the closed menu: ${walked.join(' | ')}`);
    if (f.thumbnail) break;
  }
  assert.ok((await focused(page)).thumbnail, walked.join(' | '));
  assert.ok(!(await menuShown(page)));

  // The opener is a button: Enter opens the list, Tab goes into it.
  await page.focus('.menu-albums .menu-parent');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.menu-albums .menu-parent')
    .getAttribute('aria-expanded') === 'true');
  await page.keyboard.press('Tab');
  assert.ok((await focused(page)).inMenu);
  // Escape closes it and gives the focus back to the opener.
  await page.keyboard.press('Escape');
  assert.ok(!(await menuShown(page)));
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('menu-parent')), true);
  // Space opens it too; Tab back out of it closes it.
  await page.keyboard.press(' ');
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.menu-albums > ul')).display !== 'none');
  await page.keyboard.press('Shift+Tab');
  assert.ok(!(await menuShown(page)));
});

// Folders for the folder page: `name` below a folder of the test, each
// holding `photos` distinct JPEG files and the sub-folders listed.
function makeFolder(h, relative, photos) {
  const folder = path.join(h.suite.root, '..', 'folders', relative);
  fs.mkdirSync(folder, { recursive: true });
  const bytes = fs.readFileSync(h.item('jpeg_orientation_1').source);
  for (let i = 0; i < photos; i += 1) {
    fs.writeFileSync(path.join(folder, `photo_${i}.jpg`), Buffer.concat([bytes, Buffer.from(relative + i)]));
  }
  return folder;
}

async function browseTo(page, folder) {
  await page.fill('#browserPath', folder);
  await page.click('#browserGo');
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f, folder);
}

test('the folder browser keeps the focus in its list when a folder opens', async (h) => {
  const top = makeFolder(h, 'keys', 0);
  makeFolder(h, 'keys/one/two', 1);
  const { page } = await h.open('/admin.html?page=folder');
  await page.waitForFunction(() => document.getElementById('browserCurrent').textContent !== '');
  await browseTo(page, top);
  assert.match(await page.textContent('#browserInfo'), /^Media files in this folder: 0 \(jpg, png/);

  await page.focus('#browserFolders a[data-name="one"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f,
                             path.join(top, 'one'));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.name), 'two');
  // A folder without sub-folders: the focus is on the (empty) list.
  await page.keyboard.press('Enter');
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f,
                             path.join(top, 'one', 'two'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'browserFolders');
  assert.match(await page.textContent('#browserInfo'), /^Media files in this folder: 1 /);
  // Up to where the Up button turns off, the focus stays on the page's controls.
  await page.focus('#browserUp');
  await page.keyboard.press('Enter');
  await page.waitForFunction((f) => document.getElementById('browserCurrent').textContent === f,
                             path.join(top, 'one'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'browserUp');
});

// The right edge of the widest of the elements, and whether the
// administration's content box scrolls sideways.
function overflow(page, selector) {
  return page.evaluate((s) => {
    const content = document.querySelector('.admin-content');
    return {
      right: Math.max(...[...document.querySelectorAll(s)].map((e) => e.getBoundingClientRect().right)),
      scrolls: content.scrollWidth > content.clientWidth,
    };
  }, selector);
}

// The counts of a folder row as read: the files imported, the separator
// that the style sheet puts before the files of the folder, those files.
function counts(row) {
  return row.evaluate((tr) => {
    const pending = tr.querySelector('span.pending');
    const separator = getComputedStyle(pending, '::before').content.replace(/^"|"$/g, '');
    const text = tr.querySelector('span.uploaded').textContent + (separator === 'none' ? '' : separator) +
      pending.textContent;
    return text.replace(/\s+/g, ' ').trim();
  });
}

test('the folder table is headed, its counts read "imported / in the folder", and it fits a phone', async (h) => {
  const folder = makeFolder(h, 'a folder whose name is far too long for one line of a phone screen', 2);
  const { page } = await h.open('/admin.html?page=folder');
  await page.setViewportSize(kDesktop);
  await page.waitForFunction(() => document.getElementById('browserCurrent').textContent !== '');
  assert.ok(await page.isHidden('#folderTable thead'), 'headings over no row');
  await browseTo(page, folder);
  await page.click('#addFolder');
  const row = page.locator('tr.folder-row', { has: page.locator('span.state', { hasText: folder }) });
  await row.waitFor();
  assert.deepEqual(await page.$$eval('#folderTable thead th', (cells) => cells.map((c) => c.textContent)),
                   ['Album', 'Folder', 'Files imported / in the folder', 'Progress', 'Cancel']);
  assert.equal(await counts(row), '0 files / 2 files');

  await page.setViewportSize(kPhone);
  const fit = await overflow(page, '#folderTable, #folderTable tr.folder-row td');
  assert.ok(fit.right <= kPhone.width, `the folder table reaches ${fit.right}px`);
  assert.ok(!fit.scrolls, 'the page content scrolls sideways');
  await h.screenshot(page, 'folder-table-phone');

  // Imported, the counts are of the import.
  await page.click('#startImport');
  await page.waitForFunction(() => document.body.dataset.importDone === '1');
  assert.equal(await counts(row), '2 / 2');
});

test('the configuration\'s fields fit a phone', async (h) => {
  const { page } = await h.open('/admin.html?page=configuration&section=main');
  await page.setViewportSize(kPhone);
  const fit = await overflow(page, '#galleryTitle, .admin-content fieldset');
  assert.ok(fit.right <= kPhone.width, `the title field reaches ${fit.right}px`);
  assert.ok(!fit.scrolls, 'the page content scrolls sideways');
});

// The weekday headings of the month grid as shown, and whether any is cut.
async function weekdays(page) {
  await page.waitForFunction(() => {
    const doc = document.getElementById('ifr').contentDocument;
    return doc && doc.readyState === 'complete' && doc.querySelectorAll('table.calMonth th').length === 7;
  });
  return page.evaluate(() => {
    const doc = document.getElementById('ifr').contentDocument;
    const cells = [...doc.querySelectorAll('table.calMonth th')];
    return { names: cells.map((th) => th.innerText.trim()),
             cut: cells.filter((th) => th.scrollWidth > th.clientWidth).map((th) => th.innerText) };
  });
}

test('the calendar\'s weekdays are all whole on a desktop and all short on a phone', async (h) => {
  const { page } = await h.open('/index.html?created_list=1&cal=calendar&posted=2023-7');
  await page.setViewportSize(kDesktop);
  let shown = await weekdays(page);
  assert.deepEqual([...shown.names].sort(),
                   ['Friday', 'Monday', 'Saturday', 'Sunday', 'Thursday', 'Tuesday', 'Wednesday']);
  assert.deepEqual(shown.cut, []);
  await page.setViewportSize(kPhone);
  await page.reload({ waitUntil: 'load' });
  shown = await weekdays(page);
  assert.deepEqual([...shown.names].sort(), ['Fri', 'Mon', 'Sat', 'Sun', 'Thu', 'Tue', 'Wed']);
  assert.deepEqual(shown.cut, []);
  // The short form names the whole day for assistive technology.
  assert.equal(await page.evaluate(() => document.getElementById('ifr').contentDocument
    .querySelector('abbr.weekday-short[title="Wednesday"]').textContent), 'Wed');
  await h.screenshot(page, 'calendar-phone');
});

test('the album action bar takes one or two rows on a phone, each button named', async (h) => {
  const travel = h.album('travel');
  const { page } = await h.open(`/index.html?category=${travel.id}`);
  await page.setViewportSize(kPhone);
  const bar = await page.$$eval('ul.categoryActions > li > a.action-button', (links) => links.map((a) => ({
    top: Math.round(a.getBoundingClientRect().top),
    right: a.getBoundingClientRect().right,
    name: a.textContent.trim(),
  })));
  assert.ok(bar.length >= 6, `${bar.length} buttons`);
  const rows = new Set(bar.map((b) => b.top));
  assert.ok(rows.size <= 2, `${rows.size} rows: ${JSON.stringify(bar)}`);
  for (const b of bar) {
    assert.notEqual(b.name, '');
    assert.ok(b.right <= kPhone.width, JSON.stringify(b));
  }
  await h.screenshot(page, 'action-bar-phone');
});
