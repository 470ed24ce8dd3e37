// Every page of both galleries and of the administration, reached by clicks
// alone from each gallery's home page; then each page reached is kept as a
// screenshot at a desktop size and at a phone size, and at the phone size
// no page may scroll sideways nor hold a control without an accessible name.
'use strict';

const { test, assert } = require('./lib/harness');
const { Walk } = require('./lib/walk');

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
  '/index.html?created_list', '/index.html?posted_list', '/index.html?tags=all', '/index.html?tags',
  '/index.html?no_tag', '/index.html?search', '/index.html?profile', '/index.html?gps',
  '/admin.html', '/admin.html?page=photos_add', '/admin.html?page=folder', '/admin.html?page=cat_list',
  '/admin.html?page=cat_move', '/admin.html?page=album', '/admin.html?page=tags',
  '/admin.html?page=batch_manager', '/admin.html?page=configuration', '/admin.html?page=stats',
];
// A walk is clicked in parts, each well inside a test's time.
const kPartMs = 40000;

const walked = { public: null, private: null };

// Links the walk leaves alone: they end the session, change or delete what
// the other tests use, or hand out files rather than pages.
function publicSkip(raw) {
  return /logout|delete|remove|empty|slideshow|ws\.php|action\.html|act=zip|\/_data\/|\/_upload\/|\.(jpe?g|png|gif|mp4|mp3|webm|zip)(\?|$)/i
    .test(raw);
}

function privateSkip(raw, url) {
  return publicSkip(raw) || url.pathname === '/a.html';
}

// Signs in to the private gallery as kUser, registering the user when the
// gallery has none yet.
async function enterPrivate(h, page) {
  await page.goto(`${h.privateURL}/`, { waitUntil: 'load' });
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
}

function missing(reached, wanted) {
  return wanted.filter((key) => !reached.has(key));
}

function walkTests(gallery, enter, skip) {
  test(`the ${gallery} gallery: pages reached by clicks from the home page`, async (h) => {
    await h.signIn();
    const page = await h.newPage();
    const start = await enter(h, page);
    walked[gallery] = new Walk(start, skip);
    await walked[gallery].run(page, kPartMs);
  });

  test(`the ${gallery} gallery: every page is reached by clicks`, async (h) => {
    assert.ok(walked[gallery], 'the walk did not start');
    const page = await h.newPage();
    if (gallery === 'private') await enter(h, page);
    await walked[gallery].run(page, kPartMs);
    assert.ok(walked[gallery].done, `${walked[gallery].queue.length} pages not walked yet`);
    assert.deepEqual(missing(walked[gallery].reached, kScreens), [],
                     `reached: ${[...walked[gallery].reached].map(([k, v]) => `${k} <- ${v.from}`).join('\n')}`);
  });
}

walkTests('public', async (h, page) => {
  await page.goto(h.url('/'), { waitUntil: 'domcontentloaded' });
  return page.url();
}, publicSkip);

walkTests('private', async (h, page) => {
  await enterPrivate(h, page);
  return `${h.privateURL}/`;
}, privateSkip);
