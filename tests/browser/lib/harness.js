// The browser suite's test registry and the helpers that page tests use.
//
// A test file (tests/browser/<name>.test.js) registers its tests with
// `test(name, async (h) => { ... })`; the runner gives each test a Helpers
// object `h` bound to the one signed-in browser context, the host's address
// and the shared test media. Tests run in file order, one at a time.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const registered = [];

// Registers a test of the test file being loaded.
function test(name, fn) {
  if (typeof name !== 'string' || typeof fn !== 'function') {
    throw new Error('test(name, async (h) => { ... })');
  }
  registered.push({ name, fn });
}

// Hands out (and forgets) what the last loaded test file registered.
function takeRegistered() {
  return registered.splice(0, registered.length);
}

// A file-name-safe form of a test or artifact name.
function safeName(text) {
  return String(text).replace(/[^A-Za-z0-9._-]+/g, '_').replace(/^_+|_+$/g, '').slice(0, 80);
}

// What the runner shares with every test of one run.
class Suite {
  constructor({ browser, context, playwright, baseURL, privateURL, tokenURL, media, artifactsDir,
                blocked, root, hostEnv }) {
    this.browser = browser;  // the file's browser, for contexts of a test's own
    this.context = context;
    this.root = root;        // the test run tree the host runs from
    this.hostEnv = hostEnv;  // the host's environment (its per-user folder)
    this.blocked = blocked;  // addresses beyond loopback that were aborted
    this.playwright = playwright;
    this.baseURL = baseURL;
    this.privateURL = privateURL;
    this.tokenURL = tokenURL;
    this.media = media;
    this.artifactsDir = artifactsDir;
    this.signInResult = null;
  }
}

function isLoopback(address) {
  try {
    const host = new URL(address).hostname;
    return host === 'localhost' || host.endsWith('.localhost') || /^127\./.test(host) || host === '[::1]';
  } catch (_) {
    return true;  // data:, blob: and the like
  }
}

// The first template mark ("{$NAME}", "{'text'|@translate}") left in an HTML
// reply, or ''. The two boxes shown without a frame keep the gallery's
// title mark in their window title, as their pages leave it unfilled.
function unresolvedMark(body) {
  const text = body.replace(/<title>\{\$GALLERY_TITLE\} \| (Properties|Edit)<\/title>/, '');
  const found = /\{\$[A-Za-z_]|\|@translate\}/.exec(text);
  if (!found) return '';
  return text.slice(Math.max(0, found.index - 30), found.index + 40).replace(/\s+/g, ' ');
}

// Screenshots of the pages that tests pass through are for a developer who
// looks at them; a failing test's pages are kept in any case.
const kKeepScreenshots = process.env.GALLERY_BROWSER_SCREENSHOTS === '1';

// How long a reply's body may take to arrive before its check is skipped.
const kReplyReadMs = 15000;

