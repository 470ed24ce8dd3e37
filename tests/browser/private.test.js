// The private gallery in the browser: the road from the public gallery and
// back without a new sign-in, registration of the first user, log-out and
// log-in, private photos and a private video deciphered while logged in
// and refused after log-out.
'use strict';

const fs = require('node:fs');
const { test, assert } = require('./lib/harness');

const kUser = 'alice';
const kPassword = 'correct horse';
const kKey = 'battery staple';

// Follows a link of the page's own menus (they open on hover, so the link
// is clicked from the page's script) and waits for the page it leads to.
async function follow(page, selector) {
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.$eval(selector, (a) => a.click()),
  ]);
}

// Uploads a source file of the shared media into an album of the gallery
// shown on the page, as a browser upload; returns the import's reply.
async function upload(page, item, album) {
  const bytes = fs.readFileSync(item.source).toString('base64');
  const name = item.source.split('/').pop();
  return page.evaluate(async ({ bytes, name, album }) => {
    const data = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
    const form = new FormData();
    form.append('file', new Blob([data]), name);
    const reply = await fetch(`./upload.html?category=${album}`, { method: 'POST', body: form });
    return JSON.parse(await reply.text());
  }, { bytes, name, album });
}

async function mediaStatus(page, src) {
  return page.evaluate(async (url) => (await fetch(url)).status, src);
}

test('first user registers in the private gallery reached from the public one', async (h) => {
  const { page } = await h.open('/index.html');
  await follow(page, '#switchGallery');
  assert.equal(new URL(page.url()).host, new URL(h.privateURL).host);
  // No user yet: the registration form, with the theme's styles.
  await page.waitForSelector('#register_form');
  const border = await page.$eval('.account-box', (e) => getComputedStyle(e).borderTopStyle);
  assert.equal(border, 'solid');
  // The form's own check: a mismatch is shown, nothing is posted.
  await page.fill('#login', kUser);
  await page.fill('#password', kPassword);
  await page.fill('#password_conf', 'other');
  await page.fill('#enckey', kKey);
  await page.click('#registerSubmit');
  await page.waitForSelector('#formError', { state: 'visible' });
  assert.ok(page.url().endsWith('/'));
  await page.fill('#password_conf', kPassword);
  await page.fill('#mail_address', 'alice@example.org');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#registerSubmit')]);
  // Logged in: the private gallery's index page with the user's menu.
  await page.waitForSelector('#menubar');
  assert.equal(await page.textContent('#menuIdentification .menu-title'), kUser);
  await h.screenshot(page, 'private-registered');
  // The user's menu leads to the profile, where the one-time-password mail
  // sends the user to choose a new password.
  await follow(page, '#menuIdentification #profileLink');
  await page.waitForSelector('#profile_form');
  assert.equal(await page.textContent('#profileUser'), kUser);
});

