// Every page of both galleries and of the administration, reached by clicks
// alone from each gallery's home page; then each page reached is opened at a
// desktop size and at a phone size (kept as screenshots when they are asked
// for), and at the phone size no page may scroll sideways nor hold a control
// without an accessible name.
'use strict';

const { test, assert } = require('./lib/harness');
const { Walk, publicSkip } = require('./lib/walk');
const { kActionTimeoutMs } = require('./lib/run_tree');

// The private gallery's user (the same as the private gallery's own tests,
// so that either may come first).
const kUser = 'alice';
const kPassword = 'correct horse';
const kKey = 'battery staple';

const kDesktop = { width: 1366, height: 768 };
const kPhone = { width: 390, height: 844 };

// The screens each walk must reach: the pages of the route table that a
// person sees, with the listings, boxes and administration pages they show.
const kScreens = [
  '/index.html', '/index.html?category', '/picture.html', '/index.html?favorites',
  '/index.html?most_visited', '/index.html?recent_pics', '/index.html?recent_cats', '/index.html?list',
  '/index.html?created_list', '/index.html?tags=all', '/index.html?tags',
  '/index.html?no_tag', '/index.html?search', '/index.html?profile', '/index.html?gps',
  '/admin.html', '/admin.html?page=photos_add', '/admin.html?page=folder', '/admin.html?page=cat_list',
  '/admin.html?page=cat_move', '/admin.html?page=album', '/admin.html?page=tags',
  '/admin.html?page=batch_manager', '/admin.html?page=configuration', '/admin.html?page=stats',
];
// A walk is clicked in two parts, each well inside a test's time (four
// actions' time): a quiet machine ends it in the first part, a slow one
// has the second.
const kPartMs = 3 * kActionTimeoutMs;

const walked = { public: null, private: null };

function privateSkip(raw, url) {
  return publicSkip(raw) || url.pathname === '/a.html';
}

// Signs in to the private gallery as kUser, registering the user when the
// gallery has none yet, until the gallery shows the user's own menu: a
// request of an earlier test's public page that the host answers late
// switches the galleries, and with them logs the private user out.
async function enterPrivate(h, page) {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    // The road between the galleries signs this browser in to the private
    // gallery's own address (which shares no cookie with the public one).
    await page.goto(h.url('/index.html'), { waitUntil: 'load' });
    // The road answers with a page that goes on by itself: the gallery's own
    // page is there once it shows a form or the user's menu.
    await page.$eval('#switchGallery', (a) => a.click());
    await page.waitForURL((u) => u.host === new URL(h.privateURL).host);
    await page.waitForSelector('#register_form, #login_form, #menubar', { state: 'attached' });
    if (await page.$('#register_form')) {
      await page.fill('#login', kUser);
      await page.fill('#password', kPassword);
      await page.fill('#password_conf', kPassword);
      await page.fill('#mail_address', 'alice@example.org');
      await page.fill('#enckey', kKey);
      await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#registerSubmit')]);
    } else if (await page.$('#login_form')) {
      await page.fill('#login', kUser);
      await page.fill('#password', kPassword);
      await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#loginSubmit')]);
    }
    await page.waitForSelector('#menubar');
    await page.goto(`${h.privateURL}/`, { waitUntil: 'load' });
    if (await page.$('#profileLink')) return;
  }
  assert.fail('the private gallery does not keep the user logged in');
}

// The private pages sign the user in again where a page shows the sign-in
// form in place of the page asked for: a request of an earlier test's public
// page that the host answers late switches the galleries, and with them logs
// the private user out. Says whether it signed in (the page is then asked
// for again); the sign-in pages themselves are left as they are.
async function resumePrivate(h, page) {
  if (/[?&]act=/.test(page.url()) || !(await page.$('#login_form, #register_form'))) return false;
  console.log(`signed in again at ${page.url()}`);
  await enterPrivate(h, page);
  return true;
}

function missing(reached, wanted) {
  return wanted.filter((key) => !reached.has(key));
}