// The promise's value, or null when it has not settled within `ms`.
function readWithin(promise, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The helpers of one test. Pages opened through it are closed after the test.
class Helpers {
  constructor(suite, fileName, testName) {
    this.suite = suite;
    this.context = suite.context;
    this.baseURL = suite.baseURL;
    this.privateURL = suite.privateURL;
    this.media = suite.media;
    this.fileName = fileName;
    this.testName = testName;
    this.pages = [];
    this.pageErrors = [];
    this.problems = [];       // console errors, failed requests, unresolved marks
    this.allowed = [];        // patterns of problems the test provokes itself
    this.replyChecks = [];    // reply bodies still being read
    this.shots = 0;
  }

  // ---- the shared test media (the manifest written by make_test_gallery) ----

  // The media item with this key ("jpeg_orientation_6", "clip_mp4", ...).
  item(key) {
    const found = this.media.items.find((i) => i.key === key);
    assert.ok(found, `no media item "${key}"`);
    return found;
  }

  // The items that have rows in the gallery (imported), optionally of one kind.
  imported(kind) {
    return this.media.items.filter((i) => i.imported && (!kind || i.kind === kind));
  }

  // The album with this key ("travel", "travel/mountains", ...).
  album(key) {
    const found = this.media.albums.find((a) => a.key === key);
    assert.ok(found, `no album "${key}"`);
    return found;
  }

  // An absolute address on the gallery shown ("/index.html?cat=2").
  url(pathAndQuery) {
    return this.baseURL + pathAndQuery;
  }

  // ---- pages ----

  // Signs the browser in through the token address the host printed, once
  // per run; later calls give the first result. Returns
  // { status, setCookie, location, finalURL } of the sign-in.
  async signIn() {
    if (this.suite.signInResult) return this.suite.signInResult;
    const page = await this.newPage();
    const response = await page.goto(this.suite.tokenURL);
    const first = response ? response.request().redirectedFrom() : null;
    const firstResponse = first ? await first.response() : response;
    const headers = firstResponse ? await firstResponse.allHeaders() : {};
    this.suite.signInResult = {
      status: firstResponse ? firstResponse.status() : 0,
      setCookie: headers['set-cookie'] || '',
      location: headers.location || '',
      finalURL: page.url(),
    };
    await page.close();
    return this.suite.signInResult;
  }

  // A new page of the signed-in context; uncaught script errors on it fail
  // the test.
  async newPage() {
    const page = await this.context.newPage();
    this.watch(page);
    this.pages.push(page);
    return page;
  }

  // Collects what goes wrong on a page: uncaught script errors, console
  // errors, requests that fail or are answered 400 and up, and HTML replies
  // (the page itself and the fragments its scripts fetch) that still hold a
  // template mark. Pages opened by a page (popups) are watched too.
  watch(page) {
    page.on('pageerror', (error) => this.pageErrors.push(`${page.url()}: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      const where = message.location() && message.location().url;
      this.problems.push(`console error on ${page.url()}${where ? ` (${where})` : ''}: ${message.text()}`);
    });
    page.on('requestfailed', (request) => {
      const error = request.failure() ? request.failure().errorText : 'failed';
      // A request the page itself dropped (it navigated on, a download took
      // over) is no fault; one beyond loopback is reported as blocked.
      if (error === 'net::ERR_ABORTED' || !isLoopback(request.url())) return;
      this.problems.push(`request failed: ${request.url()} (${error})`);
    });
    page.on('response', (response) => {
      if (response.status() >= 400) {
        this.problems.push(`request answered ${response.status()}: ${response.url()}`);
      }
      const kind = response.request().resourceType();
      const type = response.headers()['content-type'] || '';
      if (!['document', 'fetch', 'xhr'].includes(kind) || !/text\/html/.test(type)) return;
      // A reply that a page leaves open never ends: its body is read for a
      // while only, so that the check cannot hold the suite.
      this.replyChecks.push(readWithin(response.text(), kReplyReadMs).then((body) => {
        const mark = body === null ? '' : unresolvedMark(body);
        if (mark) this.problems.push(`unresolved template mark in ${response.url()}: ${mark}`);
      }, () => { /* the page went away before its reply was read */ }));
    });
    page.on('popup', (popup) => this.watch(popup));
  }

  // Lets problems matching `pattern` (a RegExp) pass: those the test
  // provokes on purpose (a refused request, an unknown page).
  allowProblems(pattern) {
    this.allowed.push(pattern);
  }

  // Script errors and the problems no test allowed, once every reply seen
  // has been read.
  async unexpectedProblems() {
    await Promise.all(this.replyChecks.splice(0));
    const left = this.problems.filter((p) => !this.allowed.some((pattern) => pattern.test(p)));
    return [...this.pageErrors, ...left];
  }

  // Signs in when needed, opens a new page at `pathAndQuery` on the gallery
  // shown and waits for its load event. Returns { page, response }.
  async open(pathAndQuery, options = {}) {
    await this.signIn();
    const page = await this.newPage();
    const response = await page.goto(this.url(pathAndQuery), { waitUntil: 'load', ...options });
    return { page, response };
  }

  // Waits until every image matching `selector` has finished loading or
  // failed, and returns their states: { src, complete, naturalWidth,
  // naturalHeight }.
  async waitForImages(page, selector = 'img') {
    await page.waitForFunction(
      (sel) => Array.from(document.querySelectorAll(sel)).every((img) => img.complete),
      selector,
    );
    return page.$$eval(selector, (imgs) =>
      imgs.map((img) => ({
        src: img.currentSrc || img.src,
        complete: img.complete,
        naturalWidth: img.naturalWidth,
        naturalHeight: img.naturalHeight,
      })),
    );
  }

  // Fails unless every image matching `selector` loaded (none broken) and at
  // least one exists. Returns their states.
  async expectImagesLoaded(page, selector = 'img') {
    const images = await this.waitForImages(page, selector);
    assert.ok(images.length > 0, `no image matches ${selector}`);
    const broken = images.filter((i) => i.naturalWidth === 0);
    assert.deepEqual(broken, [], 'broken images');
    return images;
  }

  // Loads each address as an <img> of the current page (same origin, so it
  // carries the sign-in cookie) and returns their states in order.
  async loadImages(page, urls) {
    return page.evaluate(
      (list) =>
        Promise.all(
          list.map(
            (src) =>
              new Promise((resolve) => {
                const img = new Image();
                const done = () =>
                  resolve({ src, complete: img.complete, naturalWidth: img.naturalWidth,
                            naturalHeight: img.naturalHeight });
                img.onload = done;
                img.onerror = done;
                img.src = src;
                document.body.appendChild(img);
              }),
          ),
        ),
      urls,
    );
  }

  // The colour of the pixel at (x, y) of an image as the browser shows it
  // (EXIF orientation applied): [r, g, b, a]. The image is loaded from `src`
  // on the current page.
  async pixelOf(page, src, x, y) {
    return page.evaluate(
      ({ src: address, px, py }) =>
        new Promise((resolve, reject) => {
          const img = new Image();
          img.onload = () => {
            const canvas = document.createElement('canvas');
            canvas.width = img.naturalWidth;
            canvas.height = img.naturalHeight;
            const g = canvas.getContext('2d');
            g.drawImage(img, 0, 0);
            resolve(Array.from(g.getImageData(px, py, 1, 1).data));
          };
          img.onerror = () => reject(new Error(`cannot load ${address}`));
          img.src = address;
        }),
      { src, px: x, py: y },
    );
  }

  // Runs `trigger` (an async function that clicks a download link, say) and
  // saves the download it starts into the artifacts folder. Returns
  // { path, suggestedFilename }.
  async download(page, trigger) {
    const [download] = await Promise.all([page.waitForEvent('download'), trigger()]);
    const failure = await download.failure();
    assert.equal(failure, null, 'download failed');
    const name = download.suggestedFilename();
    const target = path.join(this.testArtifactsDir(), safeName(name) || 'download');
    await download.saveAs(target);
    return { path: target, suggestedFilename: name };
  }

  // With GALLERY_BROWSER_SCREENSHOTS=1, a full-page screenshot into the
  // artifacts folder, and its path; otherwise none (null): nothing checks
  // them, and drawing and encoding a page costs the suite more than most
  // of its checks.
  async screenshot(page, name) {
    if (!kKeepScreenshots) return null;
    return this.failureScreenshot(page, name);
  }

  // A screenshot kept whatever the setting, for the few pages that a reader
  // of the artifacts looks at (what a new user meets first). Its path.
  async keptScreenshot(page, name) {
    return this.failureScreenshot(page, name);
  }

  // A full-page screenshot into the artifacts folder, whatever the setting:
  // what a page showed when its test failed. Returns its path.
  async failureScreenshot(page, name = 'failure') {
    this.shots += 1;
    const file = path.join(this.testArtifactsDir(),
                           `${String(this.shots).padStart(2, '0')}-${safeName(name)}.png`);
    await page.screenshot({ path: file, fullPage: true });
    return file;
  }

  // <artifacts>/<test file>/<test>/, created on first use.
  testArtifactsDir() {
    const dir = path.join(this.suite.artifactsDir, safeName(this.fileName),
                          safeName(this.testName));
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  }

  // A GET sent from node straight to the host's loopback port with the
  // gallery's Host header and only the given headers (no sign-in cookie
  // unless given): { status, headers, body }.
  plainGet(pathAndQuery, headers = {}) {
    const address = new URL(this.url(pathAndQuery));
    return new Promise((resolve, reject) => {
      const request = http.request({
        host: '127.0.0.1', port: address.port, path: address.pathname + address.search,
        headers: { Host: address.host, ...headers },
      }, (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                            body: Buffer.concat(chunks) }));
      });
      request.on('error', reject);
      request.end();
    });
  }

  // The addresses beyond loopback that pages asked for since the test began
  // (all aborted); taking them keeps them from failing the test.
  takeBlocked() {
    return this.suite.blocked.splice(0);
  }

  async closeAll() {
    for (const p of this.pages.splice(0)) {
      try {
        await p.close();
      } catch (_) { /* already closed */ }
    }
  }
}

// Notes in window.repliesRead the address of every reply that the page's
// scripts have read to its end, so that a test can wait until the page has
// dealt with one: in the document shown and in those the page opens later.
async function noteRepliesRead(page) {
  const record = () => {
    const original = window.fetch;
    window.repliesRead = [];
    window.fetch = async (...args) => {
      const response = await original(...args);
      const text = response.text.bind(response);
      response.text = async () => {
        const body = await text();
        window.repliesRead.push(response.url);
        return body;
      };
      const json = response.json.bind(response);
      response.json = async () => {
        try {
          return await json();
        } finally {
          window.repliesRead.push(response.url);
        }
      };
      return response;
    };
  };
  await page.addInitScript(record);
  await page.evaluate(record);
}

// The body of the reply to `fields` (an object) posted as a form from the
// page, with the page's cookie: for a test that writes through the web
// service without going through a page's controls.
async function postForm(page, url, fields) {
  return page.evaluate(async ({ url, fields }) => {
    const r = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(fields).toString(),
    });
    return r.text();
  }, { url, fields });
}

// Chooses entry `entry` (its image_order) of a listing's sort box and
// returns the titles of the thumbnails the new page shows, in order.
async function chooseSortOrder(page, entry) {
  await page.click('#sortOrderLink');
  await page.waitForSelector('#sortOrderBox', { state: 'visible' });
  await Promise.all([page.waitForNavigation(),
                     page.click(`#sortOrderBox a[href$="image_order=${entry}"]`)]);
  return page.$$eval('.wrapper .item .thumblink', (links) =>
    links.map((a) => a.getAttribute('title')));
}

module.exports = {
  test, assert, takeRegistered, Suite, Helpers, safeName, unresolvedMark, noteRepliesRead, postForm,
  chooseSortOrder,
};