test('logged out, the login page; logged in, private media deciphered; logged out, refused',
  async (h) => {
    // The media asked for after log-out are refused on purpose.
    h.allowProblems(/ 403/);
    const page = await h.newPage();
    await page.goto(`${h.privateURL}/index.html`, { waitUntil: 'load' });
    await page.waitForSelector('#menubar');
    const photo = await upload(page, h.imported('jpeg')[0], 1);
    assert.equal(photo.stat, 'ok', JSON.stringify(photo));
    const clip = h.imported('mp4')[0];
    const video = await upload(page, clip, 1);
    assert.equal(video.stat, 'ok', JSON.stringify(video));

    // Log out through the menu: the login page, themed, empty fields.
    await follow(page, '#menuIdentification a[href="./a.html"]');
    await page.waitForSelector('#login_form');
    assert.equal(await page.inputValue('#login'), '');
    assert.equal(await page.$eval('.account-box', (e) => getComputedStyle(e).borderTopStyle),
      'solid');
    await h.screenshot(page, 'private-login');
    // A wrong password: the message, the name kept, the password empty.
    await page.fill('#login', kUser);
    await page.fill('#password', 'wrong');
    await Promise.all([page.waitForNavigation(), page.click('#loginSubmit')]);
    assert.match(await page.textContent('#accountMessage'), /Invalid username or password!/);
    assert.equal(await page.inputValue('#login'), kUser);
    assert.equal(await page.inputValue('#password'), '');

    await page.fill('#password', kPassword);
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#loginSubmit')]);
    // The start page: the album with its photo and video; in it their
    // thumbnails, deciphered.
    await page.waitForSelector('.album-tile');
    await page.goto(`${h.privateURL}/index.html?category=1`, { waitUntil: 'load' });
    await h.expectImagesLoaded(page, '#thumbnailsRow img');
    const thumbs = await page.$$eval('#thumbnailsRow img', (imgs) => imgs.length);
    assert.ok(thumbs >= 2, `${thumbs} thumbnails`);
    await h.screenshot(page, 'private-album');

    // The photo's thumbnail is a plain JPEG; the video plays.
    const photoBytes = await page.evaluate(async (src) => {
      const reply = await fetch(src);
      return Array.from(new Uint8Array(await reply.arrayBuffer()).slice(0, 64));
    }, photo.result.src.replace(/^\.\//, '/'));
    // The thumbnail the import made, deciphered: a JPEG (its .krf is not).
    assert.deepEqual(photoBytes.slice(0, 3), [0xff, 0xd8, 0xff]);
    const box = await page.evaluate(async (id) =>
      (await fetch(`./index.html?act=box&id=${id}`)).text(), video.result.image_id);
    const videoSrc = /src="([^"]+)"/.exec(box)[1].replace(/&amp;/g, '&');
    const played = await page.evaluate(async (src) => {
      const v = document.createElement('video');
      v.muted = true;
      v.src = src;
      document.body.appendChild(v);
      await new Promise((resolve, reject) => {
        v.onloadeddata = resolve;
        v.onerror = () => reject(new Error(`video error ${v.error && v.error.code}`));
      });
      await v.play();
      await new Promise((resolve) => {
        const check = () => (v.currentTime > 0 ? resolve() : v.addEventListener('timeupdate', check, { once: true }));
        check();
      });
      return { time: v.currentTime, width: v.videoWidth };
    }, videoSrc);
    assert.ok(played.width > 0 && played.time > 0, JSON.stringify(played));
    assert.equal(await mediaStatus(page, videoSrc), 200);
    // A byte range of the private video is the same bytes as the whole.
    const ranged = await page.evaluate(async (src) => {
      const part = await fetch(src, { headers: { Range: 'bytes=100-1099' } });
      const whole = new Uint8Array(await (await fetch(src)).arrayBuffer());
      const bytes = new Uint8Array(await part.arrayBuffer());
      return {
        status: part.status,
        range: part.headers.get('content-range'),
        same: bytes.length === 1000 && bytes.every((b, i) => b === whole[100 + i]),
        size: whole.length,
      };
    }, videoSrc);
    assert.equal(ranged.status, 206);
    assert.equal(ranged.range, `bytes 100-1099/${ranged.size}`);
    assert.equal(ranged.size, clip.size);
    assert.ok(ranged.same);

    // Logged out, the same media are refused.
    await follow(page, '#menuIdentification a[href="./a.html"]');
    await page.waitForSelector('#login_form');
    assert.equal(await mediaStatus(page, videoSrc), 403);
  });

test('the road back to the public gallery and to the private one again', async (h) => {
  const page = await h.newPage();
  await page.goto(`${h.privateURL}/a.html`, { waitUntil: 'load' });
  await follow(page, '#otherGalleryLink');
  assert.equal(new URL(page.url()).host, new URL(h.baseURL).host);
  await page.waitForSelector('.album-tile');
  // Public pages still answer without a new sign-in; the private gallery
  // asks for its own login again.
  await follow(page, '#switchGallery');
  assert.equal(new URL(page.url()).host, new URL(h.privateURL).host);
  await page.waitForSelector('#login_form');
  await page.fill('#login', kUser);
  await page.fill('#password', kPassword);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#loginSubmit')]);
  await page.waitForSelector('.album-tile');
  // Back to the public gallery, which the next tests expect to be shown.
  await follow(page, '#switchGallery');
  await page.waitForSelector('.album-tile');
  assert.equal(new URL(page.url()).host, new URL(h.baseURL).host);
  // Another origin still gets nothing.
  const refused = await h.plainGet('/index.html', { Origin: 'http://evil.example' });
  assert.equal(refused.status, 403);
});
