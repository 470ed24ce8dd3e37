// Walks a gallery by clicks: from a start page, every link of every page
// reached is clicked (the page it is on reopened first, as the back button
// would), and each screen is recorded once. A screen is a page of the route
// table with the parameter that chooses what it shows: the administration
// page ("page=tags"), the index page's listing ("category", "tags=all",
// "search"); ids, dates and how a listing is shown are left out.
'use strict';

function screenKey(address) {
  const url = new URL(address);
  const path = url.pathname === '/' ? '/index.html' : url.pathname;
  if (path === '/admin.html') {
    const page = url.searchParams.get('page');
    return page ? `${path}?page=${page}` : path;
  }
  if (path !== '/index.html') return path;
  const names = [...new Set(url.searchParams.keys())]
    .filter((n) => !['display', 'display_mode', 'image_order', 'home', 'posted_list', 'created_list']
      .includes(n))
    .sort();
  const chosen = names.length ? names[0] : ['created_list', 'posted_list'].find((n) => url.searchParams.has(n));
  if (!chosen) return path;
  const value = url.searchParams.get(chosen);
  return `${path}?${chosen}${/^[A-Za-z_]+$/.test(value) ? `=${value}` : ''}`;
}

// Links the walk leaves alone: they end the session, change or delete what
// the other tests use, hand out files rather than pages, or take the road
// to the other gallery (walked on its own; the switch would also log the
// private user out and end in a late navigation of the other gallery).
function publicSkip(raw) {
  return /logout|delete|remove|empty|slideshow|switch_gallery|ws\.php|action\.html|act=zip|\/_data\/|\/_upload\/|\.(jpe?g|png|gif|mp4|mp3|webm|zip)(\?|$)/i
    .test(raw);
}

// The links of the page shown that the walk may click: same origin, a real
// address, not one that `skip(href, url)` leaves out. Returns raw hrefs.
async function clickableLinks(page, skip) {
  const links = await page.$$eval('a[href]', (anchors) =>
    anchors.map((a) => ({ raw: a.getAttribute('href'), href: a.href })));
  const origin = new URL(page.url()).origin;
  return links.filter((l) => {
    if (!l.raw || l.raw.startsWith('#') || /^javascript:/i.test(l.raw)) return false;
    let url;
    try { url = new URL(l.href); } catch (_) { return false; }
    return url.origin === origin && !skip(l.raw, url);
  });
}

// Clicks the first link whose href attribute is `raw` and waits for the page
// it leads to. A link whose script keeps the browser on the page (it opens a
// box) gives null.
async function clickLink(page, raw) {
  const navigation = page.waitForNavigation({ waitUntil: 'domcontentloaded', timeout: 10000 });
  // The page may navigate before the answer comes back: then it followed.
  const followed = await page.evaluate((href) => {
    const a = Array.from(document.querySelectorAll('a[href]')).find((x) => x.getAttribute('href') === href);
    if (!a) return false;
    a.removeAttribute('target');
    return a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
  }, raw).catch(() => true);
  if (!followed) {
    navigation.catch(() => {});
    return null;
  }
  await navigation;
  return page.url();
}

// A walk from `start` (an absolute address the caller reached). `skip(href,
// url)` leaves out links that would end the walk's session or change the
// gallery (log-out, deletions, downloads). `resume(page)`, when given, runs
// after each page is opened and may sign in again and say so (true): the
// page is then opened once more. `reached` maps each screen key to
// { url, from } of the first click that showed it.
class Walk {
  constructor(start, skip, resume = null) {
    this.skip = skip;
    this.resume = resume;
    this.reached = new Map([[screenKey(start), { url: start, from: null }]]);
    this.tried = new Set();
    this.queue = [start];
  }

  get done() {
    return this.queue.length === 0;
  }

  // Clicks on until every page reached has been walked or `budgetMs` has
  // passed (a later call goes on where this one stopped).
  async run(page, budgetMs) {
    const end = Date.now() + budgetMs;
    while (this.queue.length && Date.now() < end) {
      const at = this.queue[0];
      await this.open(page, at);
      const links = await clickableLinks(page, this.skip);
      for (const link of links) {
        if (Date.now() >= end) return;
        const key = screenKey(link.href);
        if (this.tried.has(key) || this.reached.has(key)) continue;
        if (page.url() !== at) await this.open(page, at);
        const landed = await clickLink(page, link.raw);
        this.tried.add(key);
        if (!landed || new URL(landed).origin !== new URL(at).origin) continue;
        const landedKey = screenKey(landed);
        if (this.reached.has(landedKey)) continue;
        this.reached.set(landedKey, { url: landed, from: at });
        this.queue.push(landed);
      }
      this.queue.shift();
    }
  }

  async open(page, at) {
    await page.goto(at, { waitUntil: 'domcontentloaded' });
    if (this.resume && await this.resume(page)) await page.goto(at, { waitUntil: 'domcontentloaded' });
  }
}

module.exports = { screenKey, Walk, publicSkip };