function walkTests(gallery, enter, skip, resume) {
  test(`the ${gallery} gallery: pages reached by clicks from the home page`, async (h) => {
    await h.signIn();
    const page = await h.newPage();
    const start = await enter(h, page);
    walked[gallery] = new Walk(start, skip, resume && ((p) => resume(h, p)));
    await walked[gallery].run(page, kPartMs);
  });

  test(`the ${gallery} gallery: every page is reached by clicks`, async (h) => {
    assert.ok(walked[gallery], 'the walk did not start');
    const page = await h.newPage();
    if (gallery === 'private') await enter(h, page);
    if (resume) walked[gallery].resume = (p) => resume(h, p);
    await walked[gallery].run(page, kPartMs);
    assert.ok(walked[gallery].done, `${walked[gallery].queue.length} pages not walked yet`);
    // A fresh private gallery holds no photo and no tag to click; the
    // profile is linked from the private gallery's user menu (the public
    // one's holds only the default gallery and language).
    const wanted = gallery === 'public' ? kScreens.filter((k) => k !== '/index.html?profile')
      : kScreens.filter((k) => k !== '/picture.html' && k !== '/index.html?tags');
    assert.deepEqual(missing(walked[gallery].reached, wanted), [],
                     `reached: ${[...walked[gallery].reached].map(([k, v]) => `${k} <- ${v.from}`).join('\n')}`);
  });
}

// What fails a page at the phone size: a document wider than the viewport,
// and visible controls without an accessible name (described by selector).
async function phoneFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1) {
      faults.push(`scrolls sideways: ${root.scrollWidth} px in ${root.clientWidth} px`);
    }
    const named = (el) => {
      if ((el.getAttribute('aria-label') || '').trim()) return true;
      const by = el.getAttribute('aria-labelledby');
      if (by && by.split(/\s+/).some((id) => (document.getElementById(id)?.textContent || '').trim())) return true;
      const spoken = (l) => l.textContent.trim() ||
        Array.from(l.querySelectorAll('img[alt]')).some((img) => img.alt.trim());
      if (el.labels && Array.from(el.labels).some(spoken)) return true;
      if ((el.getAttribute('title') || '').trim()) return true;
      if (el.tagName === 'INPUT' && ['submit', 'button', 'reset'].includes(el.type) && el.value.trim()) return true;
      if (el.tagName === 'INPUT' && el.type === 'image' && (el.alt || '').trim()) return true;
      if (el.tagName === 'INPUT' && (el.placeholder || '').trim()) return true;
      if (el.tagName === 'SELECT' || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') return false;
      if (el.innerText.trim()) return true;
      return Array.from(el.querySelectorAll('img[alt], [aria-label]'))
        .some((x) => (x.getAttribute('alt') || x.getAttribute('aria-label') || '').trim());
    };
    const controls = document.querySelectorAll(
      'a[href], button, select, textarea, input:not([type="hidden"]), [role="button"]');
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      if (!box.width || !box.height || getComputedStyle(el).visibility === 'hidden') continue;
      if (named(el)) continue;
      const id = el.id ? `#${el.id}` : '';
      const cls = el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
      const name = el.getAttribute('name') ? `[name="${el.getAttribute('name')}"]` : '';
      const type = el.getAttribute('type') ? `[type="${el.getAttribute('type')}"]` : '';
      faults.push(`no accessible name: ${el.tagName.toLowerCase()}${id}${cls}${name}${type}`);
    }
    return [...new Set(faults)];
  });
}

// Every screen a walk reached, at both sizes; the phone faults of each.
function screenTests(gallery, enter, resume) {
  test(`the ${gallery} gallery at 1366x768 and 390x844: no page scrolls sideways, every control is named`,
    async (h) => {
      assert.ok(walked[gallery] && walked[gallery].done, 'the walk did not end');
      await h.signIn();
      const page = await h.newPage();
      if (gallery === 'private') await enter(h, page);
      const faults = [];
      for (const [key, { url }] of walked[gallery].reached) {
        await page.setViewportSize(kDesktop);
        await page.goto(url, { waitUntil: 'load' });
        if (resume && await resume(h, page)) await page.goto(url, { waitUntil: 'load' });
        await h.screenshot(page, `${gallery}-${key}-desktop`);
        await page.setViewportSize(kPhone);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
        await h.screenshot(page, `${gallery}-${key}-phone`);
        for (const fault of await phoneFaults(page)) faults.push(`${key}: ${fault}`);
      }
      assert.deepEqual(faults, []);
    });
}

walkTests('public', async (h, page) => {
  await page.goto(h.url('/'), { waitUntil: 'domcontentloaded' });
  return page.url();
}, publicSkip);

walkTests('private', async (h, page) => {
  await enterPrivate(h, page);
  return `${h.privateURL}/`;
}, privateSkip, resumePrivate);

screenTests('public', null);
screenTests('private', enterPrivate, resumePrivate);
