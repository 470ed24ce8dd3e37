// The host as a browser meets it before any gallery page: the sign-in
// through the token address, theme files, the shared media under /public/,
// and the answer to an unknown page.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { test, assert } = require('./lib/harness');

test('the token address signs in with a session cookie and drops the token', async (h) => {
  const signIn = await h.signIn();
  assert.equal(signIn.status, 303);
  assert.equal(signIn.location, '/');
  assert.match(signIn.setCookie, /HttpOnly/);
  assert.equal(signIn.finalURL, `${h.baseURL}/`);
  const cookies = await h.context.cookies(h.baseURL);
  const session = cookies.find((c) => c.name === 'moorview_token');
  assert.ok(session, 'no session cookie');
  assert.equal(session.httpOnly, true);
  assert.equal(session.sameSite, 'Strict');
  // Host-only, on the run's own name: no program on another port is sent it.
  assert.equal(session.domain, new URL(h.baseURL).hostname);
  assert.match(session.domain, /^public-[0-9a-f]{32}\.localhost$/);

  // Without the cookie the same addresses are refused.
  const refused = await h.plainGet('/template/themes/default/theme.css');
  assert.equal(refused.status, 403);
  const allowed = await h.plainGet('/template/themes/default/theme.css',
                                   { Cookie: `moorview_token=${session.value}` });
  assert.equal(allowed.status, 200);
});

test('theme files are served with their types and nosniff', async (h) => {
  const cases = [
    ['/template/themes/default/theme.css', 'text/css; charset=utf-8'],
    ['/template/themes/default/site.js', 'text/javascript; charset=utf-8'],
  ];
  for (const [address, type] of cases) {
    const { response } = await h.open(address);
    assert.equal(response.status(), 200, address);
    const headers = await response.allHeaders();
    assert.equal(headers['content-type'], type, address);
    assert.equal(headers['x-content-type-options'], 'nosniff', address);
    assert.ok((await response.body()).length > 0, address);
  }
});

test('thumbnails and stored media of the shared gallery load as images', async (h) => {
  const { page } = await h.open('/template/themes/default/theme.css');
  const expected = [];
  for (const item of h.imported()) {
    if (item.thumb) expected.push([item.thumb, item.thumb_width, item.thumb_height]);
    if (item.thumb2) expected.push([item.thumb2, item.thumb2_width, item.thumb2_height]);
    if (item.kind !== 'mp4' && item.kind !== 'mp3') {
      expected.push([item.url, item.shown_width, item.shown_height]);
    }
  }
  assert.ok(expected.length >= 20, `only ${expected.length} images in the shared media`);
  const loaded = await h.loadImages(page, expected.map(([url]) => url));
  await h.screenshot(page, 'thumbnails');
  const shot = await page.screenshot({ fullPage: true });
  assert.equal(shot.subarray(1, 4).toString(), 'PNG');
  const wrong = loaded.filter((img, i) => img.naturalWidth !== expected[i][1] ||
                                          img.naturalHeight !== expected[i][2])
    .map((img) => `${img.src}: ${img.naturalWidth}x${img.naturalHeight}`);
  assert.deepEqual(wrong, []);
});

test('stored photos show upright in every EXIF orientation', async (h) => {
  // Every photo is drawn red top left, green top right, blue bottom left and
  // white bottom right once the browser applies its orientation.
  const { page } = await h.open('/template/themes/default/theme.css');
  const near = (pixel, rgb) => rgb.every((v, i) => Math.abs(pixel[i] - v) < 60);
  const problems = [];
  for (const item of h.imported('jpeg')) {
    const w = item.shown_width;
    const ht = item.shown_height;
    const corners = [
      [w / 4, ht / 4, [255, 0, 0]], [(3 * w) / 4, ht / 4, [0, 255, 0]],
      [w / 4, (3 * ht) / 4, [0, 0, 255]], [(3 * w) / 4, (3 * ht) / 4, [255, 255, 255]],
    ];
    for (const [x, y, rgb] of corners) {
      const pixel = await h.pixelOf(page, item.url, Math.floor(x), Math.floor(y));
      if (!near(pixel, rgb)) problems.push(`${item.key} at ${x},${y}: ${pixel} not ${rgb}`);
    }
  }
  assert.deepEqual(problems, []);
});

test('requests beyond loopback are stopped in the browser', async (h) => {
  h.allowProblems(/gallery-test\.invalid/);
  const { page } = await h.open('/template/themes/default/theme.css');
  // The host's content security policy stops the image before it is asked for.
  const [outside] = await h.loadImages(page, ['http://gallery-test.invalid/x.png']);
  assert.equal(outside.naturalWidth, 0);
  // A navigation is outside that policy: the harness stops it.
  await assert.rejects(page.goto('http://gallery-test.invalid/'));
  assert.ok(h.takeBlocked().includes('http://gallery-test.invalid/'));
});

test('the archive road hands the archive out as a download', async (h) => {
  // An empty zip archive where the gallery writes its archive.
  const archive = Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]);
  fs.writeFileSync(path.join(h.media.root, 'data', 'public', 'temp', 'output.zip'), archive);
  const { page } = await h.open('/template/themes/default/theme.css');
  await page.evaluate(() => {
    const link = document.createElement('a');
    link.id = 'archive';
    link.href = '/zip?public%5Ctemp%5Coutput.zip';
    link.textContent = 'archive';
    document.body.appendChild(link);
  });
  const saved = await h.download(page, () => page.click('#archive'));
  assert.equal(saved.suggestedFilename, 'output.zip');
  assert.deepEqual(fs.readFileSync(saved.path), archive);
});

test('an unknown page and an unknown media file are 404', async (h) => {
  h.allowProblems(/no-such-page\.html|\/none\/missing\.jpg/);
  for (const address of ['/no-such-page.html', '/public/_data/none/missing.jpg']) {
    const { response } = await h.open(address);
    assert.equal(response.status(), 404, address);
  }
});
